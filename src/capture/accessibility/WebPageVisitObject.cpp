#include "capture/accessibility/WebPageVisitObject.h"

#include "core/Characters.h"

#include <QCryptographicHash>
#include <QUrl>

namespace quenlith {

namespace {

// 2001-01-01T00:00:00Z, the epoch of the default date representation.
const QDateTime& referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

template <typename T>
QList<T> listOf(const Json& object, std::string_view key)
{
    const Json array = json::required<Json>(object, key);
    if (!array.is_array()) {
        throw JsonError(QStringLiteral("Expected an array for \"%1\"").arg(QString::fromUtf8(key.data(), qsizetype(key.size()))));
    }
    QList<T> result;
    result.reserve(qsizetype(array.size()));
    for (const Json& item : array) {
        result.append(T::fromJson(item));
    }
    return result;
}

template <typename T>
OrderedJson arrayOf(const QList<T>& items)
{
    OrderedJson array = OrderedJson::array();
    for (const T& item : items) {
        array.push_back(item.toJson());
    }
    return array;
}

OrderedJson stringArray(const QStringList& texts)
{
    OrderedJson array = OrderedJson::array();
    for (const QString& text : texts) {
        array.push_back(utf8(text));
    }
    return array;
}

} // namespace

WebLink WebLink::fromJson(const Json& object)
{
    return {json::required<QString>(object, "text"), json::required<QString>(object, "url")};
}

OrderedJson WebLink::toJson() const
{
    return {{"text", utf8(text)}, {"url", utf8(url)}};
}

WebFormField WebFormField::fromJson(const Json& object)
{
    return {json::required<QString>(object, "label"), json::required<QString>(object, "type"),
        json::optional<QString>(object, "value")};
}

OrderedJson WebFormField::toJson() const
{
    OrderedJson object {{"label", utf8(label)}, {"type", utf8(type)}};
    if (value) {
        object["value"] = utf8(*value);
    }
    return object;
}

WebForm WebForm::fromJson(const Json& object)
{
    return {listOf<WebFormField>(object, "fields")};
}

OrderedJson WebForm::toJson() const
{
    return {{"fields", arrayOf(fields)}};
}

QString WebMediaReference::toRaw(MediaType type)
{
    switch (type) {
    case MediaType::image:
        return QStringLiteral("image");
    case MediaType::video:
        return QStringLiteral("video");
    case MediaType::audio:
        return QStringLiteral("audio");
    }
    return {};
}

std::optional<WebMediaReference::MediaType> WebMediaReference::fromRaw(const QString& raw)
{
    for (MediaType type : {MediaType::image, MediaType::video, MediaType::audio}) {
        if (toRaw(type) == raw) {
            return type;
        }
    }
    return std::nullopt;
}

WebMediaReference WebMediaReference::fromJson(const Json& object)
{
    WebMediaReference media;
    const QString raw = json::required<QString>(object, "type");
    const auto type = fromRaw(raw);
    if (!type) {
        throw JsonError(QStringLiteral("Unknown media type \"%1\"").arg(raw));
    }
    media.type = *type;
    media.altText = json::optional<QString>(object, "altText");
    media.title = json::optional<QString>(object, "title");
    const Json metadata = json::required<Json>(object, "metadata");
    if (!metadata.is_object()) {
        throw JsonError(QStringLiteral("Expected an object for \"metadata\""));
    }
    for (auto it = metadata.begin(); it != metadata.end(); ++it) {
        media.metadata.insert(QString::fromStdString(it.key()), json::as<QString>(it.value(), it.key()));
    }
    return media;
}

OrderedJson WebMediaReference::toJson() const
{
    OrderedJson object {{"type", utf8(toRaw(type))}};
    if (altText) {
        object["altText"] = utf8(*altText);
    }
    if (title) {
        object["title"] = utf8(*title);
    }
    OrderedJson details = OrderedJson::object();
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it) {
        details[utf8(it.key())] = utf8(it.value());
    }
    object["metadata"] = std::move(details);
    return object;
}

