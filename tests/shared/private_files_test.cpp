#include "platform/private_files.h"

#include "support/file_modes.h"
#include "support/fstat_hook.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace tallyra {
namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The program's files in its data folder are its own: a link planted where one is created, to a
// file or to nothing, is refused and never followed; the target keeps its content and its mode.
TEST(PrivateFilesTest, ALinkWhereAFileIsCreatedIsRefusedAndNotFollowed)
{
    const test::ScopedUmask mask;
    QTemporaryDir dir;
    const QString victim = dir.filePath(QStringLiteral("ajeno.txt"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("de otro");
    }
    ASSERT_EQ(test::fileMode(victim), 0644);
    for (const QString& target : {victim, dir.filePath(QStringLiteral("no-existe"))}) {
        SCOPED_TRACE(target.toStdString());
        const QString planted = dir.filePath(QStringLiteral("running.marker"));
        ASSERT_TRUE(QFile::link(target, planted));
        QString error;
        EXPECT_FALSE(createPrivateFile(planted, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("enlace simbólico"))) << error.toStdString();
        EXPECT_EQ(QFileInfo(planted).symLinkTarget(), target);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("no-existe"))));
        EXPECT_EQ(openOwnFileForWriting(planted, true), -1);
        ASSERT_TRUE(QFile::remove(planted));
    }
    EXPECT_EQ(contentOf(victim), QByteArray("de otro"));
    EXPECT_EQ(test::fileMode(victim), 0644);

    // A file of its own is created private, and an existing one is kept as it is.
    const QString own = dir.filePath(QStringLiteral("propio"));
    EXPECT_TRUE(createPrivateFile(own));
    EXPECT_EQ(test::fileMode(own), 0600);
    {
        QFile file(own);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("guardado");
    }
    EXPECT_TRUE(createPrivateFile(own));
    EXPECT_EQ(contentOf(own), QByteArray("guardado"));
}

// The data folder's own folders: a link at one of their names, to a folder elsewhere or to
// nothing, is replaced by a folder of the program's (0700); the folder elsewhere keeps its files
// and its mode. A file of the user's at such a name is refused, and kept.
TEST(PrivateFilesTest, ALinkAtAFolderOfTheDataFolderIsReplacedNotFollowed)
{
    const test::ScopedUmask mask;
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("tallyra"));
    const QString elsewhere = dir.filePath(QStringLiteral("otra"));
    ASSERT_TRUE(QDir().mkpath(elsewhere + QStringLiteral("/auto")));
    {
        QFile file(elsewhere + QStringLiteral("/auto/auto_20250101-000000.db"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("copia del usuario");
    }
    ASSERT_EQ(test::fileMode(elsewhere), 0755);
    const struct {
        const char* name;
        const char* linkAt;
        QString target;
    } cases[] = {
        {"the first folder a link to a folder", "backups", elsewhere},
        {"the inner folder a link to a folder", "backups/auto", elsewhere + QStringLiteral("/auto")},
        {"a link to nothing", "backups", dir.filePath(QStringLiteral("no-existe"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(data).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QDir(data).filePath(QFileInfo(QString::fromLatin1(c.linkAt)).path())));
        const QString planted = QDir(data).filePath(QString::fromLatin1(c.linkAt));
        ASSERT_TRUE(QFile::link(c.target, planted));
        QString error;
        QStringList replaced;
        ASSERT_TRUE(makeOwnFolder(data, QStringLiteral("backups/auto"), &error, &replaced)) << error.toStdString();
        EXPECT_EQ(replaced, QStringList{planted + QStringLiteral(" -> ") + c.target});
        for (const char* folder : {"backups", "backups/auto"}) {
            const QFileInfo made(QDir(data).filePath(QString::fromLatin1(folder)));
            EXPECT_TRUE(made.isDir() && !made.isSymLink()) << folder;
            EXPECT_EQ(test::fileMode(made.filePath()), 0700) << folder;
        }
        EXPECT_EQ(QDir(elsewhere + QStringLiteral("/auto")).entryList(QDir::Files),
                  QStringList{QStringLiteral("auto_20250101-000000.db")});
        EXPECT_EQ(test::fileMode(elsewhere), 0755);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("no-existe"))));
    }

    const QString file = QDir(data).filePath(QStringLiteral("logs"));
    {
        QFile planted(file);
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.write("notas");
    }
    QString error;
    EXPECT_FALSE(makeOwnFolder(data, QStringLiteral("logs"), &error));
    EXPECT_EQ(error, QStringLiteral("\"%1\" no es una carpeta.").arg(file));
    EXPECT_EQ(contentOf(file), QByteArray("notas"));

    // Nor does restricting a path to its owner follow a link there.
    const QString link = QDir(data).filePath(QStringLiteral("enlace"));
    ASSERT_TRUE(QFile::link(elsewhere, link));
    restrictToOwner(link);
    EXPECT_EQ(test::fileMode(elsewhere), 0755);
}

} // namespace
} // namespace tallyra

