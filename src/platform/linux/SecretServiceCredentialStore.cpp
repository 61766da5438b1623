#include "platform/linux/SecretServiceCredentialStore.h"

#include "core/Error.h"
#include "core/SerialExecutor.h"

#include <qt6keychain/keychain.h>

#include <glib.h>

#include <QtCore/QTimer>

#include <functional>
#include <future>
#include <memory>

namespace quenlith {

namespace {

// QtKeychain queues jobs on an object that lives on the thread that used it first, so every
// job is made on this one thread, which is never stopped.
SerialExecutor& keychainThread()
{
    static SerialExecutor* const executor = new SerialExecutor(QStringLiteral("Keychain"));
    return *executor;
}

struct Outcome {
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString;
    QByteArray data;
};

// The keyring library answers through the GLib main context that is the thread default when a
// call is made. Qt iterates one only when it runs on GLib, which the program turns off (the
// accessibility library must own GLib's default context), so this thread keeps its own and
// pumps it while a job is out.
GMainContext* keychainMainContext()
{
    static thread_local GMainContext* const context = [] {
        GMainContext* created = g_main_context_new();
        g_main_context_push_thread_default(created);
        return created;
    }();
    return context;
}

std::optional<Outcome> runJob(std::function<QKeychain::Job*()> makeJob, std::chrono::milliseconds timeout)
{
    SerialExecutor& thread = keychainThread();
    if (thread.isCurrentThread()) {
        return std::nullopt;
    }
    auto promise = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> future = promise->get_future();
    thread.post([makeJob = std::move(makeJob), promise] {
        GMainContext* context = keychainMainContext();
        QKeychain::Job* job = makeJob();
        auto* pump = new QTimer(job);
        pump->setInterval(5);
        QObject::connect(pump, &QTimer::timeout, [context] {
            while (g_main_context_iteration(context, FALSE)) {
            }
        });
        pump->start();
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        QObject::connect(job, &QKeychain::Job::finished, [promise](QKeychain::Job* finished) {
            Outcome outcome {finished->error(), finished->errorString(), {}};
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished)) {
                outcome.data = read->binaryData();
            }
            promise->set_value(std::move(outcome));
        });
        job->start();
    });
    if (future.wait_for(timeout) != std::future_status::ready) {
        return std::nullopt;
    }
    return future.get();
}

} // namespace

SecretServiceCredentialStore::SecretServiceCredentialStore(std::chrono::milliseconds timeout)
    : m_timeout(timeout)
{
}

std::optional<QByteArray> SecretServiceCredentialStore::read(const QString& service, const QString& account)
{
    const auto outcome = runJob([service, account] {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(account);
        return job;
    }, m_timeout);
    if (!outcome) {
        throw Error(QStringLiteral("The keyring did not answer in time."));
    }
    switch (outcome->error) {
    case QKeychain::NoError: return outcome->data;
    case QKeychain::EntryNotFound: return std::nullopt;
    default: throw Error(QStringLiteral("The keyring could not be read: %1").arg(outcome->errorString));
    }
}

bool SecretServiceCredentialStore::write(const QString& service, const QString& account, const QByteArray& data)
{
    const auto outcome = runJob([service, account, data] {
        auto* job = new QKeychain::WritePasswordJob(service);
        job->setKey(account);
        job->setBinaryData(data);
        return job;
    }, m_timeout);
    return outcome && outcome->error == QKeychain::NoError;
}

bool SecretServiceCredentialStore::remove(const QString& service, const QString& account)
{
    const auto outcome = runJob([service, account] {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(account);
        return job;
    }, m_timeout);
    return outcome && (outcome->error == QKeychain::NoError || outcome->error == QKeychain::EntryNotFound);
}

} // namespace quenlith
