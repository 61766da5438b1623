#include "capture/sensing/YouTubeVideoID.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace quenlith {

namespace {

bool isYouTubeHost(const QString& host)
{
    return host == u"youtube.com" || host.endsWith(QStringLiteral(".youtube.com")) || host == u"youtube-nocookie.com"
        || host.endsWith(QStringLiteral(".youtube-nocookie.com"));
}

std::optional<QString> nonEmpty(const QString& value)
{
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

} // namespace

std::optional<QString> extractYouTubeVideoID(const QString& text)
{
    const QString trimmed = text.trimmed();
    static const QRegularExpression bareId(QStringLiteral("^[A-Za-z0-9_-]{11}$"));
    if (bareId.match(trimmed).hasMatch()) {
        return trimmed;
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    const QString host = url.host().toLower();
    const QString path = url.path();
    if (host == u"youtu.be" || host == u"www.youtu.be") {
        QString id = path;
        id.remove(u'/');
        return nonEmpty(id);
    }
    if (!isYouTubeHost(host)) {
        return std::nullopt;
    }
    const QStringList segments = path.split(u'/', Qt::SkipEmptyParts);
    if (segments.size() >= 2 && segments.first() == u"embed") {
        return nonEmpty(segments.at(1));
    }
    if (segments.size() == 1 && segments.first() == u"watch") {
        const QUrlQuery query(url);
        for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
            if (key == u"v") {
                return nonEmpty(value);
            }
        }
    }
    return std::nullopt;
}

} // namespace quenlith
