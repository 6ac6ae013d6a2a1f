#include "db/database.h"

#include "db/change_rules.h"

namespace tallyra {

TallyraDatabase::TallyraDatabase(db::DatabaseWorker::Opener opener, QObject* parent)
    : db::DatabaseConnection(std::move(opener), parent)
{
    setChangeRules(&widenTableChanges);
}

TallyraDatabase::~TallyraDatabase() = default;

} // namespace tallyra