WebTextContent::WebTextContent(QStringList paragraphs, QMap<QString, QStringList> headings)
    : mainBodyParagraphs(paragraphs.mid(0, maxParagraphs))
    , headingsHierarchy(std::move(headings))
{
}

WebTextContent WebTextContent::fromJson(const Json& object)
{
    WebTextContent content;
    content.mainBodyParagraphs = json::required<QStringList>(object, "mainBodyParagraphs");
    const Json headings = json::required<Json>(object, "headingsHierarchy");
    if (!headings.is_object()) {
        throw JsonError(QStringLiteral("Expected an object for \"headingsHierarchy\""));
    }
    for (auto it = headings.begin(); it != headings.end(); ++it) {
        content.headingsHierarchy.insert(QString::fromStdString(it.key()), json::as<QStringList>(it.value(), it.key()));
    }
    return content;
}

OrderedJson WebTextContent::toJson() const
{
    OrderedJson headings = OrderedJson::object();
    for (auto it = headingsHierarchy.cbegin(); it != headingsHierarchy.cend(); ++it) {
        headings[utf8(it.key())] = stringArray(it.value());
    }
    return {{"mainBodyParagraphs", stringArray(mainBodyParagraphs)}, {"headingsHierarchy", std::move(headings)}};
}

WebInteractiveElements::WebInteractiveElements(QList<WebLink> allLinks, QList<WebForm> allForms, QStringList buttons)
    : links(allLinks.mid(0, maxLinks))
    , forms(std::move(allForms))
    , prominentButtons(buttons.mid(0, maxButtons))
{
}

WebInteractiveElements WebInteractiveElements::fromJson(const Json& object)
{
    WebInteractiveElements elements;
    elements.links = listOf<WebLink>(object, "links");
    elements.forms = listOf<WebForm>(object, "forms");
    elements.prominentButtons = json::required<QStringList>(object, "prominentButtons");
    return elements;
}

OrderedJson WebInteractiveElements::toJson() const
{
    return {{"links", arrayOf(links)}, {"forms", arrayOf(forms)}, {"prominentButtons", stringArray(prominentButtons)}};
}

WebPageVisitObject WebPageVisitObject::fromJson(const Json& object)
{
    WebPageVisitObject visit;
    const QString id = json::required<QString>(object, "id");
    visit.id = QUuid::fromString(id);
    if (visit.id.isNull()) {
        throw JsonError(QStringLiteral("Invalid UUID for \"id\""));
    }
    const double seconds = json::required<double>(object, "timestamp");
    visit.timestamp = referenceDate().addMSecs(qint64(std::llround(seconds * 1000.0)));
    visit.url = json::required<QString>(object, "url");
    visit.title = json::required<QString>(object, "title");
    visit.domain = json::required<QString>(object, "domain");
    visit.textContent = WebTextContent::fromJson(json::required<Json>(object, "textContent"));
    visit.interactiveElements = WebInteractiveElements::fromJson(json::required<Json>(object, "interactiveElements"));
    visit.mediaReferences = listOf<WebMediaReference>(object, "mediaReferences");
    visit.contentHash = json::required<QString>(object, "contentHash");
    return visit;
}

OrderedJson WebPageVisitObject::toJson() const
{
    return {
        {"id", utf8(uuidString(id))},
        {"timestamp", double(referenceDate().msecsTo(timestamp)) / 1000.0},
        {"url", utf8(url)},
        {"title", utf8(title)},
        {"domain", utf8(domain)},
        {"textContent", textContent.toJson()},
        {"interactiveElements", interactiveElements.toJson()},
        {"mediaReferences", arrayOf(mediaReferences)},
        {"contentHash", utf8(contentHash)},
    };
}

QString WebPageVisitObject::domainOf(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) {
        return url;
    }
    return parsed.host();
}

QString WebPageVisitObject::contentHashOf(const QStringList& paragraphs)
{
    return QString::fromLatin1(QCryptographicHash::hash(paragraphs.join(QString()).toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace quenlith
