/*
 * Runs one QtKeychain job for each read, write or remove and turns its outcome into a value or a
 * SecureStoreException. The coroutine builds the job, lets runJob start it and wait for its
 * finished signal, and only then looks at its error. JobPtr keeps the job alive across that wait
 * and until its error and text have been read.
 */
#include "platform/keychain_secure_store.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

#include <memory>

namespace tallyra {

namespace {

// A finished job may still be inside its own finished() emission when the awaiting
// coroutine resumes, so it is released later, never deleted on the spot.
struct LaterDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};
template <typename J>
using JobPtr = std::unique_ptr<J, LaterDeleter>;

template <typename J>
JobPtr<J> makeJob(const QString& service, const QString& key)
{
    JobPtr<J> job(new J(service));
    // A job deletes itself after finishing by default; here JobPtr owns it, and both would delete
    // it.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

QCoro::Task<void> runJob(QKeychain::Job* job)
{
    // Listening begins before start(), so a job that finishes at once is not missed.
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
}

[[noreturn]] void fail(const QKeychain::Job& job, const QString& action)
{
    throw SecureStoreException(action + QStringLiteral(" \"") + job.key() + QStringLiteral("\": ")
                               + job.errorString());
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    auto run = runJob(job.get());
    co_await std::move(run);
    // A missing entry is an ordinary answer; other errors throw, so a caller can tell "nothing
    // stored" from "could not ask".
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        fail(*job, QStringLiteral("read"));
    co_return std::optional<QString>(job->textData());
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    auto run = runJob(job.get());
    co_await std::move(run);
    if (job->error() != QKeychain::NoError)
        fail(*job, QStringLiteral("write"));
}

QCoro::Task<void> KeychainSecureStore::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    auto run = runJob(job.get());
    co_await std::move(run);
    // Removing a key that is not there counts as done, so a removal can be repeated.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        fail(*job, QStringLiteral("remove"));
}

} // namespace tallyra
