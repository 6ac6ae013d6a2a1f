// Exports that meet a full disk, in the window the program composes: the user reads that the disk
// is full and which folder it is, nothing is left in that folder, and the next export once there is
// room takes the same name.
#include "routed_window.h"
#include "client/application/client_service.h"
#include "client/client_module.h"
#include "client/presentation/clients_list_model.h"
#include "client/presentation/clients_list_page.h"
#include "design_system/feedback/snack_bar.h"
#include "reports/presentation/pages/balances_pages.h"
#include "reports/presentation/widgets/report_preview.h"
#include "platform/product_paths.h"
#include "settings/application/studio_settings_service.h"
#include "settings/settings_module.h"
#include "support/fifo_late_writer.h"
#include "support/full_disk_documents.h"
#include "support/run_task.h"
#include "support/wait_until.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace tallyra;
using test::waitUntil;

namespace {

// Gives a null string while no bar shows, so callers wait on isEmpty() to learn that the window
// has said something.
QString snackBarText(QWidget* widget)
{
    SnackBar* bar = SnackBarHost::of(widget)->current();
    return bar ? bar->request().message : QString();
}

// The folder an export of today goes to: the year's folder of the general documents.
QString generalFolder(test::TempHome& home)
{
    // Only a single year folder is accepted: with none, or with two or more, the result is an
    // empty string, and the caller must check for it before using the path.
    const QString general = home.root() + QStringLiteral("/Documents/Brivant/tallyra/general");
    const QStringList years = QDir(general).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return years.size() == 1 ? general + QLatin1Char('/') + years.front() : QString();
}

// Hidden and System widen the listing to dot files and, on Unix, to FIFOs and broken links, so a
// leftover that an ordinary listing would skip still counts. An empty `folder` would list the
// working directory, since QDir reads an empty path as ".".
QStringList everythingIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The whole message is compared, not a fragment, so a change of wording in the program must be
// matched here.
QString fullDiskText(const QString& folder)
{
    return QStringLiteral("Error al exportar: No queda espacio libre en el disco de la carpeta %1, así que no se "
                          "guardó nada. Liberá espacio en ese disco (vaciá la papelera, borrá o mové archivos que no "
                          "uses) y volvé a intentar.")
        .arg(QDir::toNativeSeparators(folder));
}

// "Exportar" and then "Exportar PDF" from its menu, with the keys, once the button takes them (not
// while the rows' balances are on their way, as after a reload).
void choosePdfExport(ClientsListPage& page)
{
    auto* button = page.findChild<QPushButton*>(QStringLiteral("exportButton"));
    // An ASSERT_ in this helper returns from the helper alone, not from the test that called it.
    // After a failure here the caller goes on to its own wait, so the first failure reported is
    // the one to read.
    ASSERT_TRUE(waitUntil([&] { return button && button->isEnabled(); }));
    QTest::mouseClick(button, Qt::LeftButton);
    auto* menu = page.findChild<QMenu*>(QStringLiteral("exportMenu"));
    ASSERT_TRUE(waitUntil([&] { return menu && menu->isVisible(); }));
    // With no entry active, the first Down takes the first entry and the second Down the next one.
    // The text is checked before Return, so a reordered menu fails here instead of running another
    // export.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    ASSERT_EQ(menu->activeAction()->text(), QStringLiteral("Exportar PDF"));
    QTest::keyClick(menu, Qt::Key_Return);
}

} // namespace

TEST(ExportFailuresRouteTest, TheClientsListPdfOnAFullDiskSaysSoAndNamesTheFolder)
{
    test::RoutedWindow routed;
    NewClientInput input;
    input.businessName = QStringLiteral("Agro Activo SA");
    input.categoriaId = 1;
    // Created before the page opens, so its first load already finds the one row that is waited
    // for below.
    test::runTask(routed.providers.clients().service()->createClient(input));
    routed.router.go(QStringLiteral("/clients"));
    ClientsListPage* page = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (page = routed.window.findChild<ClientsListPage*>()) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading() && page->model()->rowCount() == 1; }));

    {
        // The disk is full for as long as this object lives. The wait for the outcome stays inside
        // the block, otherwise the export could still be writing when room comes back.
        const test::FullDiskForDocuments full;
        choosePdfExport(*page);
        // Both halves are needed: the page is also not exporting before the export begins, and the
        // message alone could show while the export is still closing.
        ASSERT_TRUE(waitUntil([&] { return !page->isExporting() && !snackBarText(page).isEmpty(); }));
    }
    const QString folder = generalFolder(routed.home);
    // Stops the test here, because an empty path would make the listing below read the working
    // directory. It also shows that the failed export got as far as the year's folder.
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(snackBarText(page), fullDiskText(folder));
    EXPECT_EQ(everythingIn(folder), QStringList()) << "no file, no hidden reservation";
    // The wait after the second export accepts any message, so the first one left in place could
    // satisfy it before the new export had begun.
    SnackBarHost::of(page)->dismissCurrent();

    choosePdfExport(*page);
    ASSERT_TRUE(waitUntil([&] { return !page->isExporting() && !snackBarText(page).isEmpty(); }));
    EXPECT_EQ(snackBarText(page), QStringLiteral("Lista de clientes exportada a Documentos (PDF)."));
    const QStringList written = everythingIn(folder);
    // One file in all: the failed attempt added nothing, and the second wrote its own.
    ASSERT_EQ(written.size(), 1);
    EXPECT_TRUE(written.front().startsWith(QStringLiteral("listado-clientes_"))) << written.front().toStdString();
    // A name still held by the failed attempt would push this export to a numbered variant such as
    // "_(2)".
    EXPECT_FALSE(written.front().contains(QStringLiteral("_("))) << "the same name, not the next one";
}

