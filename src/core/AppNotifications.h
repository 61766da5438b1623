#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace quenlith {

// The program-wide notifications, one signal each. The string names are kept for places
// that log or forward them by name.
class AppNotifications : public QObject {
    Q_OBJECT
public:
    static AppNotifications& shared();

    static inline const QString modelDidChangeName = QStringLiteral("modelDidChange");
    static inline const QString focusChatInputName = QStringLiteral("focusChatInput");
    static inline const QString prefillChatQueryName = QStringLiteral("prefillChatQuery");
    static inline const QString integrationConnectedName = QStringLiteral("integrationConnected");
    static inline const QString dataWipedName = QStringLiteral("dataWiped");
    static inline const QString preferredAudioDeviceChangedName = QStringLiteral("preferredAudioDeviceChanged");
    static inline const QString quenlithMemoryAuthExpiredName = QStringLiteral("quenlithMemoryAuthExpired");
    static inline const QString quenlithUserSignedOutName = QStringLiteral("quenlithUserSignedOut");

Q_SIGNALS:
    void modelDidChange();
    void focusChatInput();
    void prefillChatQuery(const QString& query);
    // userInfo carries "adapter_type" and "integration_id".
    void integrationConnected(const QVariantMap& userInfo);
    void dataWiped();
    void preferredAudioDeviceChanged();
    void quenlithMemoryAuthExpired();
    void quenlithUserSignedOut();

private:
    AppNotifications() = default;
};

} // namespace quenlith
