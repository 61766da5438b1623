#pragma once

#include "platform/CredentialStore.h"

#include <chrono>

namespace quenlith {

// The Secret Service keyring (gnome-keyring, KWallet) through QtKeychain, never a plain-text
// fallback. QtKeychain's jobs all run on one thread of their own for the life of the
// process; callers wait for the answer, at most `timeout` (a locked keyring may be showing
// its unlock prompt). Any thread but that one may call.
class SecretServiceCredentialStore final : public CredentialStore {
public:
    explicit SecretServiceCredentialStore(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Throws Error when the keyring cannot be asked (no keyring, refused, no answer in time).
    std::optional<QByteArray> read(const QString& service, const QString& account) override;
    bool write(const QString& service, const QString& account, const QByteArray& data) override;
    bool remove(const QString& service, const QString& account) override;

private:
    std::chrono::milliseconds m_timeout;
};

} // namespace quenlith
