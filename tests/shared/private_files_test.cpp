#include "platform/private_files.h"

#include "support/file_modes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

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
