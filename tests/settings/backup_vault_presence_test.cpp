/*
 * Runs one detector, built around a live database file, over a table of paths and checks its
 * verdict on whether another file holds a vault. The candidates are made first, in separate
 * temporary homes, and cover a vault row, a vault table with no row, a schema without the table
 * and paths that give no verdict. Around each inspection the file's bytes are compared, so a
 * verdict reached by changing the file fails.
 */
#include "backup_test_support.h"

#include "settings/backup/infrastructure/sqlite_vault_presence_detector.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::fileBytes;
using tallyra::test::makeDatabaseFile;
using tallyra::test::runTask;
using tallyra::test::TempHome;
using tallyra::test::writeFileBytes;

TEST(BackupVaultPresenceTest, TellsWhetherAnotherFileHoldsAVault)
{
    TempHome live;
    TempHome withVault;
    TempHome emptyVault;
    TempHome legacy;
    const QString liveFile = makeDatabaseFile(live, QStringLiteral("live"), true);
    const QString vaultFile = makeDatabaseFile(withVault, QStringLiteral("v"), true);
    const QString resetFile = makeDatabaseFile(emptyVault, QStringLiteral("r"));

    // A database from before the vault existed.
    const QString legacyFile = legacy.root() + QStringLiteral("/legacy.db");
    {
        // The inner scope destroys the connection before the detector opens the file.
        db::SqliteConnection connection;
        connection.open(legacyFile);
        connection.executeScript(QStringLiteral("CREATE TABLE clients (id INTEGER PRIMARY KEY)"));
    }
    const QString textFile = legacy.root() + QStringLiteral("/notes.db");
    // 200 bytes are more than SQLite's 100-byte header, so the file is turned down for its content
    // and not for being short.
    ASSERT_TRUE(writeFileBytes(textFile, QByteArray(200, 'x')));

    // A link to a file with a vault: a chosen file is never read through a link.
    const QString link = legacy.root() + QStringLiteral("/enlace.db");
    ASSERT_TRUE(QFile::link(vaultFile, link));

    SqliteVaultPresenceDetector detector(liveFile);
    struct Case {
        const char* label;
        QString path;
        VaultPresence expected;
    };
    // The last two rows name the same file: the exact live path gives unknown, the spelling with a
    // doubled slash gives present.
    const Case cases[] = {
        {"vault row", vaultFile, VaultPresence::present},
        {"table without row", resetFile, VaultPresence::absent},
        {"no vault table", legacyFile, VaultPresence::absent},
        {"not a database", textFile, VaultPresence::unknown},
        {"missing file", legacy.root() + QStringLiteral("/missing.db"), VaultPresence::unknown},
        {"a link to a file with a vault", link, VaultPresence::unknown},
        {"the live file, which holds a vault", liveFile, VaultPresence::unknown},
        {"the live file by another spelling", QString(liveFile).replace(QStringLiteral("/tallyra/"),
                                                                        QStringLiteral("//tallyra/")),
         VaultPresence::present},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QByteArray before = fileBytes(c.path);
        EXPECT_EQ(runTask(detector.inspectFile(c.path)), c.expected);
        EXPECT_EQ(fileBytes(c.path), before); // read-only
        // Empty bytes stand for a path with no file, so the missing case fails if inspecting it
        // creates one, as SQLite's default open mode would.
        EXPECT_EQ(QFileInfo::exists(c.path), !before.isEmpty());
    }
    EXPECT_EQ(vaultPresenceText(VaultPresence::absent), QStringLiteral("VaultPresence.absent"));
}
