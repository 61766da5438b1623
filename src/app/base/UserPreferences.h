#pragma once

#include "core/Json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quenlith {

enum class CommunicationTone { friendly, professional, casual, concise };
enum class CoordinationNotificationUrgencyThreshold { all, highOnly, none };
enum class CoordinationNotificationDeliveryMethod { desktopNotification, inAppOnly, both };

QString toRaw(CommunicationTone value);
QString toRaw(CoordinationNotificationUrgencyThreshold value);
QString toRaw(CoordinationNotificationDeliveryMethod value);
std::optional<CommunicationTone> communicationToneFromRaw(const QString& raw);
std::optional<CoordinationNotificationUrgencyThreshold> urgencyThresholdFromRaw(const QString& raw);
std::optional<CoordinationNotificationDeliveryMethod> deliveryMethodFromRaw(const QString& raw);
QList<CommunicationTone> allCommunicationTones();
QList<CoordinationNotificationUrgencyThreshold> allUrgencyThresholds();
QList<CoordinationNotificationDeliveryMethod> allDeliveryMethods();

// What the application knows about its user from onboarding and the settings.
struct UserPreferences {
    QString name;
    QString occupation;
    CommunicationTone tone = CommunicationTone::friendly;
    QString profileDescription;
    QString currentRole;
    QStringList preferredTools;
    QString workStyle;
    QString notificationFrequency;
    QStringList suggestedRoutines;
    QString privacyComfort;
    bool mcpSetupRequested = false;
    bool coordinationNotificationsEnabled = true;
    CoordinationNotificationUrgencyThreshold coordinationUrgencyThreshold = CoordinationNotificationUrgencyThreshold::all;
    CoordinationNotificationDeliveryMethod coordinationDeliveryMethod = CoordinationNotificationDeliveryMethod::desktopNotification;

    bool operator==(const UserPreferences&) const = default;

    // "name", "occupation" and "tone" are required; other keys fall back when absent or null,
    // and a present value of the wrong type fails the whole record. Throws JsonError.
    static UserPreferences fromJson(const Json& object);
    OrderedJson toJson() const;
};

} // namespace quenlith
