#pragma once

#include "platform/AutostartEntry.h"

#include <QString>

namespace quenlith {

// The XDG autostart entry: "<fileName>" in $XDG_CONFIG_HOME/autostart. It counts as enabled
// only when it starts this program and the desktop has not switched it off (Hidden, or
// X-GNOME-Autostart-enabled=false); registering again rewrites it. Any thread may call.
class XdgAutostartEntry final : public AutostartEntry {
public:
    XdgAutostartEntry(QString fileName, QString executablePath, QString applicationName);

    static QString autostartDirectory();
    // The Exec value that starts `program` with no arguments, quoted and escaped as desktop
    // entries require.
    static QString execValue(const QString& program);

    QString filePath() const;
    QString executablePath() const { return m_executablePath; }

    bool isEnabled() override;
    void setEnabled(bool enabled) override;

private:
    QString m_fileName;
    QString m_executablePath;
    QString m_applicationName;
};

} // namespace quenlith
