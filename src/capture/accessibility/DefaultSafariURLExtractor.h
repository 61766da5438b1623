#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace quenlith {

// The extractor the focus tracker passes by default. Safari's address script has no
// counterpart here: it answers nothing, so the snapshot goes without that last source.
QCoro::Task<std::optional<QString>> defaultSafariURLExtractor(QString script);

} // namespace quenlith
