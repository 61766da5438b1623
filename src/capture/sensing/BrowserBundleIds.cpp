#include "capture/sensing/BrowserBundleIds.h"

namespace quenlith {

namespace {

// Linux application ids of the same browsers: distribution packages, vendor packages and
// Flatpak ids.
const QStringList& linuxChromiumIds()
{
    static const QStringList ids {
        QStringLiteral("chromium"),       QStringLiteral("chromium-browser"), QStringLiteral("org.chromium.Chromium"),
        QStringLiteral("google-chrome"),  QStringLiteral("microsoft-edge"),   QStringLiteral("com.microsoft.Edge"),
        QStringLiteral("brave-browser"),
    };
    return ids;
}

} // namespace

const QStringList& browserBundleIds()
{
    static const QStringList ids = QStringList {
        QStringLiteral("com.apple.Safari"),
        QStringLiteral("com.google.Chrome"),
        QStringLiteral("com.microsoft.edgemac"),
        QStringLiteral("org.mozilla.firefox"),
        QStringLiteral("com.brave.Browser"),
        QStringLiteral("company.thebrowser.Browser"),
    } + linuxChromiumIds() + QStringList {QStringLiteral("firefox"), QStringLiteral("firefox-esr")};
    return ids;
}

const QStringList& chromiumBrowserBundleIds()
{
    static const QStringList ids = QStringList {
        QStringLiteral("com.google.Chrome"),
        QStringLiteral("com.microsoft.edgemac"),
        QStringLiteral("com.brave.Browser"),
        QStringLiteral("company.thebrowser.Browser"),
    } + linuxChromiumIds();
    return ids;
}

bool isBrowserBundleId(const QString& bundleId)
{
    return browserBundleIds().contains(bundleId);
}

bool isChromiumBrowserBundleId(const QString& bundleId)
{
    return chromiumBrowserBundleIds().contains(bundleId);
}

} // namespace quenlith
