#pragma once

#include <QString>
#include <QStringList>

namespace quenlith {

// The browsers whose page address is read, first the original identifiers, then the Linux
// application ids of the same browsers (desktop file ids and lower-cased WM_CLASS classes).
const QStringList& browserBundleIds();
// The Chromium family among them.
const QStringList& chromiumBrowserBundleIds();

bool isBrowserBundleId(const QString& bundleId);
bool isChromiumBrowserBundleId(const QString& bundleId);

} // namespace quenlith
