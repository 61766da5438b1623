#pragma once

#include "app/MenuBarCoordinating.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

#include <optional>

namespace quenlith {

// The status item's look: its named images, the tint that tells the state, the composed
// icon and the tooltip.
class MenuBarStatusIcon {
public:
    static inline const QString logoImageName = QStringLiteral("MenuBarLogo");
    static inline const QString microphoneImageName = QStringLiteral("MicMenuBarIcon");
    // The icon's size in device-independent pixels.
    static constexpr int size = 18;

    // The bundle's image "icons/<name>.png"; nothing when it is missing or unreadable.
    static std::optional<QImage> namedImage(const QString& name);

    // Orange while a sign-in is needed, else green while active and grey while paused.
    static QColor tint(bool needsSignIn, bool isNotificationsEnabled);
    static QColor signInDotColor();

    // The base image drawn into the square, the tint filling only the image's shape, and
    // with `withSignInDot` a red dot in the upper right corner; at the given pixel ratio.
    static QImage compose(const QImage& base, const QColor& tint, bool withSignInDot, qreal devicePixelRatio);
    // The composed image at 1x and 2x.
    static QIcon composeIcon(const QImage& base, const QColor& tint, bool withSignInDot);

    static QString toolTip(bool needsSignIn, bool isMeetingActive,
                           const std::optional<MenuBarCoordinating::MeetingProvider>& activeMeetingProvider,
                           bool isNotificationsEnabled);
    static QString displayName(MenuBarCoordinating::MeetingProvider provider);
};

} // namespace quenlith
