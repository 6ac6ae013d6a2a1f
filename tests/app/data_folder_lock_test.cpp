#include "app/data_folder_lock.h"
#include "design_system/theme/theme.h"
#include "support/file_modes.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSysInfo>
#include <QTimer>

using namespace tallyra;

namespace {

QString lockText(const QString& productDir)
{
    QFile file(DataFolderLock::lockPath(productDir));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A lock file as a program that ended left it: a process id with that process's program name and
// this host, so the process looks like the holder; nothing holds the lock.
void leaveLockNaming(const QString& productDir, qint64 pid, const QString& program)
{
    ASSERT_TRUE(QDir().mkpath(productDir + QStringLiteral("/runtime")));
    QFile file(DataFolderLock::lockPath(productDir));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::number(pid) + '\n' + program.toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n');
}

} // namespace

TEST(DataFolderLockTest, OneHolderAtATimeAndTheFolderIsFreeOnceReleased)
{
    const test::ScopedUmask desktopMask;
    test::TempHome home;
    std::unique_ptr<DataFolderLock> held = DataFolderLock::claim(home.productDir());
    ASSERT_NE(held, nullptr);
    const QString lockFile = DataFolderLock::lockPath(home.productDir());
    EXPECT_TRUE(QFileInfo::exists(lockFile));
    // The user's alone, whatever the mask.
    EXPECT_EQ(test::fileMode(home.productDir() + QStringLiteral("/runtime")), 0700);
    EXPECT_EQ(test::fileMode(lockFile), 0600);
    EXPECT_EQ(lockText(home.productDir()), QStringLiteral("pid=%1\n").arg(QCoreApplication::applicationPid()));

    EXPECT_EQ(DataFolderLock::claim(home.productDir()), nullptr);
    held.reset();
    EXPECT_FALSE(QFileInfo::exists(lockFile));
    EXPECT_NE(DataFolderLock::claim(home.productDir()), nullptr);
}

// A process id proves nothing: in a fresh process namespace a restarted program gets the id of
// the one that was killed, and any id may by now belong to some other live process. A lock
// nobody holds is taken over, whichever process its file names.
TEST(DataFolderLockTest, ALockLeftBehindIsTakenOverWhateverProcessItNames)
{
    QProcess unrelated;
    unrelated.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(unrelated.waitForStarted(10000));

    const struct {
        const char* holder;
        qint64 pid;
        QString program;
    } cases[] = {
        {"this very process", QCoreApplication::applicationPid(),
         QFileInfo(QCoreApplication::applicationFilePath()).fileName()},
        {"a live process that is not a holder", unrelated.processId(), QStringLiteral("sleep")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder);
        test::TempHome home;
        leaveLockNaming(home.productDir(), c.pid, c.program);
        std::unique_ptr<DataFolderLock> held = DataFolderLock::claim(home.productDir());
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(lockText(home.productDir()), QStringLiteral("pid=%1\n").arg(QCoreApplication::applicationPid()));
        // Taken over, it keeps the next claim out like any other.
        EXPECT_EQ(DataFolderLock::claim(home.productDir()), nullptr);
    }
    unrelated.kill();
    unrelated.waitForFinished(10000);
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

// Where no lock can be held (a file stands where its folder goes), no program may open the folder:
// a second one would not be stopped. The refusal says so in Spanish with the folder.
TEST(DataFolderLockTest, AFolderThatCannotHoldTheLockKeepsEveryProgramOut)
{
    test::TempHome home;
    ASSERT_TRUE(QDir().mkpath(home.productDir()));
    QFile blocker(home.productDir() + QStringLiteral("/runtime"));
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
