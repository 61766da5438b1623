#include "platform/text-recognition/linux/TesseractTextRecognizer.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cstring>

namespace quenlith {

namespace {

struct PixDeleter {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// Text that Tesseract hands out is allocated with new[].
struct TextDeleter {
    void operator()(char* text) const { delete[] text; }
};
using TextPtr = std::unique_ptr<char, TextDeleter>;

// An 8-bit grey copy: the engine binarises grey itself, and it avoids colour-order questions.
PixPtr greyPix(const QImage& image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    PixPtr pix(pixCreate(grey.width(), grey.height(), 8));
    if (!pix) {
        return pix;
    }
    l_uint32* data = pixGetData(pix.get());
    const l_int32 wordsPerLine = pixGetWpl(pix.get());
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* source = grey.constScanLine(y);
        l_uint32* line = data + qsizetype(y) * wordsPerLine;
        for (int x = 0; x < grey.width(); ++x) {
            SET_DATA_BYTE(line, x, source[x]);
        }
    }
    return pix;
}

} // namespace

void TesseractTextRecognizer::EngineDeleter::operator()(tesseract::TessBaseAPI* api) const
{
    api->End();
    delete api;
}

TesseractTextRecognizer::TesseractTextRecognizer(QString language, QString dataPath)
    : m_language(std::move(language))
    , m_dataPath(std::move(dataPath))
{
}

TesseractTextRecognizer::~TesseractTextRecognizer() = default;

tesseract::TessBaseAPI& TesseractTextRecognizer::engine()
{
    if (m_engine) {
        return *m_engine;
    }
    std::unique_ptr<tesseract::TessBaseAPI, EngineDeleter> api(new tesseract::TessBaseAPI());
    const QByteArray dataPath = m_dataPath.toUtf8();
    const QByteArray language = m_language.toUtf8();
    if (api->Init(m_dataPath.isEmpty() ? nullptr : dataPath.constData(), language.constData(),
                  tesseract::OEM_LSTM_ONLY) != 0) {
        throw TextRecognitionError(TextRecognitionError::Kind::engineUnavailable,
                                   QStringLiteral("no trained data for language '%1'").arg(m_language));
    }
    api->SetPageSegMode(tesseract::PSM_AUTO);
    m_engine = std::move(api);
    return *m_engine;
}

void TesseractTextRecognizer::warmUp()
{
    engine();
}

QList<RecognizedTextLine> TesseractTextRecognizer::recognize(const QImage& image)
{
    tesseract::TessBaseAPI& api = engine();
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        return {};
    }
    const PixPtr pix = greyPix(image);
    if (!pix) {
        throw TextRecognitionError(TextRecognitionError::Kind::recognitionFailed,
                                   QStringLiteral("cannot allocate the picture"));
    }
    api.SetImage(pix.get());
    // Pixels per inch for the layout analysis; screen pictures carry none.
    api.SetSourceResolution(96);
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        throw TextRecognitionError(TextRecognitionError::Kind::recognitionFailed,
                                   QStringLiteral("the engine could not recognise the picture"));
    }

    QList<RecognizedTextLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        do {
            const TextPtr text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!text) {
                continue;
            }
            const QString line = QString::fromUtf8(text.get()).trimmed();
            if (line.isEmpty()) {
                continue;
            }
            lines.append({line, it->Confidence(tesseract::RIL_TEXTLINE) / 100.0f});
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    // Keeps the engine and its models loaded; only the page's results go.
    api.Clear();
    return lines;
}

} // namespace quenlith
