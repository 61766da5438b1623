/*
 * Text helpers that take a QStringView and return new strings.
 */
#include "llm/summarization/SummaryText.h"

#include "llm/summarization/TextTrimming.h"

#include <QRegularExpression>

namespace quenlith {

QString firstSentence(QStringView text)
{
    qsizetype end = 0;
    // Example: "Hi there. More" gives "Hi there". Text with no terminator is kept whole, trimmed
    // of spaces and tabs.
    while (end < text.size() && text[end] != u'.' && text[end] != u'!' && text[end] != u'?') {
        ++end;
    }
    const QStringView first = text.first(end);
    if (!first.isEmpty()) {
        return trimSpacesAndTabs(first);
    }
    return text.trimmed().toString();
}

QString collapseWhitespace(QStringView text)
{
    // Unicode property matching lets \s also match non-ASCII spaces.
    static const QRegularExpression whitespace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return text.toString().replace(whitespace, QStringLiteral(" ")).trimmed();
}

} // namespace quenlith
