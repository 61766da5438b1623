/*
 * Builds the application hint lines for a screenshot prompt. The first line names the active
 * application and, when known, its window title; at most one more line says how the on-screen
 * content relates to the user. An explicit viewedContent kind takes precedence. Otherwise the
 * lower-cased application name is checked against two fixed fragment lists, with communication
 * apps before media apps.
 */
#include "llm/summarization/ScreenshotSummaryContext.h"

namespace quenlith {

namespace {

// This is a substring match, so the fragment "mail" also matches "gmail" or any longer name that
// contains it. Fragments must already be lower case to match.
bool containsAny(const QString& lowerName, const QStringList& fragments)
{
    for (const QString& fragment : fragments) {
        if (lowerName.contains(fragment)) {
            return true;
        }
    }
    return false;
}

} // namespace

// The list is built once on first use and returned by reference. Its entries are lower case
// because they are compared against a lower-cased name.
const QStringList& ScreenshotSummaryContext::communicationAppNames()
{
    // Display names first, then the application ids X11 and desktop files report on Linux.
    static const QStringList names {
        QStringLiteral("slack"), QStringLiteral("microsoft teams"), QStringLiteral("discord"),
        QStringLiteral("messages"), QStringLiteral("mail"), QStringLiteral("gmail"), QStringLiteral("outlook"),
        QStringLiteral("zoom"), QStringLiteral("facetime"), QStringLiteral("google meet"),
        QStringLiteral("teams-for-linux"), QStringLiteral("org.telegram.desktop"), QStringLiteral("telegramdesktop"),
        QStringLiteral("signal"), QStringLiteral("thunderbird"), QStringLiteral("evolution"), QStringLiteral("geary"),
        QStringLiteral("skypeforlinux"), QStringLiteral("org.gnome.polari"), QStringLiteral("hexchat"),
    };
    return names;
}

const QStringList& ScreenshotSummaryContext::mediaAppNames()
{
    static const QStringList names {
        QStringLiteral("preview"), QStringLiteral("photos"), QStringLiteral("quick look"), QStringLiteral("quicklook"),
        QStringLiteral("vlc"), QStringLiteral("quicktime player"), QStringLiteral("mpv"), QStringLiteral("iina"),
        QStringLiteral("totem"), QStringLiteral("celluloid"), QStringLiteral("smplayer"), QStringLiteral("haruna"),
        QStringLiteral("spotify"), QStringLiteral("rhythmbox"), QStringLiteral("elisa"), QStringLiteral("eog"),
        QStringLiteral("loupe"), QStringLiteral("gwenview"), QStringLiteral("ristretto"), QStringLiteral("shotwell"),
        QStringLiteral("evince"), QStringLiteral("okular"),
    };
    return names;
}

QString ScreenshotSummaryContext::appContextHints() const
{
    // The window title is inserted inside quotes as it stands, without escaping.
    QString first = QStringLiteral("Active application: ") + appName;
    if (windowTitle) {
        first += QStringLiteral(" (window: \"") + *windowTitle + QStringLiteral("\")");
    }
    QStringList lines {first};
    const QString lowerName = appName.toLower();
    // For example, "Slack" with the directActivity kind gets the communication line, "VLC" gets
    // the media line, and a name on neither list gets only the first line.
    if (contentKind == ScreenshotContentKind::viewedContent) {
        lines.append(QStringLiteral("The user is VIEWING media content (image, video, PDF, etc.) — not creating it."));
    } else if (containsAny(lowerName, communicationAppNames())) {
        lines.append(QStringLiteral(
            "The user is in a communication app. Content on screen may be authored by OTHER people. Attribute messages, "
            "posts, and updates to their actual author when visible — the user is READING them unless they are clearly "
            "composing a reply."));
    } else if (containsAny(lowerName, mediaAppNames())) {
        lines.append(QStringLiteral("The user is viewing media content — not creating it."));
    }
    return lines.join(u'\n');
}

} // namespace quenlith
