// A Qt window for the accessibility tests: a title, a line edit with part of its text selected
// and focused, a label and a button. Prints "ready" once shown.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Helper notes window"));
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("A label long enough to be read as text"), &window);
    auto* edit = new QLineEdit(QStringLiteral("keep these words selected"), &window);
    auto* button = new QPushButton(QStringLiteral("Press me"), &window);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(button);
    window.resize(400, 200);
    window.show();
    window.activateWindow();
    edit->setFocus();
    edit->setSelection(5, 11); // "these words"
    QTimer::singleShot(300, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return app.exec();
}
