/*
 * Loads the logo from the bundle's icons folder and composes the tray icon from it. The logo's
 * shape is refilled with a tint chosen from the session and notification state, and a sign-in dot
 * is drawn on top when needed. It also builds the tooltip text, using the same order of precedence
 * as the tint: sign-in first, then meeting, then paused or active.
 */
#include "app/MenuBarStatusIcon.h"

#include "core/Bundle.h"

#include <QPainter>

namespace quenlith {

std::optional<QImage> MenuBarStatusIcon::namedImage(const QString& name)
{
    // Gives nothing both when the resource is missing and when the file at that path does not
    // decode to an image.
    const auto path = Bundle::main().pathForResource(QStringLiteral("icons/") + name, QStringLiteral("png"));
    if (!path) {
        return std::nullopt;
    }
    QImage image(*path);
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

QColor MenuBarStatusIcon::tint(bool needsSignIn, bool isNotificationsEnabled)
{
    // The sign-in state outranks the notification setting, so an expired session shows the sign-in
    // tint even while notifications are enabled.
    if (needsSignIn) {
        return QColor(255, 149, 0);
    }
    if (isNotificationsEnabled) {
        return QColor(52, 199, 89);
    }
    QColor grey(142, 142, 147);
    grey.setAlphaF(0.8f);
    return grey;
}

QColor MenuBarStatusIcon::signInDotColor()
{
    return QColor(255, 59, 48);
}

QImage MenuBarStatusIcon::compose(const QImage& base, const QColor& tint, bool withSignInDot, qreal devicePixelRatio)
{
    // The canvas is sized in device pixels, while the painter keeps drawing in logical units of
    // size; a ratio of 2.0 doubles the pixels on each side.
    const int pixels = qRound(size * devicePixelRatio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, size, size);
    // Source mode copies the logo, alpha included, onto the transparent canvas, which the
    // source-atop tint relies on.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(square, base);
    // Source-atop keeps the logo's alpha, so the tint takes the logo's shape.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(square, tint);
    if (withSignInDot) {
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setPen(Qt::NoPen);
        painter.setBrush(signInDotColor());
        // Qt's origin is the upper left corner: the dot sits at the top right.
        painter.drawEllipse(QRectF(12, 0, 6, 6));
    }
    painter.end();
    return image;
}

QIcon MenuBarStatusIcon::composeIcon(const QImage& base, const QColor& tint, bool withSignInDot)
{
    QIcon icon;
    // Adding 1x and 2x pixmaps lets QIcon pick the one that matches the display's pixel ratio.
    for (const qreal ratio : {1.0, 2.0}) {
        icon.addPixmap(QPixmap::fromImage(compose(base, tint, withSignInDot, ratio)));
    }
    return icon;
}

QString MenuBarStatusIcon::toolTip(bool needsSignIn, bool isMeetingActive,
                                   const std::optional<MenuBarCoordinating::MeetingProvider>& activeMeetingProvider,
                                   bool isNotificationsEnabled)
{
    if (needsSignIn) {
        return QStringLiteral("Quenlith — Session Expired (sign in to resume)");
    }
    // A meeting is named only when the meeting flag is set and a provider is known; otherwise the
    // tooltip falls through to Active or Paused.
    if (isMeetingActive && activeMeetingProvider) {
        return QStringLiteral("Quenlith — In ") + displayName(*activeMeetingProvider) + QStringLiteral(" (recording)");
    }
    return isNotificationsEnabled ? QStringLiteral("Quenlith — Active") : QStringLiteral("Quenlith — Paused");
}

QString MenuBarStatusIcon::displayName(MenuBarCoordinating::MeetingProvider provider)
{
    using Provider = MenuBarCoordinating::MeetingProvider;
    switch (provider) {
    case Provider::zoom: return QStringLiteral("Zoom");
    case Provider::teams: return QStringLiteral("Microsoft Teams");
    case Provider::googleMeet: return QStringLiteral("Google Meet");
    case Provider::slack: return QStringLiteral("Slack");
    case Provider::webex: return QStringLiteral("Webex");
    case Provider::unknown: return QStringLiteral("Meeting");
    }
    return QStringLiteral("Meeting");
}

} // namespace quenlith
