#include "app/data_folder_lock.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLockFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace tallyra;

TEST(DataFolderLockTest, OneHolderAtATimeAndTheFolderIsFreeOnceReleased)
{
    test::TempHome home;
    std::unique_ptr<QLockFile> held = DataFolderLock::claim(home.productDir());
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(QFileInfo::exists(DataFolderLock::lockPath(home.productDir())));
    EXPECT_EQ(DataFolderLock::claim(home.productDir()), nullptr);
    held.reset();
    EXPECT_NE(DataFolderLock::claim(home.productDir()), nullptr);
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
        box->button(QMessageBox::Ok)->click();
    });
    DataFolderLock::showAlreadyRunning();
    EXPECT_EQ(shownTitle, QStringLiteral("Tallyra ya está abierto"));
    EXPECT_EQ(shownText, DataFolderLock::alreadyRunningMessage());
    EXPECT_TRUE(shownText.startsWith(QStringLiteral("Tallyra ya está abierto en esta computadora")));
}
