#pragma once

#include "db/database_open_failure.h"

#include <QObject>

#include <optional>

namespace tallyra {

class TallyraDatabase;

// The start-up probe: "SELECT 1", which opens (and creates or upgrades) the database.
// Runs once; only a retry from the error page runs it again, on the same database object.
class DatabaseInit : public QObject {
    Q_OBJECT
public:
    enum class State { idle, running, succeeded, failed };

    explicit DatabaseInit(TallyraDatabase& database, QObject* parent = nullptr);

    State state() const { return m_state; }
    const std::optional<DatabaseOpenFailure>& failure() const { return m_failure; }

    // Starts the probe unless it already ran (or runs).
    void start();
    // Discards the result and runs the probe again.
    void retry();

Q_SIGNALS:
    void succeeded();
    void failed(const tallyra::DatabaseOpenFailure& failure);

private:
    void run();

    TallyraDatabase& m_database;
    State m_state = State::idle;
    std::optional<DatabaseOpenFailure> m_failure;
};

} // namespace tallyra