namespace tallyra {
namespace {

enum class Standing { nothing, file, folder, fifo, zeroDevice, linkToFile, large };

// What a read of the program's own file makes of whatever stands at its name: a file within its
// size is read; a folder, a FIFO no one writes to, a link (to a device or to a file) or a larger
// file is set aside, at once and without reading it; nothing is nothing.
TEST(PrivateFilesTest, AnOwnFileIsReadOnlyWhenItIsAFileWithinItsSizeAndAnythingElseIsSetAside)
{
    const struct {
        const char* name;
        Standing standing;
        OwnFileRead::Outcome outcome;
    } cases[] = {
        {"nothing", Standing::nothing, OwnFileRead::Outcome::missing},
        {"a file", Standing::file, OwnFileRead::Outcome::read},
        {"a folder", Standing::folder, OwnFileRead::Outcome::setAside},
        {"a FIFO", Standing::fifo, OwnFileRead::Outcome::setAside},
        {"a link to /dev/zero", Standing::zeroDevice, OwnFileRead::Outcome::setAside},
        {"a link to a file", Standing::linkToFile, OwnFileRead::Outcome::setAside},
        {"a file over its size", Standing::large, OwnFileRead::Outcome::setAside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        const QString other = dir.filePath(QStringLiteral("otro.json"));
        {
            QFile file(other);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("{}");
        }
        switch (c.standing) {
        case Standing::nothing:
            break;
        case Standing::file:
            ASSERT_TRUE(QFile::copy(other, path));
            break;
        case Standing::folder:
            ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/dentro")));
            break;
        case Standing::fifo:
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            break;
        case Standing::zeroDevice:
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
            break;
        case Standing::linkToFile:
            ASSERT_TRUE(QFile::link(other, path));
            break;
        case Standing::large: {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(1025, '{'));
            break;
        }
        }
        const OwnFileRead read = readOwnFile(path, 1024);
        EXPECT_EQ(read.outcome, c.outcome) << read.note.toStdString();
        EXPECT_EQ(read.bytes, c.outcome == OwnFileRead::Outcome::read ? QByteArray("{}") : QByteArray());
        const QString aside = path + QStringLiteral(".rejected");
        const bool setAside = c.outcome == OwnFileRead::Outcome::setAside;
        EXPECT_EQ(QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(), setAside);
        if (setAside) {
            EXPECT_FALSE(QFileInfo::exists(path) || QFileInfo(path).isSymLink());
            EXPECT_TRUE(read.note.contains(aside)) << read.note.toStdString();
        }
        // What a link led to is left as it was.
        EXPECT_EQ(contentOf(other), QByteArray("{}"));
    }
}

// A write takes the name whole, through a file of its own beside it: what stood there (a folder, a
// FIFO, a link) is replaced or set aside, never written through, and a link's target keeps its
// content.
TEST(PrivateFilesTest, AnOwnFileIsWrittenBesideItsNameAndRenamedOverWhatStoodThere)
{
    for (const Standing standing : {Standing::nothing, Standing::file, Standing::folder, Standing::fifo,
                                    Standing::linkToFile}) {
        SCOPED_TRACE(int(standing));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("telemetry_queue.json"));
        const QString other = dir.filePath(QStringLiteral("otro.json"));
        {
            QFile file(other);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("ajeno");
        }
        if (standing == Standing::file) {
            ASSERT_TRUE(QFile::copy(other, path));
        } else if (standing == Standing::folder) {
            ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/dentro")));
        } else if (standing == Standing::fifo) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (standing == Standing::linkToFile) {
            ASSERT_TRUE(QFile::link(other, path));
        }
        QString error;
        QString setAsideNote;
        ASSERT_TRUE(writeOwnFile(path, "nuevo", &error, &setAsideNote)) << error.toStdString();
        EXPECT_EQ(contentOf(path), QByteArray("nuevo"));
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_EQ(test::fileMode(path), 0600);
        EXPECT_EQ(contentOf(other), QByteArray("ajeno"));
        EXPECT_EQ(setAsideNote.isEmpty(), standing != Standing::folder);
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".part")));
    }
}

// A folder set aside takes the place of an earlier "<name>.rejected" that is a file or a link (the
// link goes, its target stays); an earlier folder of that name is kept and the folder goes beside it.
TEST(PrivateFilesTest, WhatIsSetAsideReplacesAnEarlierRejectedFileOrLinkAndKeepsAFolder)
{
    enum class Earlier { file, link, folder };
    for (const Earlier earlier : {Earlier::file, Earlier::link, Earlier::folder}) {
        SCOPED_TRACE(int(earlier));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tallyra.lock"));
        const QString aside = path + QStringLiteral(".rejected");
        const QString other = dir.filePath(QStringLiteral("otro"));
        {
            QFile file(other);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("ajeno");
        }
        if (earlier == Earlier::file)
            ASSERT_TRUE(QFile::copy(other, aside));
        else if (earlier == Earlier::link)
            ASSERT_TRUE(QFile::link(other, aside));
        else
            ASSERT_TRUE(QDir().mkpath(aside + QStringLiteral("/antes")));
        ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/dentro")));

        QString error;
        const QString note = setAsideUnlessOwnFile(path, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path));
        const QString movedTo = earlier == Earlier::folder ? aside + QStringLiteral("-%1").arg(::getpid()) : aside;
        EXPECT_TRUE(QFileInfo::exists(movedTo + QStringLiteral("/dentro")));
        EXPECT_TRUE(note.contains(movedTo)) << note.toStdString();
        EXPECT_EQ(QFileInfo::exists(aside + QStringLiteral("/antes")), earlier == Earlier::folder);
        EXPECT_EQ(contentOf(other), QByteArray("ajeno"));
    }
}

// When what stands at the name cannot even be looked at, the read fails and leaves it where it is:
// nothing is known that would make it something to set aside.
TEST(PrivateFilesTest, AFileThatCannotBeLookedAtIsAFailedReadAndStaysInPlace)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }
    test::fstat_hook::failNext = true;
    const OwnFileRead read = readOwnFile(path, 1024);
    test::fstat_hook::failNext = false;
    EXPECT_EQ(read.outcome, OwnFileRead::Outcome::failed);
    EXPECT_TRUE(read.note.contains(path)) << read.note.toStdString();
    EXPECT_TRUE(read.bytes.isEmpty());
    EXPECT_EQ(contentOf(path), QByteArray("{}"));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".rejected")));
}

} // namespace
} // namespace tallyra
