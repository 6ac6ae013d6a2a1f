#include "schema/tallyra_database.h"

#include "client/schema/client_sort_keys.h"
#include "db/change_rules.h"
#include "schema/program_schema.h"
#include "schema/schema_migrator.h"

namespace tallyra {

TallyraDatabase::TallyraDatabase(db::DatabaseWorker::Opener opener, QObject* parent)
    : db::DatabaseConnection(
          [this, opener = std::move(opener)](db::SqliteConnection& connection) {
              opener(connection);
              bool upgraded = false;
              auto progress = [this, &upgraded](int from, int to, int step) {
                  upgraded = true;
                  reportUpgrade(UpgradeProgress{from, to, step});
              };
              try {
                  SchemaMigrator(connection, nullptr, progress).run();
              } catch (...) {
                  if (upgraded)
                      reportUpgrade(UpgradeProgress{});
                  throw;
              }
              if (upgraded)
                  reportUpgrade(UpgradeProgress{});
              keepClientSortKeys(connection);
          },
          parent)
{
    setChangeRules(&widenTableChanges);
    // Restores are checked against what this program makes, before they are staged and again
    // when they are put in place.
    db::setProgramSchema(&programSchema);
}

TallyraDatabase::~TallyraDatabase() = default;

TallyraDatabase::UpgradeProgress TallyraDatabase::upgradeProgress() const
{
    const std::lock_guard lock(m_progressMutex);
    return m_progress;
}

void TallyraDatabase::reportUpgrade(UpgradeProgress progress)
{
    {
        const std::lock_guard lock(m_progressMutex);
        m_progress = progress;
    }
    // From the worker: the signal is delivered on the UI thread.
    QMetaObject::invokeMethod(this, [this, progress] { Q_EMIT upgradeProgressChanged(progress); }, Qt::QueuedConnection);
}

} // namespace tallyra
