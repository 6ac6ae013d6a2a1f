/*
 * Ends a run of a watch: the rows or the failure are stored first and changed() is emitted last,
 * so its receivers read the finished state.
 */
#include "shared/api_log/api_log_watch.h"

namespace tallyra {

void ApiLogWatch::finishWithError(std::exception_ptr error)
{
    m_loading = false;
    // The rows of the last good run stay in place.
    m_error = std::move(error);
    Q_EMIT changed();
}

void ApiLogWatch::finish()
{
    m_loading = false;
    m_error = nullptr;
    Q_EMIT changed();
}

void ApiLogEntriesWatch::deliver(QList<ApiLogEntry> entries)
{
    m_entries = std::move(entries);
    finish();
}

void ApiLogSourcesWatch::deliver(QStringList sources)
{
    m_sources = std::move(sources);
    finish();
}

} // namespace tallyra
