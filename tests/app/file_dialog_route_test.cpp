// A file dialog whose page goes away while it is open: the window navigates from inside the
// dialog's own event loop (a timer, a prompt), the page and the dialog it parents are deleted
// there, and the page's coroutine ends quietly instead of freeing the dialog a second time.
#include "routed_window.h"
#include "app/providers.h"
#include "app/router/router.h"
#include "app/router/router_frame.h"
#include "app/shell/app_shell.h"
#include "platform/ui/file_picker.h"
#include "settings/presentation/backup_panel.h"
#include "support/temp_home.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace tallyra;
using test::waitUntil;

// The test body never holds the dialog: a timer finds it, navigates from within its loop, and the
// waits below see the result through guarded pointers.
TEST(FileDialogRouteTest, LeavingTheBackupsPageWhileTheRestoreDialogIsOpenClosesItWithoutACrash)
{
    test::RoutedWindow routed;
    Router& router = routed.router;
    QWidget& window = routed.window;

    router.go(QStringLiteral("/settings/backup"));
    BackupPanel* panel = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (panel = window.findChild<BackupPanel*>()) != nullptr; }));
    // `panel` dangles once the page is deleted. The QPointer turns null at that moment, which is
    // what the wait below looks for.
    QPointer<BackupPanel> guardedPanel = panel;

    // Inside the dialog's loop: once it shows, the window goes to the clients list.
    QPointer<QFileDialog> seen;
    bool navigated = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // The timer keeps ticking every 20 ms, and one navigation is enough.
        if (navigated)
            return;
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            seen = dialog;
            // Set before the navigation, so a tick delivered while it runs returns at the guard
            // above.
            navigated = true;
            router.go(QStringLiteral("/clients"));
        }
    });
    watcher.start(20);
    // Queued, so the click happens inside the wait below, with the watcher already running when
    // the dialog's loop takes over.
    QTimer::singleShot(0, panel->restoreButton(), &QPushButton::click);

    ASSERT_TRUE(waitUntil([&] { return navigated; })) << "the restore file dialog never opened";
    // `seen` was filled in the same tick that set `navigated`, so a null here means the dialog was
    // destroyed, not that it was never found.
    ASSERT_TRUE(waitUntil([&] { return !guardedPanel && !seen; }))
        << "the backups page or its dialog outlived the navigation";
    watcher.stop();
    // A modal widget left behind would keep the clients list from taking input.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(window.findChild<BackupPanel*>(), nullptr);
    EXPECT_EQ(router.location(), QStringLiteral("/clients"));
}

// The restore dialog as the window opens it: a folder reads "Carpeta", sizes and dates are written
// the Argentine way, whatever the system's locale.
TEST(FileDialogRouteTest, TheFileDialogWritesKindsSizesAndDatesInSpanish)
{
    test::RoutedWindow routed;
    test::TempHome& home = routed.home;
    Router& router = routed.router;
    QWidget& window = routed.window;
    const QString folder = QDir(home.root()).filePath(QStringLiteral("elegir"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/copias")));
    // The date in the name is a day later than the modification time set below, so the date column
    // cannot pass by echoing the name. The length also puts the column width to the test.
    const QString longName = QStringLiteral("base_tallyra_2025-12-16_0930.sqlite");
    QFile file(folder + QLatin1Char('/') + longName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 557773 / 1024 is 544.70, which the size column must write as "544,7 KB".
    ASSERT_TRUE(file.write(QByteArray(557773, 'x')) == 557773);
    file.close();
    const QDateTime stamp(QDate(2025, 12, 15), QTime(9, 30));
    // Reopened because setFileTime needs an open file, and only after the content was written, as
    // a later write would move the time again. ReadWrite keeps the content, where WriteOnly would
    // truncate it.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    file.close();

    router.go(QStringLiteral("/settings/backup"));
    BackupPanel* panel = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (panel = window.findChild<BackupPanel*>()) != nullptr; }));

    // Read from inside the dialog's own loop, then closed.
    QStringList fileRow;
    QStringList folderRow;
    bool done = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || done)
            return;
        // The first tick only changes the folder. The model fills in its own time, so reading is
        // left to a later tick.
        if (dialog->directory().absolutePath() != folder) {
            dialog->setDirectory(folder);
            return;
        }
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        QAbstractItemModel* model = view ? view->model() : nullptr;
        const QModelIndex parent = view ? view->rootIndex() : QModelIndex();
        // Both the file and the subfolder must be listed, otherwise one of the two rows would stay
        // empty.
        if (!model || model->rowCount(parent) < 2)
            return;
        // Rows are told apart by name, so the sort order does not matter. The columns read are
        // name, size, kind and date.
        for (int row = 0; row < model->rowCount(parent); ++row) {
            QStringList texts;
            for (int column = 0; column < 4; ++column)
                texts << model->index(row, column, parent).data().toString();
            (texts.first() == QStringLiteral("copias") ? folderRow : fileRow) = texts;
        }
        // Every title and every text shows whole in its column.
        QApplication::processEvents();
        // Cells and header may use different fonts, so each is measured with its own.
        const QFontMetrics cells = view->fontMetrics();
        const QFontMetrics titles = view->header()->fontMetrics();
        for (int column = 0; column < 4; ++column) {
            const QString title = model->headerData(column, Qt::Horizontal).toString();
            EXPECT_GE(view->header()->sectionSize(column), titles.horizontalAdvance(title)) << title.toStdString();
            for (int row = 0; row < model->rowCount(parent); ++row) {
                const QModelIndex index = model->index(row, column, parent);
                // Only the name column draws an icon, which takes room from the text.
                const int icon = column == 0 ? view->iconSize().width() : 0;
                EXPECT_GE(view->visualRect(index).width(), cells.horizontalAdvance(index.data().toString()) + icon)
                    << index.data().toString().toStdString();
            }
        }
        done = true;
        // Rejected, so the dialog ends with no file chosen.
        dialog->reject();
    });
    watcher.start(20);
    QTimer::singleShot(0, panel->restoreButton(), &QPushButton::click);
    // `done` is set while the dialog is still open, so the wait also asks that it be gone before
    // the locals the timer uses go out of scope.
    ASSERT_TRUE(waitUntil([&] { return done && !QApplication::activeModalWidget(); }))
        << "the restore file dialog never showed the folder";
    watcher.stop();
    // value() gives an empty string for a missing column, so a row that was never read fails the
    // comparison instead of going out of bounds.
    EXPECT_EQ(fileRow.value(0), longName);
    EXPECT_EQ(fileRow.value(1), QStringLiteral("544,7 KB"));
    EXPECT_EQ(fileRow.value(3), QStringLiteral("15/12/2025 09:30"));
    EXPECT_EQ(folderRow.value(2), QStringLiteral("Carpeta"));
}

// The cases sit on the unit limits: 1023 is still written in bytes, 1024 turns into "1,0 KB" and
// 1024 * 1024 into "1,0 MB". The qint64 in the last case keeps 3 * 1024^3 = 3221225472 from
// overflowing an int.
TEST(FileDialogRouteTest, FileSizesReadWithTheDecimalComma)
{
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 bytes"}, {1023, "1023 bytes"}, {1024, "1,0 KB"}, {557773, "544,7 KB"}, {1048576, "1,0 MB"},
        {qint64(3) * 1024 * 1024 * 1024, "3,0 GB"}};
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(fileSizeText(bytes), QString::fromUtf8(text)) << bytes;
}
