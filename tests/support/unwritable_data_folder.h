#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cerrno>

namespace tallyra::test {

// A data folder that stops taking new files while the program runs, as SQLite meets it: the
// database file stays open and readable, but the rollback journal a write needs cannot be created
// beside it. A folder the user lost the right to write in gives SQLITE_READONLY_DIRECTORY (EACCES);
// a disk gone read-only, or a folder that went away, gives SQLITE_CANTOPEN with the system's
// cause. While it lives it is SQLite's default file system, so it must exist before the database
// opens; refuse() starts the trouble, allow() ends it.
class UnwritableDataFolder {
public:
    UnwritableDataFolder()
    {
        s_base = sqlite3_vfs_find(nullptr);
        s_vfs = *s_base;
        s_vfs.zName = "tallyra-unwritable-folder";
        s_vfs.pNext = nullptr;
        s_vfs.xOpen = &open;
        sqlite3_vfs_register(&s_vfs, 1);
    }
    ~UnwritableDataFolder()
    {
        allow();
        // Connections opened meanwhile keep using the wrapper, which stays valid and passes through.
        sqlite3_vfs_register(s_base, 1);
        sqlite3_vfs_unregister(&s_vfs);
    }
    UnwritableDataFolder(const UnwritableDataFolder&) = delete;
    UnwritableDataFolder& operator=(const UnwritableDataFolder&) = delete;

    // From now on no new file can be created; `systemError` is the system's cause (EACCES, EROFS,
    // ENOENT).
    static void refuse(int systemError) { s_refused.store(systemError); }
    static void allow() { s_refused.store(0); }

private:
    static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
    {
        const int refused = s_refused.load();
        // Only the files SQLite puts beside the database; temporary ones go to the system's folder.
        const int beside = SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL | SQLITE_OPEN_SUPER_JOURNAL;
        if (refused != 0 && (flags & beside) != 0) {
            // What the system's own file layer answers for such a folder.
            errno = refused;
            return refused == EACCES ? SQLITE_READONLY_DIRECTORY : SQLITE_CANTOPEN;
        }
        return s_base->xOpen(s_base, name, file, flags, outFlags);
    }

    static inline sqlite3_vfs* s_base = nullptr;
    static inline sqlite3_vfs s_vfs{};
    static inline std::atomic<int> s_refused{0};
};

} // namespace tallyra::test
