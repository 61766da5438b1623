#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quenlith {

// Generic passwords in the user's keyring, named by service and account. Every call blocks
// until the keyring answers: call it off the main thread, or at launch where the caller
// has to wait anyway.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // Nothing when there is no such item; throws Error when the keyring cannot be asked.
    virtual std::optional<QByteArray> read(const QString& service, const QString& account) = 0;
    virtual bool write(const QString& service, const QString& account, const QByteArray& data) = 0;
    // True when the item is gone afterwards (also when there was none).
    virtual bool remove(const QString& service, const QString& account) = 0;
};

} // namespace quenlith
