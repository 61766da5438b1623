#include "capture/WebContentEntry.h"

#include "llm/summarization/SummaryText.h"

namespace quenlith {

QString WebContentEntry::pageText(const WebPageVisitObject& visit)
{
    QString text = visit.title + QStringLiteral(". ");
    const QStringList h1 = visit.textContent.headingsHierarchy.value(QStringLiteral("h1"));
    if (!h1.isEmpty()) {
        text += h1.join(QStringLiteral(". ")) + QStringLiteral(". ");
    }
    text += visit.textContent.mainBodyParagraphs.mid(0, WebTextContent::maxParagraphs).join(u' ');
    return text;
}

qsizetype WebContentEntry::wordCount(const QString& pageText)
{
    return pageText.split(u' ', Qt::SkipEmptyParts).size();
}

double WebContentEntry::importance(const WebPageVisitObject& visit)
{
    double value = visit.textContent.mainBodyParagraphs.size() > 5 ? 0.6 : 0.5;
    if (!visit.interactiveElements.forms.isEmpty()) {
        value += 0.1;
    }
    if (visit.mediaReferences.size() > 3) {
        value += 0.05;
    }
    return std::min(value, 0.8);
}

TimelineEntryValues WebContentEntry::build(const WebPageVisitObject& visit, const QString& pageText,
                                           const std::optional<SummaryResult>& summary, const QStringList& tags)
{
    TimelineEntryValues values;
    values.shortDescription = summary ? summary->shortSummary : firstSentence(visit.title);
    values.detailedDescription = summary ? summary->detailed : visit.title;
    values.rawContent = pageText;
    values.entryType = TimelineEntryType::webContent;
    values.webURL = visit.url;
    values.appContext = visit.domain;
    values.importance = importance(visit);
    values.tags = tags;
    values.isActive = false;
    return values;
}

} // namespace quenlith
