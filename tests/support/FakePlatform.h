/*
 * Test doubles for the platform interfaces, whose answers tests set through public fields
 * beforehand. Several also count or log their calls for later checks. The permission probes grant
 * on request only when their grant flag is set and record the calling thread through CallThreads;
 * the autostart entry, credential store and clock guard their state with a mutex.
 */
#pragma once

// Fakes of the operating-system layers in src/platform, for tests of the services above them.
// The probes may be called from any thread, so their state is atomic or locked.

#include "core/Clock.h"
#include "core/Error.h"
#include "platform/AccessibilityAccess.h"
#include "platform/AutostartEntry.h"
#include "platform/CredentialStore.h"
#include "platform/FileAgeSource.h"
#include "platform/FileRevealer.h"
#include "platform/IdleMonitor.h"
#include "platform/MicrophoneAccess.h"
#include "platform/ScreenCaptureAccess.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quenlith::test {

// Remembers the threads a fake was called on.
class CallThreads {
public:
    void record()
    {
        std::lock_guard lock(m_mutex);
        m_threads.insert(QThread::currentThread());
    }
    // True only when at least one call was recorded and none ran on `thread`: calls only on a
    // worker give true, while no calls, or any call on `thread`, give false.
    bool onlyOffThread(QThread* thread) const
    {
        std::lock_guard lock(m_mutex);
        return !m_threads.isEmpty() && !m_threads.contains(thread);
    }

private:
    mutable std::mutex m_mutex;
    QSet<QThread*> m_threads;
};

class FakeScreenCaptureAccess final : public ScreenCaptureAccess {
public:
    bool preflight() override
    {
        threads.record();
        ++preflightCalls;
        return granted;
    }
    // Grants only when grantOnRequest is set; otherwise returns the current state unchanged, so a
    // denial persists across requests.
    bool request() override
    {
        threads.record();
        ++requestCalls;
        if (grantOnRequest) {
            granted = true;
        }
        return granted;
    }

    std::atomic<bool> granted {false};
    std::atomic<bool> grantOnRequest {false};
    std::atomic<int> preflightCalls {0};
    std::atomic<int> requestCalls {0};
    CallThreads threads;
};

class FakeMicrophoneAccess final : public MicrophoneAccess {
public:
    bool isAuthorized() override
    {
        threads.record();
        ++statusCalls;
        return authorized;
    }
    // Same rule as the screen-capture fake: authorized turns true only with grantOnRequest and
    // then stays true.
    bool requestAccess() override
    {
        threads.record();
        ++requestCalls;
        if (grantOnRequest) {
            authorized = true;
        }
        return authorized;
    }

    std::atomic<bool> authorized {false};
    std::atomic<bool> grantOnRequest {false};
    std::atomic<int> statusCalls {0};
    std::atomic<int> requestCalls {0};
    CallThreads threads;
};

class FakeAccessibilityAccess final : public AccessibilityAccess {
public:
    bool isTrusted() override
    {
        threads.record();
        ++statusCalls;
        return trusted;
    }
    bool promptForTrust() override
    {
        threads.record();
        ++promptCalls;
        if (grantOnPrompt) {
            trusted = true;
        }
        return trusted;
    }

    std::atomic<bool> trusted {false};
    std::atomic<bool> grantOnPrompt {false};
    std::atomic<int> statusCalls {0};
    std::atomic<int> promptCalls {0};
    CallThreads threads;
};

class FakeIdleMonitor final : public IdleMonitor {
public:
    double idleSeconds() override { return seconds; }
    std::atomic<double> seconds {0};
};

class FakeAutostartEntry final : public AutostartEntry {
public:
    bool isEnabled() override
    {
        std::lock_guard lock(mutex);
        calls.append(QStringLiteral("status"));
        return enabled;
    }
    // The call is logged before the failure check, so a failing register or unregister still
    // appears in the log while enabled keeps its old value.
    void setEnabled(bool value) override
    {
        std::lock_guard lock(mutex);
        calls.append(value ? QStringLiteral("register") : QStringLiteral("unregister"));
        if (failure) {
            throw Error(*failure);
        }
        enabled = value;
    }
    // Returns a copy taken under the lock, so the test can read it while other threads keep
    // calling.
    QStringList callLog()
    {
        std::lock_guard lock(mutex);
        return calls;
    }

    std::mutex mutex;
    bool enabled = false;
    std::optional<QString> failure;
    QStringList calls;
};

class FakeFileRevealer final : public FileRevealer {
public:
    // Records each call in order, keeping the root folder paired with its file path.
    void selectFile(const QString& filePath, const QString& rootFolder) override
    {
        selected.emplace_back(filePath, rootFolder);
    }
    void openFolder(const QString& folderPath) override { opened.append(folderPath); }

    std::vector<std::pair<QString, QString>> selected;
    QStringList opened;
};

// Dates by file name; a name in `failing` throws, a name with no date has none.
class FakeFileAgeSource final : public FileAgeSource {
public:
    // Only the last path segment is looked up: "/a/b/c.txt" becomes "c.txt". The failing set is
    // checked first, so a name that is both failing and dated throws.
    std::optional<QDateTime> ageDate(const QString& path) const override
    {
        const QString name = path.section(u'/', -1);
        if (failing.contains(name)) {
            throw Error(QStringLiteral("cannot read the date of ") + name);
        }
        const auto it = dates.find(name);
        return it == dates.end() ? std::nullopt : std::optional<QDateTime>(it.value());
    }

    QHash<QString, QDateTime> dates;
    QSet<QString> failing;
};

class FakeCredentialStore final : public CredentialStore {
public:
    std::optional<QByteArray> read(const QString& service, const QString& account) override
    {
        std::lock_guard lock(mutex);
        // Only reads fail when unavailable; write and remove still succeed and always return true.
        if (unavailable) {
            throw Error(QStringLiteral("no keyring"));
        }
        const auto it = items.find({service, account});
        return it == items.end() ? std::nullopt : std::optional<QByteArray>(it->second);
    }
    bool write(const QString& service, const QString& account, const QByteArray& data) override
    {
        std::lock_guard lock(mutex);
        ++writes;
        // Entries are keyed by the (service, account) pair; writing again overwrites the entry and
        // still counts in writes.
        items[{service, account}] = data;
        return true;
    }
    bool remove(const QString& service, const QString& account) override
    {
        std::lock_guard lock(mutex);
        // Erasing a missing pair changes nothing and still reports success.
        items.erase({service, account});
        return true;
    }

    std::mutex mutex;
    std::map<std::pair<QString, QString>, QByteArray> items;
    bool unavailable = false;
    int writes = 0;
};

// A clock that stands still until moved.
class FakeClock final : public Clock {
public:
    // Time moves only through set(); now() returns the same value between calls.
    explicit FakeClock(QDateTime start) : m_now(std::move(start)) { }
    QDateTime now() const override
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    void set(const QDateTime& now)
    {
        std::lock_guard lock(m_mutex);
        m_now = now;
    }

private:
    mutable std::mutex m_mutex;
    QDateTime m_now;
};

} // namespace quenlith::test
