/*
 * Redirects the program's log sink into a locked list while the object lives, and puts the
 * previous sink back on destruction.
 */
#pragma once

#include "core/DebugLog.h"

#include <QStringList>

#include <mutex>

namespace quenlith::test {

// Collects every printed diagnostic line for the lifetime of the object.
class LogCapture {
public:
    LogCapture()
    {
        m_previous = setLogSink([this](const QString& line) {
            std::lock_guard lock(m_mutex);
            m_lines.append(line);
        });
    }
    ~LogCapture() { setLogSink(std::move(m_previous)); }
    // Copying is barred because the installed sink captures this object's address.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // Matches whole lines only, not substrings.
    bool contains(const QString& line) const { return lines().contains(line); }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
    LogSink m_previous;
};

} // namespace quenlith::test
