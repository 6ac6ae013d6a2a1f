#pragma once

#include "db/database_open_failure.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace tallyra {

class TallyraDatabase;

// The start-up probe: "SELECT 1", which opens (and creates or upgrades) the database.
// Runs once; only a retry from the error page runs it again, on the same database object.
class DatabaseInit : public QObject {
    Q_OBJECT
public:
    enum class State { idle, running, succeeded, failed };

    // The statement that opens the database; any exception it throws is the probe's failure.
    using Probe = std::function<QCoro::Task<void>()>;

    explicit DatabaseInit(TallyraDatabase& database, QObject* parent = nullptr);
    explicit DatabaseInit(Probe probe, QObject* parent = nullptr);

    // "SELECT 1" on the database, awaiting its rows.
    static Probe selectOne(TallyraDatabase& database);

    State state() const { return m_state; }
    const std::optional<DatabaseOpenFailure>& failure() const { return m_failure; }

    // Starts the probe unless it already ran (or runs).
    void start();
    // Discards the result and runs the probe again.
    void retry();
    // Whether the database opened: starts the probe when idle and waits for its answer.
    QCoro::Task<bool> opened();

Q_SIGNALS:
    void succeeded();
    void failed(const tallyra::DatabaseOpenFailure& failure);
    // After either of the two above.
    void settled();

private:
    void run();

    Probe m_probe;
    State m_state = State::idle;
    std::optional<DatabaseOpenFailure> m_failure;
};

} // namespace tallyra
