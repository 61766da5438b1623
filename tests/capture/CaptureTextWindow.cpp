// A window that shows known text, for the end-to-end capture test: black text in a large
// sans-serif font on white. Arguments: the window title, then the text. The window's class
// (the application id the capture side sees) comes from RESOURCE_NAME. Prints "ready" once
// the window is shown.
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (const QString name = qEnvironmentVariable("RESOURCE_NAME"); !name.isEmpty()) {
        QApplication::setApplicationName(name);
    }
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 3) {
        std::fputs("usage: capture_text_window <title> <text>\n", stderr);
        return 2;
    }
    QLabel label(arguments.at(2));
    label.setWindowTitle(arguments.at(1));
    label.setWordWrap(true);
    label.setMargin(40);
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label.setStyleSheet(QStringLiteral("QLabel { background: white; color: black; font-family: 'DejaVu Sans'; font-size: 30px; }"));
    label.resize(900, 520);
    label.move(60, 60);
    label.show();
    label.raise();
    label.activateWindow();
    QTimer::singleShot(200, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return QApplication::exec();
}
