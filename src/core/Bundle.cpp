/*
 * Locates the resources folder and reads files and Info.plist values from it. main() picks that
 * folder from an environment variable, a build-tree folder, or share/quenlith beside the installed
 * binary. Every other method builds its paths under that one folder. Info values are read from
 * disk again on each call. A missing file, a missing key, or a value of the wrong type yields an
 * empty or absent result.
 */
#include "core/Bundle.h"

#include "core/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quenlith {

Bundle::Bundle(QString resourcesPath) : m_resourcesPath(std::move(resourcesPath)) { }

Bundle Bundle::main()
{
    // A non-empty QUENLITH_RESOURCES_DIR takes precedence over every other choice.
    const QString fromEnvironment = qEnvironmentVariable("QUENLITH_RESOURCES_DIR");
    if (!fromEnvironment.isEmpty()) {
        return Bundle(QDir::cleanPath(fromEnvironment));
    }
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    const QString buildRoot = QStringLiteral(QUENLITH_BUILD_ROOT);
    // A binary running from inside the build root uses the build's resources. The '/' check keeps
    // a root /b matching /b/bin but not /bx.
    if (!appDir.isEmpty() && (appDir == buildRoot || appDir.startsWith(buildRoot + u'/'))) {
        return Bundle(QStringLiteral(QUENLITH_BUILD_RESOURCES_DIR));
    }
    // Without a QCoreApplication there is no application directory, so the build resources are
    // used as well.
    if (appDir.isEmpty()) {
        return Bundle(QStringLiteral(QUENLITH_BUILD_RESOURCES_DIR));
    }
    // A binary installed in prefix/bin finds its resources in prefix/share/quenlith.
    return Bundle(QDir::cleanPath(appDir + QStringLiteral("/../share/quenlith")));
}

QString Bundle::fallbackIdentifier()
{
    return QStringLiteral("com.drimsvale.quenlith");
}

std::optional<QString> Bundle::pathForResource(const QString& name, const QString& extension) const
{
    // An empty extension adds no dot. A directory of that name does not count as found.
    const QString path = m_resourcesPath + u'/' + name + (extension.isEmpty() ? QString() : u'.' + extension);
    if (!QFileInfo(path).isFile()) {
        return std::nullopt;
    }
    return path;
}

QVariantMap Bundle::infoDictionary() const
{
    const auto value = PropertyList::load(m_resourcesPath + QStringLiteral("/Info.plist"));
    // A plist whose top level is not a dictionary is treated like a missing file.
    if (!value || value->typeId() != QMetaType::QVariantMap) {
        return {};
    }
    return value->toMap();
}

std::optional<QVariant> Bundle::infoValue(const QString& key) const
{
    const QVariantMap info = infoDictionary();
    const auto it = info.find(key);
    if (it == info.end()) {
        return std::nullopt;
    }
    return *it;
}

std::optional<QString> Bundle::infoString(const QString& key) const
{
    const auto value = infoValue(key);
    if (!value || value->typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value->toString();
}

QString Bundle::bundleIdentifier() const
{
    return infoString(QStringLiteral("CFBundleIdentifier")).value_or(QString());
}

std::optional<QString> Bundle::shortVersion() const
{
    return infoString(QStringLiteral("CFBundleShortVersionString"));
}

std::optional<QString> Bundle::buildNumber() const
{
    return infoString(QStringLiteral("CFBundleVersion"));
}

QString Bundle::helpersPath() const
{
    return QDir::cleanPath(m_resourcesPath + QStringLiteral("/helpers"));
}

QString Bundle::executablesPath() const
{
    if (QCoreApplication::instance()) {
        return QCoreApplication::applicationDirPath();
    }
    // Without an application object, the path is taken from the resources folder: two levels up,
    // then bin.
    return QDir::cleanPath(m_resourcesPath + QStringLiteral("/../../bin"));
}

} // namespace quenlith
