#include "platform/text-recognition/TextRecognizer.h"

namespace quenlith {

namespace {
QString describe(TextRecognitionError::Kind kind, const QString& detail)
{
    const QString head = kind == TextRecognitionError::Kind::engineUnavailable
        ? QStringLiteral("Text recognition engine unavailable")
        : QStringLiteral("Text recognition failed");
    return detail.isEmpty() ? head : head + QStringLiteral(": ") + detail;
}
} // namespace

TextRecognitionError::TextRecognitionError(Kind kind, const QString& detail)
    : Error(describe(kind, detail))
    , m_kind(kind)
{
}

} // namespace quenlith
