#include "capture/screenshots/OCRResult.h"

#include <QStringList>

namespace quenlith {

qint64 spaceSeparatedWordCount(QStringView text)
{
    qint64 count = 0;
    bool inWord = false;
    for (const QChar c : text) {
        if (c == u' ') {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++count;
        }
    }
    return count;
}

OCRResult OCRResult::fromLines(const QList<RecognizedTextLine>& lines)
{
    OCRResult result;
    if (lines.isEmpty()) {
        return result;
    }
    QStringList texts;
    double sum = 0.0;
    for (const RecognizedTextLine& line : lines) {
        texts.append(line.text);
        sum += line.confidence;
    }
    result.fullText = texts.join(u' ');
    result.confidence = static_cast<float>(sum / double(lines.size()));
    result.wordCount = spaceSeparatedWordCount(result.fullText);
    result.hasText = !result.fullText.isEmpty();
    return result;
}

} // namespace quenlith
