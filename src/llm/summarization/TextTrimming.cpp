#include "llm/summarization/TextTrimming.h"

namespace quenlith {

namespace {

bool isSpaceOrTab(QChar c)
{
    // Horizontal white space: Unicode space separators and the tab, never line breaks.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

QString trimSpacesAndTabs(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text[begin])) {
        ++begin;
    }
    while (end > begin && isSpaceOrTab(text[end - 1])) {
        --end;
    }
    return text.sliced(begin, end - begin).toString();
}

} // namespace quenlith
