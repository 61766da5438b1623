/*
 * Writes a bundle's property-list files into a temporary folder that the program is pointed at
 * while the fixture lives.
 */
#include "support/BundleFixture.h"

#include "core/PropertyList.h"

#include <QFile>

namespace quenlith::test {

// m_dir is declared before m_env, so the folder exists before its path is exported; Info.plist is
// written at once.
BundleFixture::BundleFixture(const QVariantMap& info)
    : m_env("QUENLITH_RESOURCES_DIR", m_dir.path().toUtf8())
{
    setInfo(info);
}

QVariantMap BundleFixture::defaultInfo()
{
    return {
        {QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.drimsvale.quenlith")},
        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2.3")},
        {QStringLiteral("CFBundleVersion"), QStringLiteral("45")},
    };
}

QString BundleFixture::secretsPath() const
{
    return m_dir.path() + QStringLiteral("/QuenlithRuntimeSecrets.plist");
}

void BundleFixture::setInfo(const QVariantMap& info)
{
    writeFile(m_dir.path() + QStringLiteral("/Info.plist"), PropertyList::serialize(info));
}

void BundleFixture::setSecrets(const QVariant& secrets)
{
    writeFile(secretsPath(), PropertyList::serialize(secrets));
}

// Writes the bytes unserialized, so tests can supply a malformed secrets file.
void BundleFixture::setSecretsRaw(const QByteArray& bytes)
{
    writeFile(secretsPath(), bytes);
}

void BundleFixture::removeSecrets()
{
    QFile::remove(secretsPath());
}

} // namespace quenlith::test
