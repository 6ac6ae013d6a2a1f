#include "db/disk_room.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QStorageInfo>

#include <atomic>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace tallyra::db {

namespace {

std::atomic<FolderRoomProbe> g_probe{nullptr};

// Less than this left is a full disk: a failed job's journal and new pages, freed again when it
// rolled back, can come to a few megabytes.
constexpr qint64 kRoomBytes = qint64(16) * 1024 * 1024;

std::optional<FolderRoom> systemRoom(const QString& folder)
{
    const QStorageInfo storage(folder);
    if (!storage.isValid() || !storage.isReady() || storage.bytesAvailable() < 0)
        return std::nullopt;
    return FolderRoom{storage.bytesAvailable(), QByteArray(storage.device() + '\n' + QFile::encodeName(storage.rootPath()))};
}

std::optional<qint64> pragmaNumber(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    std::optional<qint64> value;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

// Whether the file's own page limit, not its disk, is what stopped it: fewer pages left under the
// limit than the disk has room for.
bool atPageLimit(sqlite3* db, qint64 freeBytes)
{
    const std::optional<qint64> limit = pragmaNumber(db, "PRAGMA max_page_count");
    const std::optional<qint64> used = pragmaNumber(db, "PRAGMA page_count");
    const std::optional<qint64> pageSize = pragmaNumber(db, "PRAGMA page_size");
    if (!limit || !used || !pageSize || *pageSize <= 0)
        return false;
    return *limit - *used < freeBytes / *pageSize;
}

bool usableFolder(const char* path)
{
    struct stat info {};
    return path && *path && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode) && ::access(path, W_OK | X_OK) == 0;
}

} // namespace

std::optional<FolderRoom> folderRoom(const QString& folder)
{
    if (folder.isEmpty())
        return std::nullopt;
    const FolderRoomProbe probe = g_probe.load();
    return probe ? probe(folder) : systemRoom(folder);
}

FolderRoomProbe setFolderRoomProbe(FolderRoomProbe probe)
{
    return g_probe.exchange(probe);
}

QString sqliteTempFolder()
{
    // SQLite's own order on Unix: the folder set in the library, SQLITE_TMPDIR, TMPDIR, then fixed
    // places; the first that is a folder this user may write in.
    const char* const candidates[] = {sqlite3_temp_directory, ::getenv("SQLITE_TMPDIR"), ::getenv("TMPDIR"),
                                      "/var/tmp", "/usr/tmp", "/tmp", "."};
    for (const char* candidate : candidates) {
        if (usableFolder(candidate))
            return QDir(QFile::decodeName(candidate)).absolutePath();
    }
    return {};
}

FullCause whyFull(sqlite3* db, const QString& dataFolder)
{
    const std::optional<FolderRoom> data = folderRoom(dataFolder);
    // A disk that is full, or one that cannot be told, is told as full.
    if (!data || data->freeBytes < kRoomBytes)
        return {};
    if (db && atPageLimit(db, data->freeBytes))
        return {StorageTrouble::sizeLimit, {}};
    FullCause cause{StorageTrouble::filledWhileSaving, {}};
    const QString temp = sqliteTempFolder();
    const std::optional<FolderRoom> tempRoom = temp.isEmpty() ? std::nullopt : folderRoom(temp);
    if (tempRoom && tempRoom->volume != data->volume) {
        cause.tempFolder = temp;
        if (tempRoom->freeBytes < kRoomBytes)
            cause.trouble = StorageTrouble::tempFull;
    }
    return cause;
}

} // namespace tallyra::db
