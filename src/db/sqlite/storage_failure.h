#pragma once

#include "db/sqlite/sql_value.h"
#include "shared/domain/storage_trouble_text.h"

#include <exception>

namespace tallyra::db {

// A statement that failed because the storage did: the disk is full or failing (I/O), its folder
// takes no new files (a journal cannot be created there), or memory ran out. It names the folder of the file to the user (userText); the text form, which reaches
// logs and error reports, does not.
class StorageFailureException : public SqliteException {
public:
    using SqliteException::SqliteException;

    // The folder whose disk failed, and whether it is Tallyra's data folder (or one the user
    // chose, such as a backup folder).
    const QString& folder() const { return m_folder; }
    bool isDataFolder() const { return m_dataFolder; }
    // The cause of a SQLITE_FULL below was found for the folder it had: another folder starts again
    // from a full disk, unless told otherwise.
    void setFolder(QString folder, bool dataFolder = true)
    {
        m_folder = std::move(folder);
        m_dataFolder = dataFolder;
        m_fullTrouble = StorageTrouble::full;
        m_tempFolder.clear();
    }

    // The system's errno behind the failure, as SQLite last saw it (0: unknown). It tells a
    // read-only disk from a missing permission when a file cannot be created.
    int systemError() const { return m_systemError; }
    void setSystemError(int code) { m_systemError = code; }

    // The table whose ids reached their end, when that and not the disk made SQLite answer
    // SQLITE_FULL; empty otherwise.
    const QString& exhaustedCounter() const { return m_exhaustedCounter; }
    void setExhaustedCounter(QString table) { m_exhaustedCounter = std::move(table); }
    // What a SQLITE_FULL that no table's ids explain came from, as the disks told right after it:
    // the folder's disk (StorageTrouble::full, also when it could not be told), the file's own size
    // limit, SQLite's temporary folder (`tempFolder`: on another disk) or a disk that has room again.
    void setFullCause(StorageTrouble trouble, QString tempFolder = {})
    {
        m_fullTrouble = trouble;
        m_tempFolder = std::move(tempFolder);
    }
    // Whether the disk of folder() took no more: SQLITE_FULL, no table's ids at their end, and
    // nothing that says the disk had room.
    bool isDiskFull() const;

    // What the user reads on any screen: what happened, where, and what to do.
    QString userText() const;

private:
    QString m_folder;
    bool m_dataFolder = true;
    int m_systemError = 0;
    QString m_exhaustedCounter;
    StorageTrouble m_fullTrouble = StorageTrouble::full;
    QString m_tempFolder;
};

// SQLite ended the open transaction by itself, or the storage failed inside it and it was rolled
// back: every write of the job is gone. The job fails whole: every later statement of it, through
// any of its handles, fails with this same error, and nothing of it commits. A catch that records
// one row's failure and goes on rethrows this one (rethrowIfTransactionAborted).
class TransactionAbortedException : public StorageFailureException {
public:
    using StorageFailureException::StorageFailureException;
    QString typeName() const override { return QStringLiteral("TransactionAbortedException"); }
};

// Whether SQLite's result code is a failure of the storage (full, I/O, a file that cannot be
// created, memory).
bool isStorageFailureCode(int resultCode);

// Rethrows `error` when it ended the job's transaction: a catch that records one row's failure and
// goes on calls this first, so the job fails whole with the one error.
void rethrowIfTransactionAborted(const std::exception_ptr& error);

// The job that runs on the database worker thread, as the connection sees it. The worker runs one
// job at a time on its own thread, so this is the worker's current job.
namespace current_job {

// Set by the worker around each job that runs inside an open transaction (a commit or rollback
// clears it for itself). While set, a failure that ends the transaction throws
// TransactionAbortedException, and so does every later statement until the transaction ends.
void setInTransaction(bool inside);
bool inTransaction();
// The error that ended the current transaction, or null; cleared when its owner lets go.
std::exception_ptr lostTransaction();
void setLostTransaction(std::exception_ptr error);
void clearLostTransaction();

} // namespace current_job

} // namespace tallyra::db
