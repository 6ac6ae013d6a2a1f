/*
 * Both parts compare the announced set of tables with their own: a TableWatch starts a single-shot
 * timer and calls back when it ends, while dropOnChange invalidates the future with no window
 * between.
 */
#include "db/sqlite/table_watch.h"

#include "db/sqlite/executor.h"
#include "shared/application/cached_future.h"

#include <QTimer>

namespace tallyra::db {

TableWatch::TableWatch(DatabaseConnection& database, QSet<QString> tables, std::function<void()> onChange,
                       QObject* parent, std::chrono::milliseconds window)
    : QObject(parent), m_tables(std::move(tables)), m_onChange(std::move(onChange)), m_window(new QTimer(this))
{
    m_window->setSingleShot(true);
    m_window->setInterval(window);
    // The timer is a child of the watch and the watch is the connection's context, so no call
    // comes after its destruction.
    connect(m_window, &QTimer::timeout, this, [this] {
        if (m_onChange)
            m_onChange();
    });
    connect(&database, &DatabaseConnection::tablesChanged, this, [this](const QSet<QString>& changed) {
        if (!changed.intersects(m_tables))
            return;
        // A running window already covers this commit: the call at its end reads after it.
        if (!m_window->isActive())
            m_window->start();
    });
}

void dropOnChange(DatabaseConnection& database, QSet<QString> tables, CachedFutureBase& kept)
{
    // With `kept` as the context object the connection ends when it is destroyed, which keeps the
    // captured reference valid.
    QObject::connect(&database, &DatabaseConnection::tablesChanged, &kept,
                     [tables = std::move(tables), &kept](const QSet<QString>& changed) {
                         if (changed.intersects(tables))
                             kept.invalidate();
                     });
}

} // namespace tallyra::db
