#pragma once

#include <QString>
#include <QStringView>

namespace quenlith {

// Trims only spaces and tabs (line breaks stay), as the reply and tag rules ask; QString's own
// trimmed() also removes line breaks.
QString trimSpacesAndTabs(QStringView text);

} // namespace quenlith
