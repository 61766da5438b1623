#pragma once

#include "core/Error.h"

#include <QImage>
#include <QList>
#include <QString>

namespace quenlith {

// One recognised line of text, top to bottom in reading order.
struct RecognizedTextLine {
    QString text;
    // 0 to 1.
    float confidence = 0.0f;

    bool operator==(const RecognizedTextLine&) const = default;
};

class TextRecognitionError : public Error {
public:
    enum class Kind { engineUnavailable, recognitionFailed };

    TextRecognitionError(Kind kind, const QString& detail);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// On-device text recognition of a picture. Not thread-safe: one recognizer is used from one
// thread at a time (the OCR service's executor).
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;

    // Loads the engine now so that the first recognition does not pay for it; throws
    // TextRecognitionError when the engine cannot be loaded.
    virtual void warmUp() = 0;
    // The lines found in the image, in reading order; lines without text are left out.
    // An image without text gives an empty list. Throws TextRecognitionError.
    virtual QList<RecognizedTextLine> recognize(const QImage& image) = 0;
};

} // namespace quenlith
