#include "db/sqlite/storage_failure.h"

#include "shared/domain/own_user_text.h"
#include "shared/domain/storage_trouble_text.h"

#include <sqlite3.h>

#include <cerrno>

namespace tallyra::db {

bool isStorageFailureCode(int resultCode)
{
    const int primary = resultCode & 0xff;
    // CANTOPEN in a statement, or a folder the user may no longer write in: the journal could not
    // be created beside the database, so the folder takes no writes at all.
    return primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_NOMEM || primary == SQLITE_CANTOPEN
        || resultCode == SQLITE_READONLY_DIRECTORY;
}

namespace {

StorageTrouble cannotOpenTrouble(int systemError)
{
    switch (systemError) {
    case EROFS:
        return StorageTrouble::readOnly;
    case EACCES:
    case EPERM:
        return StorageTrouble::denied;
    case ENOSPC:
    case EDQUOT:
        return StorageTrouble::full;
    default:
        return StorageTrouble::unwritable;
    }
}

} // namespace

bool StorageFailureException::isDiskFull() const
{
    return (resultCode() & 0xff) == SQLITE_FULL && m_exhaustedCounter.isEmpty() && m_fullTrouble == StorageTrouble::full;
}

QString StorageFailureException::userText() const
{
    switch (resultCode() & 0xff) {
    case SQLITE_FULL:
        return storageTroubleText(m_exhaustedCounter.isEmpty() ? m_fullTrouble : StorageTrouble::idsExhausted,
                                  m_folder, m_dataFolder, m_tempFolder);
    case SQLITE_IOERR: return storageTroubleText(StorageTrouble::failing, m_folder, m_dataFolder);
    case SQLITE_NOMEM: return storageTroubleText(StorageTrouble::memory, m_folder, m_dataFolder);
    case SQLITE_CANTOPEN:
        return storageTroubleText(cannotOpenTrouble(m_systemError), m_folder, m_dataFolder);
    case SQLITE_READONLY:
        if (extendedResultCode() == SQLITE_READONLY_DIRECTORY)
            return storageTroubleText(StorageTrouble::denied, m_folder, m_dataFolder);
        return {};
    default: return {};
    }
}

void rethrowIfTransactionAborted(const std::exception_ptr& error)
{
    if (!error)
        return;
    try {
        std::rethrow_exception(error);
    } catch (const TransactionAbortedException&) {
        throw;
    } catch (...) {
        // One row's own failure: the caller records it with that row and goes on.
        return;
    }
}

namespace current_job {

namespace {
thread_local bool t_inTransaction = false;
thread_local std::exception_ptr t_lost;
} // namespace

void setInTransaction(bool inside)
{
    t_inTransaction = inside;
}

bool inTransaction()
{
    return t_inTransaction;
}

std::exception_ptr lostTransaction()
{
    return t_lost;
}

void setLostTransaction(std::exception_ptr error)
{
    t_lost = std::move(error);
}

void clearLostTransaction()
{
    t_lost = nullptr;
}

} // namespace current_job

namespace {

QString storageText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StorageFailureException& failure) {
        return failure.userText();
    } catch (...) {
        return {};
    }
}

// Every screen tells a full disk the same way, whatever it wrote.
[[maybe_unused]] const bool g_storageTextRead = (addOwnUserTextReader(&storageText), true);

} // namespace

} // namespace tallyra::db
