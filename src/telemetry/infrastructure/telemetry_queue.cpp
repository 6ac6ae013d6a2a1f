#include "telemetry/infrastructure/telemetry_queue.h"

#include "platform/private_files.h"
#include "platform/product_paths.h"
#include "platform/work_pool.h"
#include "core/error.h"
#include "shared/logging/logger.h"
#include "telemetry/infrastructure/async_mutex.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QHash>

#include <mutex>

namespace tallyra {

// What all TelemetryQueue objects over one file share.
struct TelemetryQueue::FileState {
    AsyncMutex mutex;
    bool draining = false;
};

namespace {

using Json = nlohmann::ordered_json;
using Payloads = QList<DatabaseErrorPayload>;

// Its capacity of reports, each with its stack trace, stays far below this.
constexpr qint64 kQueueFileCap = 16 * 1000 * 1000;

std::shared_ptr<TelemetryQueue::FileState> fileStateFor(const QString& filePath)
{
    static std::mutex registryMutex;
    static QHash<QString, std::weak_ptr<TelemetryQueue::FileState>> registry;
    const QString key = QFileInfo(filePath).absoluteFilePath();
    std::lock_guard lock(registryMutex);
    std::shared_ptr<TelemetryQueue::FileState> state = registry.value(key).lock();
    if (!state) {
        state = std::make_shared<TelemetryQueue::FileState>();
        registry.insert(key, state);
    }
    return state;
}

void setAside(const QString& filePath, const QString& asidePath, const QString& cause)
{
    const Logger log = Logger::get(QStringLiteral("tallyra.telemetry.queue"));
    QFile::remove(asidePath);
    if (QFile::rename(filePath, asidePath)) {
        log.warning(QStringLiteral("The error report queue could not be read (%1); moved it to %2").arg(cause, asidePath));
    } else if (QFile::remove(filePath)) {
        log.warning(QStringLiteral("The error report queue could not be read (%1) nor moved aside; deleted %2")
                        .arg(cause, filePath));
    } else {
        log.warning(QStringLiteral("The error report queue could not be read (%1), moved aside or deleted: %2")
                        .arg(cause, filePath));
    }
}

// The queued reports. A file that cannot be read as a whole (unreadable, bad JSON, one bad item) is
// moved aside, so the reporters carry on with an empty queue and the reports can still be looked at.
Payloads readQueueFile(const QString& filePath, const QString& asidePath)
{
    // Read on the work pool, which the program's exit waits for: a FIFO or a device at the queue's
    // name must neither hold the read nor fill the memory.
    const OwnFileRead file = readOwnFile(filePath, kQueueFileCap);
    switch (file.outcome) {
    case OwnFileRead::Outcome::missing:
        return {};
    case OwnFileRead::Outcome::setAside:
        Logger::get(QStringLiteral("tallyra.telemetry.queue"))
            .warning(QStringLiteral("The error report queue was no file of the program's: ") + file.note);
        return {};
    case OwnFileRead::Outcome::failed:
        // Out of the way before the queue is written anew or emptied: the reports it may hold are kept.
        setAside(filePath, asidePath, file.note);
        return {};
    case OwnFileRead::Outcome::read:
        break;
    }
    try {
        const QByteArray& bytes = file.bytes;
        if (bytes.trimmed().isEmpty())
            return {};
        const Json json = Json::parse(bytes.toStdString());
        if (!json.is_object())
            throw TelemetryQueueError(QStringLiteral("The queue is not a JSON object"));
        const auto items = json.find("items");
        if (items == json.end() || items->is_null())
            return {};
        if (!items->is_array())
            throw TelemetryQueueError(QStringLiteral("The queue items are not a list"));
        Payloads payloads;
        for (const Json& item : *items)
            payloads.append(DatabaseErrorPayload::fromJson(item));
        return payloads;
    } catch (...) {
        setAside(filePath, asidePath, exceptionText(std::current_exception()));
        return {};
    }
}

// Written whole to a temporary file that then replaces the queue, so a crash never leaves
// half a file. An empty queue deletes the file.
std::optional<QString> writeQueueFile(const QString& filePath, const Payloads& payloads)
{
    try {
        if (payloads.isEmpty()) {
            if (QFile::exists(filePath) && !QFile::remove(filePath))
                return QStringLiteral("Cannot delete %1").arg(filePath);
            return std::nullopt;
        }
        if (!makePrivateFolder(QFileInfo(filePath).absolutePath()))
            return QStringLiteral("Cannot create the folder of %1").arg(filePath);
        Json items = Json::array();
        for (const DatabaseErrorPayload& payload : payloads)
            items.push_back(payload.toJson());
        Json json = Json::object();
        json["version"] = 1;
        json["items"] = std::move(items);
        const std::string text = json.dump(-1, ' ', false, Json::error_handler_t::replace);

        // The reports hold failure details of the studio's data: the user's eyes only (0600).
        QString error;
        QString setAsideNote;
        const bool written =
            writeOwnFile(filePath, QByteArray(text.data(), qsizetype(text.size())), &error, &setAsideNote);
        if (!setAsideNote.isEmpty())
            Logger::get(QStringLiteral("tallyra.telemetry.queue"))
                .warning(QStringLiteral("The error report queue was no file of the program's: ") + setAsideNote);
        if (!written)
            return error;
        return std::nullopt;
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
}

void dropOldest(Payloads& payloads, int capacity)
{
    if (payloads.size() > capacity)
        payloads.remove(0, payloads.size() - capacity);
}

struct DrainingFlag {
    explicit DrainingFlag(std::shared_ptr<TelemetryQueue::FileState> state) : m_state(std::move(state))
    {
        m_state->draining = true;
    }
    ~DrainingFlag() { m_state->draining = false; }
    DrainingFlag(const DrainingFlag&) = delete;
    DrainingFlag& operator=(const DrainingFlag&) = delete;

private:
    std::shared_ptr<TelemetryQueue::FileState> m_state;
};

} // namespace

TelemetryQueue::TelemetryQueue(QString filePath, int capacity)
    : m_filePath(std::move(filePath))
    , m_capacity(std::max(1, capacity))
    , m_state(fileStateFor(m_filePath))
{
}

TelemetryQueue::~TelemetryQueue() = default;

QString TelemetryQueue::defaultFilePath(const ProductPaths& paths)
{
    return QDir(paths.productDir()).filePath(QStringLiteral("telemetry_queue.json"));
}

QString TelemetryQueue::setAsidePath() const
{
    return m_filePath + QStringLiteral(".corrupt");
}

QCoro::Task<void> TelemetryQueue::enqueue(DatabaseErrorPayload payload)
{
    // Locals only past the first suspension: the queue object may go while this runs.
    const QString filePath = m_filePath;
    const QString asidePath = setAsidePath();
    const int capacity = m_capacity;
    const std::shared_ptr<FileState> state = m_state;

    const AsyncMutex::Guard guard = co_await state->mutex.lock();
    std::function<std::optional<QString>()> job = [filePath, asidePath, capacity, payload] {
        Payloads payloads = readQueueFile(filePath, asidePath);
        payloads.append(payload);
        dropOldest(payloads, capacity);
        return writeQueueFile(filePath, payloads);
    };
    QFuture<std::optional<QString>> written = runOnWorkPool(std::move(job));
    const std::optional<QString> error = co_await written;
    if (error)
        throw TelemetryQueueError(*error);
}

QCoro::Task<void> TelemetryQueue::drain(ReportHandler handler)
{
    const QString filePath = m_filePath;
    const QString asidePath = setAsidePath();
    const int capacity = m_capacity;
    const std::shared_ptr<FileState> state = m_state;

    if (state->draining)
        co_return;
    const DrainingFlag drainingFlag(state);

    Payloads queued;
    {
        const AsyncMutex::Guard guard = co_await state->mutex.lock();
        std::function<Payloads()> job = [filePath, asidePath] { return readQueueFile(filePath, asidePath); };
        QFuture<Payloads> read = runOnWorkPool(std::move(job));
        queued = co_await read;
    }

    // Sending does not hold the file: reports made meanwhile are queued as usual.
    Payloads handled;
    for (const DatabaseErrorPayload& payload : queued) {
        bool done = false;
        try {
            done = co_await handler(payload);
        } catch (...) {
            done = false;
        }
        if (done)
            handled.append(payload);
    }

    const AsyncMutex::Guard guard = co_await state->mutex.lock();
    std::function<bool()> job = [filePath, asidePath, capacity, handled] {
        Payloads payloads = readQueueFile(filePath, asidePath);
        const qsizetype before = payloads.size();
        for (const DatabaseErrorPayload& payload : handled) {
            const qsizetype index = payloads.indexOf(payload);
            if (index >= 0)
                payloads.remove(index);
        }
        dropOldest(payloads, capacity);
        // An empty queue goes (a blank file included); an unchanged one is left as it is.
        if (!payloads.isEmpty() && payloads.size() == before)
            return true;
        return !writeQueueFile(filePath, payloads).has_value();
    };
    QFuture<bool> written = runOnWorkPool(std::move(job));
    co_await written;
}

} // namespace tallyra
