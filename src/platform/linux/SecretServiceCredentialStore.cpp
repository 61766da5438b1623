#include "platform/linux/SecretServiceCredentialStore.h"

#include "core/Error.h"
#include "core/SerialExecutor.h"

#include <qt6keychain/keychain.h>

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

std::optional<Outcome> runJob(std::function<QKeychain::Job*()> makeJob, std::chrono::milliseconds timeout)
{
    SerialExecutor& thread = keychainThread();
    if (thread.isCurrentThread()) {
        return std::nullopt;
    }
    auto promise = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> future = promise->get_future();
    thread.post([makeJob = std::move(makeJob), promise] {
        QKeychain::Job* job = makeJob();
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
