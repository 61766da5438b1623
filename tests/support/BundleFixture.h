#pragma once

#include "support/TestEnvironment.h"

#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <optional>

namespace quenlith::test {

// A private resources folder that the program takes as its bundle for the lifetime of the
// object (through QUENLITH_RESOURCES_DIR), with an Info.plist and optionally the runtime
// secrets list, both real XML property lists on disk.
class BundleFixture {
public:
    explicit BundleFixture(const QVariantMap& info = defaultInfo());

    static QVariantMap defaultInfo();

    QString path() const { return m_dir.path(); }
    QString secretsPath() const;
    void setInfo(const QVariantMap& info);
    // Any property-list value (a dictionary normally; other shapes to test refusal).
    void setSecrets(const QVariant& secrets);
    void setSecretsRaw(const QByteArray& bytes);
    void removeSecrets();

private:
    QTemporaryDir m_dir;
    ScopedEnv m_env;
};

} // namespace quenlith::test
