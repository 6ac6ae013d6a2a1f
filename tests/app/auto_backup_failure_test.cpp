// The automatic backup at start-up that cannot write its copy: the window says that no copy was
// made, why, and in which folder. Each disk runs in a process of its own: a full disk is a small
// memory file system mounted over the folder, a read-only disk a read-only bind mount, both in a
// private mount namespace (root and unshare); a folder without permission is one the owner's
// write bit was taken from, tried as a user who is not root.
#include "routed_window.h"
#include "app/shell/app_shell.h"
#include "design_system/feedback/feedback_dialog.h"
#include "settings/backup/application/backup_service.h"
#include "settings/settings_module.h"
#include "schema/tallyra_database.h"
#include "support/child_environment.h"
#include "support/run_task.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

using namespace tallyra;

namespace {

const char* const kCaseVariable = "TALLYRA_AUTO_BACKUP_DISK";

bool run(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(60000);
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Makes the folder refuse the copy the way `disk` says; false with the reason when it cannot here.
bool refuseWrites(const QString& disk, const QString& folder, QString* why)
{
    if (disk == QLatin1String("full")) {
        // Room for the empty file a copy starts with, not for the copy.
        return run(QStringLiteral("mount"),
                   {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                    QStringLiteral("size=16k,mode=0700"), QStringLiteral("tmpfs"), folder},
                   why);
    }
    if (disk == QLatin1String("readonly")) {
        return run(QStringLiteral("mount"), {QStringLiteral("--bind"), folder, folder}, why)
            && run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), folder}, why);
    }
    return ::chmod(QFile::encodeName(folder).constData(), 0500) == 0;
}

QString shownError(QWidget& window, QString* title)
{
    for (FeedbackDialog* dialog : window.findChildren<FeedbackDialog*>()) {
        if (!dialog->isVisible())
            continue;
        *title = dialog->findChild<QLabel*>(QStringLiteral("feedbackDialogTitle"))->text();
        return dialog->findChild<QLabel*>(QStringLiteral("feedbackDialogMessage"))->text();
    }
    return {};
}

// Inside the process of one disk: the window as the program composes it, over a folder of
// automatic backups that refuses the copy.
void tellsWhyNoCopyWasMade(const QString& disk)
{
    test::RoutedWindow routed;
    BackupService& backups = routed.providers.settings().backupService();
    const QString folder = backups.autoBackupDir();
    ASSERT_TRUE(QDir().mkpath(folder));
    QString why;
    if (!refuseWrites(disk, folder, &why)) {
        std::printf("cannot set up the %s disk here: %s\n", qUtf8Printable(disk), qUtf8Printable(why));
        return;
    }
    QString title;
    QString message;
    ASSERT_TRUE(test::waitUntil([&] { return !(message = shownError(routed.window, &title)).isEmpty(); }, 30000))
        << "the window never said that the automatic backup failed";
    EXPECT_EQ(title, QStringLiteral("Copia de seguridad automática"));
    const QString shown = QDir::toNativeSeparators(folder);
    const QString expected = disk == QLatin1String("full")
        ? QStringLiteral("no queda espacio libre en el disco de la carpeta %1. Liberá espacio en ese disco "
                         "(vaciá la papelera, borrá o mové archivos que no uses).")
              .arg(shown)
        : disk == QLatin1String("readonly")
        ? QStringLiteral("la carpeta %1 está en una unidad de solo lectura. Revisá que la unidad permita escribir.")
              .arg(shown)
        : QStringLiteral("no tenés permiso para escribir en la carpeta %1. Revisá los permisos de esa carpeta.")
              .arg(shown);
    EXPECT_EQ(message,
              QStringLiteral("No se hizo la copia de seguridad automática: ") + expected
                  + QStringLiteral(" Tus datos no cambiaron; la copia se vuelve a intentar la próxima vez "
                                   "que abras Tallyra."));
    // Nothing under a backup name, and nothing recorded: the next start tries again.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(folder).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
    const db::QueryResult last = test::runTask(
        routed.providers.database().select(QStringLiteral("SELECT last_auto_backup_at FROM app_preferences")));
    EXPECT_EQ(last.scalar(), db::SqlValue(std::monostate{}));
    std::printf("told: %s\n", qUtf8Printable(message));
}

// Runs this test again in a process of its own for `disk`, through `wrapper` (unshare, setpriv).
void inItsOwnProcess(const QString& disk, const QStringList& wrapper)
{
    QProcess child;
    QProcessEnvironment environment = test::childEnvironment();
    environment.insert(QString::fromLatin1(kCaseVariable), disk);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString test = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    QStringList arguments = wrapper.mid(1);
    arguments << QCoreApplication::applicationFilePath()
              << QStringLiteral("--gtest_filter=AutoBackupFailureTest.") + test;
    child.start(wrapper.first(), arguments);
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    if (output.contains(QStringLiteral("cannot set up the")) || output.contains(QStringLiteral("unshare: "))
        || output.contains(QStringLiteral("setpriv: ")))
        GTEST_SKIP() << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("told: No se hizo la copia de seguridad automática")))
        << output.toStdString();
}

bool hasProgram(const char* name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

} // namespace

TEST(AutoBackupFailureTest, AFullDiskIsToldWithTheFolder)
{
    if (!qEnvironmentVariableIsEmpty(kCaseVariable))
        return tellsWhyNoCopyWasMade(qEnvironmentVariable(kCaseVariable));
    if (::geteuid() != 0 || !hasProgram("unshare"))
        GTEST_SKIP() << "a private mount needs root and unshare";
    inItsOwnProcess(QStringLiteral("full"), {QStringLiteral("unshare"), QStringLiteral("-m")});
}

TEST(AutoBackupFailureTest, AReadOnlyDiskIsToldWithTheFolder)
{
    if (!qEnvironmentVariableIsEmpty(kCaseVariable))
        return tellsWhyNoCopyWasMade(qEnvironmentVariable(kCaseVariable));
    if (::geteuid() != 0 || !hasProgram("unshare"))
        GTEST_SKIP() << "a private mount needs root and unshare";
    inItsOwnProcess(QStringLiteral("readonly"), {QStringLiteral("unshare"), QStringLiteral("-m")});
}

TEST(AutoBackupFailureTest, AFolderWithoutPermissionIsToldWithTheFolder)
{
    if (!qEnvironmentVariableIsEmpty(kCaseVariable))
        return tellsWhyNoCopyWasMade(qEnvironmentVariable(kCaseVariable));
    // Root writes wherever it likes: the folder's permission is tried as another user.
    if (::geteuid() != 0)
        return inItsOwnProcess(QStringLiteral("permission"), {QStringLiteral("env")});
    if (!hasProgram("setpriv"))
        GTEST_SKIP() << "no setpriv to try it as another user";
    inItsOwnProcess(QStringLiteral("permission"),
                    {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                     QStringLiteral("--clear-groups")});
}
