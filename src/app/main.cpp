// Process entry: one tray application per user and environment.
#include "app/AppDelegate.h"
#include "app/CaptureSystemControl.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "app/base/AppEnvironment.h"
#include "platform/linux/LogindSleepEvents.h"
#include "platform/text-recognition/OcrRuntime.h"

#include <QApplication>
#include <QTimer>
#include <QUrl>

#include <csignal>

using namespace quenlith;

int main(int argc, char** argv)
{
    // Before anything else: the OCR library's thread limit is read when it loads.
    ensureSingleThreadedOcrRuntime(argc, argv);
    // A child that exits before reading its input must not kill the app.
    std::signal(SIGPIPE, SIG_IGN);
    // The accessibility library dispatches its connections to applications on GLib's default
    // main context, which its own thread iterates; Qt's main loop must not run GLib as well.
    qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quenlith"));
    QApplication::setQuitOnLastWindowClosed(false);

    const QStringList arguments = QApplication::arguments();
    QList<QUrl> urls;
    for (const QString& argument : arguments.mid(1)) {
        if (argument.startsWith(QStringLiteral("quenlith:"))) {
            urls.append(QUrl(argument, QUrl::StrictMode));
        }
    }

    SingleInstance instance(AppEnvironment::current().rawValue());
    if (!instance.listen()) {
        // Another instance runs: hand it the links and leave.
        return instance.forwardToRunningInstance(urls) || urls.isEmpty() ? 0 : 1;
    }

    AppDelegate delegate(arguments);
    delegate.setCaptureFactory(&makeSystemCapture);
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, &delegate, [&delegate] {
        delegate.requestTermination();
    });
    QObject::connect(&instance, &SingleInstance::urlsReceived, &delegate, &AppDelegate::openURLs);

    LogindSleepEvents sleepEvents;
    sleepEvents.setSleepHandler([&delegate] { return delegate.handleSystemSleep(); });
    QObject::connect(&sleepEvents, &SleepEvents::didWake, &delegate, &AppDelegate::handleSystemWake);

    QTimer::singleShot(0, &delegate, [&delegate, urls] {
        delegate.applicationDidFinishLaunching();
        if (!urls.isEmpty()) {
            delegate.openURLs(urls);
        }
    });
    return QApplication::exec();
}
