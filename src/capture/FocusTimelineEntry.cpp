/*
 * Builds the focusEvent timeline entry for a focus change that names a document, a local file or a
 * selection, and returns nothing for a bare switch of application or window. build() first asks
 * hasSignal(), which uses the same selection() and nonEmpty() tests, so the two cannot disagree.
 * It then derives the trimmed selection, the file name and a readable document name, and uses them
 * for the composed raw text, the short description, the detailed description and the importance.
 */
#include "capture/FocusTimelineEntry.h"

#include "core/Characters.h"

#include <QFileInfo>
#include <QUrl>

namespace quenlith {

namespace {

// Cap on the selection excerpt placed in the detailed description; the full trimmed selection
// still goes to the raw content.
constexpr qsizetype selectionExcerptLength = 160;

bool nonEmpty(const std::optional<QString>& text)
{
    // A present but empty string counts as no signal, the same as an absent one.
    return text && !text->isEmpty();
}

} // namespace

std::optional<QString> FocusTimelineEntry::selection(const FocusEvent& event)
{
    // Trimming happens only here, so a selection of whitespace alone comes back as an empty
    // string, not as nothing.
    if (!event.selectedText) {
        return std::nullopt;
    }
    return event.selectedText->trimmed();
}

std::optional<QString> FocusTimelineEntry::fileName(const FocusEvent& event)
{
    if (!event.localFilePath) {
        return std::nullopt;
    }
    // QFileInfo takes the text after the last separator, so a path ending in a separator gives an
    // empty name.
    return QFileInfo(*event.localFilePath).fileName();
}

QString FocusTimelineEntry::documentDisplayName(const QString& documentURL)
{
    // Strict parsing rejects malformed addresses, and those fall back to the text unchanged. For
    // example, a path "/docs/Q3%20plan.txt" gives "Q3 plan.txt", and a path of "/" gives the host.
    const QUrl url(documentURL, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty()) {
        return documentURL;
    }
    // SkipEmptyParts drops the empty pieces from leading, trailing and doubled slashes, so "/a/b/"
    // still yields "b".
    const QStringList components = url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
    if (!components.isEmpty()) {
        return components.last();
    }
    const QString host = url.host();
    return host.isEmpty() ? documentURL : host;
}

bool FocusTimelineEntry::hasSignal(const FocusEvent& event)
{
    // A window title or web address alone never gives an entry, and a selection of whitespace
    // alone does not count.
    return nonEmpty(selection(event)) || nonEmpty(event.localFilePath) || nonEmpty(event.documentURL);
}

std::optional<TimelineEntryValues> FocusTimelineEntry::build(const FocusEvent& event, const QStringList& tags)
{
    if (!hasSignal(event)) {
        return std::nullopt;
    }
    const std::optional<QString> selected = selection(event);
    const bool hasSelection = nonEmpty(selected);
    const std::optional<QString> file = fileName(event);
    const std::optional<QString> document =
        event.documentURL ? std::optional<QString>(documentDisplayName(*event.documentURL)) : std::nullopt;

    QString composed = event.appName;
    if (event.windowTitle) {
        composed += QStringLiteral(": ") + *event.windowTitle;
    }
    if (event.url) {
        composed += u'\n' + *event.url;
    }
    if (event.documentURL) {
        composed += QStringLiteral("\nDocument URL: ") + *event.documentURL;
    }
    if (file) {
        composed += QStringLiteral("\nFile: ") + *file;
    }
    if (hasSelection) {
        composed += QStringLiteral("\n\n") + *selected;
    }

    QString shortDescription;
    // The most specific name wins: file, then document, then window title, then the application
    // name.
    if (nonEmpty(file)) {
        shortDescription = QStringLiteral("Focused file: ") + *file;
    } else if (nonEmpty(document)) {
        shortDescription = QStringLiteral("Focused document: ") + *document;
    } else if (nonEmpty(event.windowTitle)) {
        shortDescription = QStringLiteral("Focus: ") + *event.windowTitle;
    } else {
        shortDescription = QStringLiteral("Focus: ") + event.appName;
    }

    QStringList detailed {event.appName};
    if (nonEmpty(event.windowTitle)) {
        detailed.append(*event.windowTitle);
    }
    if (nonEmpty(file)) {
        detailed.append(QStringLiteral("File ") + *file);
    }
    if (nonEmpty(document)) {
        detailed.append(QStringLiteral("Document ") + *document);
    }
    if (hasSelection) {
        detailed.append(QStringLiteral("Selected text: ") + Characters::prefix(*selected, selectionExcerptLength));
    }

    TimelineEntryValues values;
    values.shortDescription = shortDescription;
    values.detailedDescription = detailed.join(QStringLiteral(" | "));
    // When the event carries any selection, even one that trims to empty, the raw content is the
    // trimmed selection alone; otherwise it is the composed text with every known field.
    values.rawContent = event.selectedText ? *selected : composed;
    values.entryType = TimelineEntryType::focusEvent;
    values.webURL = event.url;
    values.documentURL = event.documentURL;
    values.localFilePath = event.localFilePath;
    values.appContext = event.appName;
    // An entry with a non-empty selection ranks slightly above a bare document or file focus.
    values.importance = hasSelection ? 0.5 : 0.4;
    values.tags = tags;
    values.isActive = false;
    return values;
}

} // namespace quenlith
