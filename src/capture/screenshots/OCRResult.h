#pragma once

#include "platform/text-recognition/TextRecognizer.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace quenlith {

// Number of non-empty pieces between space characters (line breaks and tabs do not separate).
qint64 spaceSeparatedWordCount(QStringView text);

// The outcome of text recognition on one screenshot.
struct OCRResult {
    // Every line's text, in reading order, joined with one space.
    QString fullText;
    // Mean of the lines' confidences (0 to 1); 0 without lines.
    float confidence = 0.0f;
    qint64 wordCount = 0;
    bool hasText = false;

    static OCRResult fromLines(const QList<RecognizedTextLine>& lines);

    bool operator==(const OCRResult&) const = default;
};

} // namespace quenlith
