#pragma once

#include "platform/text-recognition/TextRecognizer.h"

#include <QString>

#include <memory>

namespace tesseract {
class TessBaseAPI;
}

namespace quenlith {

// Tesseract 5 (LSTM engine, English). One engine is made on first use and kept warm for every
// later picture; it lives on the thread that uses it. A line's confidence is Tesseract's line
// confidence divided by 100.
class TesseractTextRecognizer final : public TextRecognizer {
public:
    // `dataPath`: the tessdata folder; empty uses TESSDATA_PREFIX or the library's default.
    explicit TesseractTextRecognizer(QString language = QStringLiteral("eng"), QString dataPath = {});
    ~TesseractTextRecognizer() override;
    TesseractTextRecognizer(const TesseractTextRecognizer&) = delete;
    TesseractTextRecognizer& operator=(const TesseractTextRecognizer&) = delete;

    void warmUp() override;
    QList<RecognizedTextLine> recognize(const QImage& image) override;

private:
    struct EngineDeleter {
        void operator()(tesseract::TessBaseAPI* api) const;
    };

    tesseract::TessBaseAPI& engine();

    QString m_language;
    QString m_dataPath;
    std::unique_ptr<tesseract::TessBaseAPI, EngineDeleter> m_engine;
};

} // namespace quenlith
