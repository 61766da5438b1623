/*
 * Round-trips a secret through the real Secret Service keyring. The item is absent before writing
 * and reads back byte for byte. Items are kept apart by account and by service, a second write
 * replaces the first, and after removal the item is gone.
 */
#include "platform/linux/SecretServiceCredentialStore.h"

#include "core/Error.h"

#include <QUuid>
#include <gtest/gtest.h>

using namespace quenlith;

namespace {

TEST(SecretServiceCredentialStoreTest, ItemsRoundTripThroughTheKeyring)
{
    SecretServiceCredentialStore store;
    // A service of its own, so runs never see each other's items.
    const QString service = QStringLiteral("com.quenlith.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString account = QStringLiteral("com.quenlith.api.access_token");
    // Eight bytes with a non-ASCII UTF-8 sequence, a NUL and 0xff, so the store must keep binary
    // data whole rather than stop at the NUL.
    const QByteArray secret("t\xc3\xb6ken\x00\xff", 8);

    EXPECT_EQ(store.read(service, account), std::nullopt);
    ASSERT_TRUE(store.write(service, account, secret));
    EXPECT_EQ(store.read(service, account), secret);
    EXPECT_EQ(store.read(service, QStringLiteral("another account")), std::nullopt);
    EXPECT_EQ(store.read(service + QStringLiteral(".production"), account), std::nullopt);

    ASSERT_TRUE(store.write(service, account, "replaced"));
    EXPECT_EQ(store.read(service, account), QByteArray("replaced"));
    EXPECT_TRUE(store.remove(service, account));
    EXPECT_EQ(store.read(service, account), std::nullopt);
    // Removing an item that is already gone still returns true.
    EXPECT_TRUE(store.remove(service, account));
}

} // namespace
