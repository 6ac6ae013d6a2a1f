#include "app/data_folder_lock.h"
#include "design_system/theme/theme.h"
#include "support/file_modes.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace tallyra;

TEST(DataFolderLockTest, OneHolderAtATimeAndTheFolderIsFreeOnceReleased)
{
    const test::ScopedUmask desktopMask;
    test::TempHome home;
    std::unique_ptr<DataFolderLock> held = DataFolderLock::claim(home.productDir());
    ASSERT_NE(held, nullptr);
    // Made for the lock, the user's alone whatever the mask.
    EXPECT_EQ(test::fileMode(home.productDir()), 0700);

    EXPECT_EQ(DataFolderLock::claim(home.productDir()), nullptr);
    held.reset();
    EXPECT_NE(DataFolderLock::claim(home.productDir()), nullptr);
}

// Whatever is removed or replaced inside the data folder while a program holds it (each file
// removed, or a folder or another file put at its name), a second program is kept out, and the
// first one's release leaves what now stands there as it is.
TEST(DataFolderLockTest, EntriesReplacedInsideTheFolderNeverLetASecondHolderIn)
{
    enum class Replacement { removed, folder, otherFile };
    const std::pair<Replacement, const char*> cases[] = {{Replacement::removed, "removed"},
                                                         {Replacement::folder, "a folder at its name"},
                                                         {Replacement::otherFile, "another file at its name"}};
    for (const auto& [replacement, what] : cases) {
        SCOPED_TRACE(what);
        test::TempHome home;
        std::unique_ptr<DataFolderLock> held = DataFolderLock::claim(home.productDir());
        ASSERT_NE(held, nullptr);
        // What a running program keeps there, beside whatever the lock made.
        for (const char* folder : {"runtime", "logs"})
            ASSERT_TRUE(QDir(home.productDir()).mkpath(QLatin1String(folder)));
        for (const char* name : {"runtime/running.marker", "logs/app.log"}) {
            QFile file(QDir(home.productDir()).filePath(QLatin1String(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        QStringList files;
        QDirIterator found(home.productDir(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (found.hasNext())
            files << found.next();
        for (const QString& path : files) {
            ASSERT_TRUE(QFile::remove(path)) << path.toStdString();
            if (replacement == Replacement::folder) {
                ASSERT_TRUE(QDir().mkdir(path));
            } else if (replacement == Replacement::otherFile) {
                QFile other(path);
                ASSERT_TRUE(other.open(QIODevice::WriteOnly));
                other.write("ajeno");
            }
        }

        EXPECT_EQ(DataFolderLock::claim(home.productDir()), nullptr);
        held.reset();
        for (const QString& path : files) {
            const QFileInfo standing(path);
            EXPECT_EQ(standing.exists(), replacement != Replacement::removed) << path.toStdString();
            EXPECT_EQ(standing.isDir(), replacement == Replacement::folder) << path.toStdString();
        }
        EXPECT_NE(DataFolderLock::claim(home.productDir()), nullptr);
    }
}

TEST(DataFolderLockTest, TheRefusalIsASpanishMessageTheUserCloses)
{
    QString shownTitle;
    QString shownText;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shownTitle = box->windowTitle();
        shownText = box->text();
        // Drawn in the design system's look, not the platform's grey default.
        EXPECT_EQ(box->palette().color(QPalette::Window), Theme::current().scheme().surface);
        EXPECT_FALSE(box->iconPixmap().isNull());
        EXPECT_EQ(box->button(QMessageBox::Ok)->text(), QStringLiteral("Aceptar"));
        EXPECT_EQ(box->button(QMessageBox::Ok)->property("brivantVariant").toString(), QStringLiteral("filled"));
        box->button(QMessageBox::Ok)->click();
    });
    DataFolderLock::showAlreadyRunning();
    EXPECT_EQ(shownTitle, QStringLiteral("Tallyra ya está abierto"));
    EXPECT_EQ(shownText, DataFolderLock::alreadyRunningMessage());
    EXPECT_TRUE(shownText.startsWith(QStringLiteral("Tallyra ya está abierto en esta computadora")));
}

// Where no lock can be held (a file stands where the data folder goes), no program may open the
// folder: a second one would not be stopped. The refusal says so in Spanish with the folder.
TEST(DataFolderLockTest, AFolderThatCannotHoldTheLockKeepsEveryProgramOut)
{
    test::TempHome home;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(home.productDir()).path()));
    QFile blocker(home.productDir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QString unavailable;
    EXPECT_EQ(DataFolderLock::claim(home.productDir(), &unavailable), nullptr);
    EXPECT_FALSE(unavailable.isEmpty());

    QString shownTitle;
    QString shownText;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shownTitle = box->windowTitle();
        shownText = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    DataFolderLock::showCannotLock(home.productDir());
    EXPECT_EQ(shownTitle, QStringLiteral("Tallyra no se puede abrir"));
    EXPECT_EQ(shownText,
              QStringLiteral("Tallyra no pudo reservar su carpeta de datos (%1). Sin esa reserva otra ventana podría "
                             "abrir la misma base de datos, así que esta no se abre. Revisá que la carpeta exista y "
                             "que tengas permiso para escribir en ella.")
                  .arg(home.productDir()));
}