TEST(ExportFailuresRouteTest, AReportXlsxOnAFullDiskSaysSoAndNamesTheFolder)
{
    test::RoutedWindow routed;
    // No client is created: the report can be exported with an empty database, and the disk is
    // what fails.
    routed.router.go(QStringLiteral("/reports/balances"));
    BalancesPage* page = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (page = routed.window.findChild<BalancesPage*>()) != nullptr; }));
    // A click on a disabled button is ignored, and the wait for a message would then run out with
    // no hint of the cause.
    ASSERT_TRUE(waitUntil([&] { return page->exportButtons()->xlsxButton()->isEnabled(); }));

    {
        const test::FullDiskForDocuments full;
        QTest::mouseClick(page->exportButtons()->xlsxButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !page->isExporting() && !snackBarText(page).isEmpty(); }));
        // Proves that the simulated disk did turn a write away, so the message comes from the path
        // under test.
        EXPECT_GE(test::FullDiskForDocuments::refusals(), 1);
    }
    const QString folder = generalFolder(routed.home);
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(snackBarText(page), fullDiskText(folder));
    EXPECT_EQ(everythingIn(folder), QStringList());
}

// The studio's logo is kept in a user folder; a FIFO or a link to a device put in its place stops
// "Exportar PDF" of the clients list at once with a message naming it, instead of holding the export
// (and the program's exit) on the FIFO or reading the device without end.
TEST(ExportFailuresRouteTest, TheClientsListPdfWithAStoredLogoThatIsNoFileSaysSoAtOnce)
{
    // The %1 takes the reason, the only part of the message that differs between the two cases.
    const QString said = QStringLiteral("Error al exportar: El logo del estudio no se pudo leer: «studio_logo.png»: %1 "
                                        "Cargalo de nuevo en Ajustes › Estudio.");
    using Kind = test::NoFileAt::Kind;
    const struct {
        Kind kind;
        QString said;
    } cases[] = {
        {Kind::fifo, said.arg(QStringLiteral("Es una tubería (FIFO), no un archivo."))},
        {Kind::linkToZero, said.arg(QStringLiteral("Es un dispositivo, no un archivo."))},
    };
    // Each case gets a window and a home of its own. In a shared home the second client would make
    // two rows, and the wait for exactly one would fail.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind == Kind::fifo ? "a FIFO" : "a link to /dev/zero");
        test::RoutedWindow routed;
        NewClientInput input;
        input.businessName = QStringLiteral("Agro Activo SA");
        input.categoriaId = 1;
        test::runTask(routed.providers.clients().service()->createClient(input));
        const QString stored = routed.providers.paths().documentsProductDir() + QStringLiteral("/studio_logo.png");
        // The parent folder must exist before a FIFO or a link can be made in it.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(stored).path()));
        const test::NoFileAt noFile(stored, c.kind);
        ASSERT_TRUE(noFile.made());
        StudioSettingsService& studio = *routed.providers.settings().studioSettingsService();
        // Loaded, changed and saved whole, so every setting but the logo's path keeps its value.
        StudioSettings settings = test::runTask(studio.load());
        settings.logoPath = stored;
        test::runTask(studio.save(settings));
        // The save went through the service, so the shared settings are told to drop what they
        // hold before the page is opened and the export asks for the logo.
        routed.providers.settings().studioSettings().invalidate();

        routed.router.go(QStringLiteral("/clients"));
        ClientsListPage* page = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (page = routed.window.findChild<ClientsListPage*>()) != nullptr; }));
        ASSERT_TRUE(waitUntil([&] { return !page->isLoading() && page->model()->rowCount() == 1; }));
        // Started before the menu is opened, so the limit covers the clicks and keys as well as
        // the export.
        QElapsedTimer answered;
        answered.start();
        choosePdfExport(*page);
        // An EXPECT_, so that after a timeout the checks below still report the elapsed time and
        // the text that was shown.
        EXPECT_TRUE(waitUntil([&] { return !page->isExporting() && !snackBarText(page).isEmpty(); }, 5000));
        EXPECT_LT(answered.elapsed(), 5000) << "the export waited on the logo";
        EXPECT_EQ(snackBarText(page), c.said);
        const QString folder = generalFolder(routed.home);
        // Unlike the full disk, this failure may come before any folder is made, so a missing year
        // folder is accepted too.
        EXPECT_TRUE(folder.isEmpty() || everythingIn(folder).isEmpty()) << "no file, no hidden reservation";
    }
}
