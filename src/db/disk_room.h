#pragma once

#include "shared/domain/storage_trouble_text.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct sqlite3;

namespace tallyra::db {

// What a folder's disk has left for this user, and which disk it is.
struct FolderRoom {
    qint64 freeBytes = 0;
    QByteArray volume; // two folders on the same file system have the same
};

// How the room of a folder is read: the system's (QStorageInfo) unless replaced. Empty when the
// folder cannot be told.
using FolderRoomProbe = std::optional<FolderRoom> (*)(const QString& folder);
std::optional<FolderRoom> folderRoom(const QString& folder);
// Replaces the probe (null: the system's again) and returns the one it replaced. Tests use it to
// say that a disk is full, which SQLite's page limit alone does not make it.
FolderRoomProbe setFolderRoomProbe(FolderRoomProbe probe);

// The folder where SQLite writes its temporary files (large sorts, statement journals), found the
// way SQLite finds it; empty when there is none.
QString sqliteTempFolder();

// Why SQLite answered SQLITE_FULL on `db`, whose file is in `dataFolder`, when no table's ids are
// at their end. Run on the connection's own thread, right after the failure.
struct FullCause {
    StorageTrouble trouble = StorageTrouble::full;
    QString tempFolder; // SQLite's temporary folder, when it is on another disk
};
FullCause whyFull(sqlite3* db, const QString& dataFolder);

} // namespace tallyra::db
