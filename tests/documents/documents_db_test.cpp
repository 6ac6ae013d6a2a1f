/*
 * Runs the parts of the documents module that read or write the database against a real one on
 * disk in a temporary home. It covers the lookup of client names by id and the welcome banner,
 * whose dismissal is a stored preference. The banner's state goes from unknown to loaded to seen,
 * and the tests follow it through a restart, a failed save and the widget itself. Closing the
 * database early is how they provoke failures.
 */
#include "client/domain/client.h"
#include "client/infrastructure/sqlite_client_repository.h"
#include "db/disk_open.h"
#include "documents/application/documents_welcome_banner_notifier.h"
#include "documents/infrastructure/repository_client_name_lookup.h"
#include "documents/presentation/documents_home_page.h"
#include "schema/tallyra_database.h"
#include "settings/infrastructure/sqlite_app_preferences_repository.h"
#include "shared/logging/scoped_log_capture.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

using namespace tallyra;
using tallyra::test::runTask;

namespace {

// Member order matters: the database opens inside home, so home is built before it and destroyed
// after it.
class DocumentsDbTest : public ::testing::Test {
protected:
    test::TempHome home;
    TallyraDatabase database{openOnDiskDatabase(home.sharedPaths())};
    std::shared_ptr<SqliteClientRepository> clients = std::make_shared<SqliteClientRepository>();

    // Also runs after tests that have closed the database themselves, so close() is called twice
    // there.
    void TearDown() override { database.close(); }

    // Stores a client and returns its id. A category is inserted first, under the same name,
    // because the client refers to it by id.
    qint64 client(const char* name)
    {
        const qint64 categoria =
            runTask(database.execute(QStringLiteral("INSERT INTO categorias (nombre) VALUES (?)"), {QString::fromUtf8(name)}))
                .lastInsertRowId;
        return runTask(clients->createClient(
            database, Client(ClientFields{.businessName = QString::fromUtf8(name), .categoriaId = categoria})));
    }
};

} // namespace

TEST_F(DocumentsDbTest, NamesComeFromTheClientsAndMissingOnesAreLeftOut)
{
    const qint64 a = client("Ganadera Sur SA");
    const qint64 b = client("Estudio Norte");
    RepositoryClientNameLookup lookup(clients, database);
    // 999 belongs to no client. It must be missing from the result, not present with an empty
    // name.
    const QHash<qint64, QString> names = runTask(lookup.namesFor({a, b, 999}));
    EXPECT_EQ(names, (QHash<qint64, QString>{{a, QStringLiteral("Ganadera Sur SA")}, {b, QStringLiteral("Estudio Norte")}}));
    EXPECT_TRUE(runTask(lookup.namesFor({})).isEmpty());

    // A failed read gives no names (logged), never an error.
    database.close();
    // Capturing starts after the close, so the one record counted below comes from the failed
    // lookup.
    ScopedLogCapture logs;
    EXPECT_TRUE(runTask(lookup.namesFor({a})).isEmpty());
    EXPECT_EQ(logs.recordsOf(QStringLiteral("tallyra.documents.client_names")).size(), 1);
}

TEST_F(DocumentsDbTest, TheBannerShowsUntilEntendidoAlsoAfterARestart)
{
    auto preferences = std::make_shared<SqliteAppPreferencesRepository>();
    {
        DocumentsWelcomeBannerNotifier first(preferences, database);
        // The state has three values: nullopt while not loaded, false when loaded and not
        // dismissed, true once dismissed.
        EXPECT_EQ(first.seen(), std::nullopt);
        first.ensureLoaded();
        ASSERT_TRUE(test::waitUntil([&] { return first.seen().has_value(); }));
        EXPECT_EQ(first.seen(), false);
        int changes = 0;
        // Connected after loading has finished, so only the change made by markSeen is counted.
        QObject::connect(&first, &DocumentsWelcomeBannerNotifier::changed, [&] { ++changes; });
        // A QCoro task starts running when it is called, up to its first suspension. That is why
        // the state can be checked before the task is awaited.
        QCoro::Task<void> marking = first.markSeen();
        // Hidden at once, before the write ends.
        EXPECT_EQ(first.seen(), true);
        EXPECT_EQ(changes, 1);
        // The write must end before the notifier leaves this scope and before the next one reads
        // the preference.
        runTask(std::move(marking));
    }
    // The next run reads it back.
    DocumentsWelcomeBannerNotifier next(preferences, database);
    next.ensureLoaded();
    ASSERT_TRUE(test::waitUntil([&] { return next.seen().has_value(); }));
    EXPECT_EQ(next.seen(), true);
}

TEST_F(DocumentsDbTest, AFailedSaveKeepsTheBannerHiddenForThisRunOnly)
{
    auto preferences = std::make_shared<SqliteAppPreferencesRepository>();
    DocumentsWelcomeBannerNotifier notifier(preferences, database);
    notifier.ensureLoaded();
    ASSERT_TRUE(test::waitUntil([&] { return notifier.seen().has_value(); }));
    database.close();
    ScopedLogCapture logs;
    // The failed write does not come out as an exception; it is only logged, and the state set
    // beforehand stays.
    runTask(notifier.markSeen());
    EXPECT_EQ(notifier.seen(), true);
    EXPECT_EQ(logs.recordsOf(QStringLiteral("tallyra.documents.welcome_banner")).size(), 1);
}

TEST_F(DocumentsDbTest, TheBannerWidgetShowsTheWhereaboutsUntilEntendido)
{
    auto preferences = std::make_shared<SqliteAppPreferencesRepository>();
    DocumentsWelcomeBannerNotifier notifier(preferences, database);
    QWidget window;
    // Owned by the window, which is declared after the notifier and so destroys the banner while
    // the notifier still exists.
    auto* banner = new DocumentsWelcomeBanner(notifier, &window);
    // A child is visible only if its window is shown. Without this the wait below could not
    // succeed.
    window.show();
    // Nothing while the preference loads.
    EXPECT_FALSE(banner->isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return banner->isVisible(); }));
    EXPECT_EQ(banner->findChild<QLabel*>(QStringLiteral("documentsWelcomeText"))->text(),
              QStringLiteral("A partir de esta versión, los documentos se guardan en Documentos/Brivant/tallyra/. Los "
                             "archivos generados antes de la actualización siguen en su carpeta original - buscalos a "
                             "mano una última vez."));
    banner->findChild<QPushButton*>(QStringLiteral("documentsWelcomeDismiss"))->click();
    EXPECT_FALSE(banner->isVisible());
    // The click gives no task to wait for, so the stored preference is polled until the write has
    // arrived.
    ASSERT_TRUE(test::waitUntil([&] {
        return runTask(preferences->getDocumentsModuleSeenV1(database));
    }));
}
