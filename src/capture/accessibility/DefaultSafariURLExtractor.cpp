#include "capture/accessibility/DefaultSafariURLExtractor.h"

namespace quenlith {

QCoro::Task<std::optional<QString>> defaultSafariURLExtractor(QString script)
{
    Q_UNUSED(script);
    co_return std::nullopt;
}

} // namespace quenlith
