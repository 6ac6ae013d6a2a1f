#pragma once

#include "shared/api_log/api_log_entry.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <exception>

namespace tallyra {

// A query that runs again whenever its table changes. It starts loading when created; after
// each run it holds the rows (or the failure) and emits changed().
class ApiLogWatch : public QObject {
    Q_OBJECT
public:
    explicit ApiLogWatch(QObject* parent = nullptr) : QObject(parent) {}

    // True until the first run ends.
    bool isLoading() const { return m_loading; }
    // The failure of the last run, or null.
    std::exception_ptr error() const { return m_error; }
    // Runs the query again now.
    virtual void refresh() = 0;

Q_SIGNALS:
    void changed();

protected:
    void finishWithError(std::exception_ptr error);
    void finish();

private:
    bool m_loading = true;
    std::exception_ptr m_error;
};

// Recorded calls, newest first.
class ApiLogEntriesWatch : public ApiLogWatch {
public:
    using ApiLogWatch::ApiLogWatch;
    const QList<ApiLogEntry>& entries() const { return m_entries; }

protected:
    void deliver(QList<ApiLogEntry> entries);

private:
    QList<ApiLogEntry> m_entries;
};

// Distinct source names, ascending.
class ApiLogSourcesWatch : public ApiLogWatch {
public:
    using ApiLogWatch::ApiLogWatch;
    const QStringList& sources() const { return m_sources; }

protected:
    void deliver(QStringList sources);

private:
    QStringList m_sources;
};

} // namespace tallyra
