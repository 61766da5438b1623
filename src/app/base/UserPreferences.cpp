#include "app/base/UserPreferences.h"

namespace quenlith {

namespace {

template <typename E, size_t N>
std::optional<E> lookup(const std::pair<E, const char16_t*> (&table)[N], const QString& raw)
{
    for (const auto& [value, text] : table) {
        if (raw == QStringView(text)) {
            return value;
        }
    }
    return std::nullopt;
}

template <typename E, size_t N>
QString rawOf(const std::pair<E, const char16_t*> (&table)[N], E value)
{
    for (const auto& [candidate, text] : table) {
        if (candidate == value) {
            return QString::fromUtf16(text);
        }
    }
    return {};
}

template <typename E, size_t N>
QList<E> casesOf(const std::pair<E, const char16_t*> (&table)[N])
{
    QList<E> result;
    for (const auto& entry : table) {
        result.append(entry.first);
    }
    return result;
}

const std::pair<CommunicationTone, const char16_t*> kTones[] = {
    {CommunicationTone::friendly, u"friendly"},
    {CommunicationTone::professional, u"professional"},
    {CommunicationTone::casual, u"casual"},
    {CommunicationTone::concise, u"concise"},
};
const std::pair<CoordinationNotificationUrgencyThreshold, const char16_t*> kThresholds[] = {
    {CoordinationNotificationUrgencyThreshold::all, u"all"},
    {CoordinationNotificationUrgencyThreshold::highOnly, u"high_only"},
    {CoordinationNotificationUrgencyThreshold::none, u"none"},
};
const std::pair<CoordinationNotificationDeliveryMethod, const char16_t*> kMethods[] = {
    {CoordinationNotificationDeliveryMethod::desktopNotification, u"desktop_notification"},
    {CoordinationNotificationDeliveryMethod::inAppOnly, u"in_app_only"},
    {CoordinationNotificationDeliveryMethod::both, u"both"},
};

template <typename E, size_t N>
std::optional<E> enumMember(const Json& object, std::string_view key, const std::pair<E, const char16_t*> (&table)[N])
{
    const auto raw = json::optional<QString>(object, key);
    if (!raw) {
        return std::nullopt;
    }
    const auto value = lookup(table, *raw);
    if (!value) {
        throw JsonError(QStringLiteral("Key \"%1\" has an unknown value").arg(QString::fromUtf8(key.data(), qsizetype(key.size()))));
    }
    return value;
}

OrderedJson stringArray(const QStringList& list)
{
    OrderedJson array = OrderedJson::array();
    for (const QString& text : list) {
        array.push_back(text.toStdString());
    }
    return array;
}

} // namespace

QString toRaw(CommunicationTone value) { return rawOf(kTones, value); }
QString toRaw(CoordinationNotificationUrgencyThreshold value) { return rawOf(kThresholds, value); }
QString toRaw(CoordinationNotificationDeliveryMethod value) { return rawOf(kMethods, value); }
std::optional<CommunicationTone> communicationToneFromRaw(const QString& raw) { return lookup(kTones, raw); }
std::optional<CoordinationNotificationUrgencyThreshold> urgencyThresholdFromRaw(const QString& raw) { return lookup(kThresholds, raw); }
std::optional<CoordinationNotificationDeliveryMethod> deliveryMethodFromRaw(const QString& raw) { return lookup(kMethods, raw); }
QList<CommunicationTone> allCommunicationTones() { return casesOf(kTones); }
QList<CoordinationNotificationUrgencyThreshold> allUrgencyThresholds() { return casesOf(kThresholds); }
QList<CoordinationNotificationDeliveryMethod> allDeliveryMethods() { return casesOf(kMethods); }

UserPreferences UserPreferences::fromJson(const Json& object)
{
    if (!object.is_object()) {
        throw JsonError(QStringLiteral("The user preferences are not a JSON object"));
    }
    UserPreferences p;
    p.name = json::required<QString>(object, "name");
    p.occupation = json::required<QString>(object, "occupation");
    const QString tone = json::required<QString>(object, "tone");
    const auto parsedTone = communicationToneFromRaw(tone);
    if (!parsedTone) {
        throw JsonError(QStringLiteral("Key \"tone\" has an unknown value"));
    }
    p.tone = *parsedTone;
    p.profileDescription = json::value<QString>(object, "profileDescription", {});
    p.currentRole = json::value<QString>(object, "currentRole", {});
    p.preferredTools = json::value<QStringList>(object, "preferredTools", {});
    p.workStyle = json::value<QString>(object, "workStyle", {});
    p.notificationFrequency = json::value<QString>(object, "notificationFrequency", {});
    p.suggestedRoutines = json::value<QStringList>(object, "suggestedRoutines", {});
    p.privacyComfort = json::value<QString>(object, "privacyComfort", {});
    p.mcpSetupRequested = json::value<bool>(object, "mcpSetupRequested", false);
    p.coordinationNotificationsEnabled = json::value<bool>(object, "coordinationNotificationsEnabled", true);
    p.coordinationUrgencyThreshold = enumMember(object, "coordinationUrgencyThreshold", kThresholds)
                                         .value_or(CoordinationNotificationUrgencyThreshold::all);
    p.coordinationDeliveryMethod = enumMember(object, "coordinationDeliveryMethod", kMethods)
                                       .value_or(CoordinationNotificationDeliveryMethod::desktopNotification);
    return p;
}

OrderedJson UserPreferences::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o["name"] = name.toStdString();
    o["occupation"] = occupation.toStdString();
    o["tone"] = toRaw(tone).toStdString();
    o["profileDescription"] = profileDescription.toStdString();
    o["currentRole"] = currentRole.toStdString();
    o["preferredTools"] = stringArray(preferredTools);
    o["workStyle"] = workStyle.toStdString();
    o["notificationFrequency"] = notificationFrequency.toStdString();
    o["suggestedRoutines"] = stringArray(suggestedRoutines);
    o["privacyComfort"] = privacyComfort.toStdString();
    o["mcpSetupRequested"] = mcpSetupRequested;
    o["coordinationNotificationsEnabled"] = coordinationNotificationsEnabled;
    o["coordinationUrgencyThreshold"] = toRaw(coordinationUrgencyThreshold).toStdString();
    o["coordinationDeliveryMethod"] = toRaw(coordinationDeliveryMethod).toStdString();
    return o;
}

} // namespace quenlith
