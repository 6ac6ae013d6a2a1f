#include "platform/private_files.h"

#include "support/file_modes.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace tallyra
