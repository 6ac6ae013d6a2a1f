#pragma once

#include <QString>

namespace tallyra {

// What went wrong under a write that no screen can fix by itself.
enum class StorageTrouble {
    full,       // no space left on the disk
    failing,    // the disk refused to read or write (disconnected, damaged, read-only)
    memory,     // the computer ran out of memory
    readOnly,   // the folder's disk is mounted read-only
    denied,     // the user may not write in the folder
    unwritable, // the folder takes no new files, for a cause the system did not tell
    idsExhausted, // a table's ids reached their end: the disk may have all the room it needs
    sizeLimit,    // the database file reached the size SQLite lets it have; its disk has room
    tempFull,     // no space left on the disk of SQLite's temporary folder; the data folder's has room
    filledWhileSaving, // the disk ran out while saving and has room again
};

// The Spanish sentence a user reads for it, whatever screen the write came from: what happened,
// where, and what to do. `folder` is where the data lives (empty: not named); `dataFolder` says
// whether it is Tallyra's own data folder or another the user chose (a backup folder).
// `tempFolder` is SQLite's temporary folder when it is on another disk (tempFull names it; so does
// filledWhileSaving, since either disk may have been the one).
QString storageTroubleText(StorageTrouble trouble, const QString& folder, bool dataFolder = true,
                           const QString& tempFolder = {});

// How those sentences name the folder: "la carpeta de datos de Tallyra (…)" or "la carpeta …".
QString storageFolderText(const QString& folder, bool dataFolder);

} // namespace tallyra
