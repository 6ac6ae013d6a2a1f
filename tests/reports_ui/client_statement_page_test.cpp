/*
 * Exercises ClientStatementPage from the client picker through the preview to single exports,
 * batch exports and the WhatsApp send. Each test seeds its own ReportsUiFixture, opens the page as
 * a picker or directly on one client, and acts through the page's public methods. Loading and
 * exporting go on after the call that starts them returns, so the tests spin the event loop until
 * the page's state flags change and read results after that. Outcomes are taken from the widgets,
 * the snack bars, the files under the fixture's documents folder, the recorded audit events and
 * the requested navigations. Amounts are in cents: 100000 is written to a CSV as 1000.00.
 */
#include "reports_ui_fixture.h"
#include "support/full_disk_documents.h"

#include "reports/presentation/pages/client_statement_page.h"
#include "reports/presentation/widgets/report_preview.h"
#include "support/run_task.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::currentSnackBar;
using tallyra::test::ReportsUiFixture;
using tallyra::test::takeSnackBars;
using tallyra::test::triggerSnackBarAction;

namespace {

using LoadState = ClientStatementPage::LoadState;

// Spins the event loop until the statement leaves the loading state, for ten seconds at most.
// Whatever state follows loading ends the wait with true, so the result says that loading is over,
// not that there is a statement.
bool waitStatement(ClientStatementPage& page)
{
    return QTest::qWaitFor([&] { return page.statementState() != LoadState::loading; }, 10000);
}

// Opens the page without a client, which makes it start on the list of clients. The check is an
// EXPECT because a function that returns a value cannot use ASSERT; the page is handed back even
// if the list did not load in time.
std::unique_ptr<ClientStatementPage> openPicker(ReportsUiFixture& fixture)
{
    auto page = std::make_unique<ClientStatementPage>(fixture.deps(), std::nullopt);
    page->resize(1200, 800);
    page->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->clientListState() == LoadState::data; }, 10000));
    return page;
}

// Keeps the page's own order, so comparing the result checks both which clients pass the filter
// and how they are sorted.
QStringList visibleNames(const ClientStatementPage& page)
{
    QStringList names;
    for (const Client& client : page.visibleClients())
        names << client.businessName();
    return names;
}

// Builds the expected path without touching the disk: for client 7 and a CSV it gives
// "<root>/clientes/7 - Ganadera Sur SA/2025/resumen-cta-cte_2025-03-31.csv". The year is fixed, so
// it fits files dated in 2025.
QString statementFile(ReportsUiFixture& fixture, qint64 id, const QString& name, const QString& file)
{
    return QStringLiteral("%1/clientes/%2 - %3/2025/%4").arg(fixture.documentsRoot()).arg(id).arg(name, file);
}

// The clients are added in alphabetical order with the "baja" one first, yet the page must list
// active, suspended and then baja. Neither insertion order nor plain name order would pass.
TEST(ClientStatementPage, thePickerListsByStatusAndSearchesNamesAndCuits)
{
    ReportsUiFixture fixture;
    fixture.addClient(QStringLiteral("Almacén Baja"), ClientStatus::baja);
    fixture.addClient(QStringLiteral("Bodega Activa"), ClientStatus::active, QStringLiteral("20-12345678-6"));
    fixture.addClient(QStringLiteral("Cantera Suspendida"), ClientStatus::suspended);
    auto page = openPicker(fixture);
    EXPECT_EQ(visibleNames(*page), (QStringList{QStringLiteral("Bodega Activa"), QStringLiteral("Cantera Suspendida"),
                                                QStringLiteral("Almacén Baja")}));

    struct Case {
        QString search;
        QStringList expected;
    };
    // The rows cover trimming, letter case, accents on either side, and the CUIT with or without
    // its hyphens: "2012345678" has to match the stored "20-12345678-6". A search without matches
    // gives an empty list, and an empty search brings back the whole list in status order.
    const QList<Case> cases = {
        {QStringLiteral("  BODEGA "), {QStringLiteral("Bodega Activa")}},
        {QStringLiteral("12345678"), {QStringLiteral("Bodega Activa")}},
        {QStringLiteral("2012345678"), {QStringLiteral("Bodega Activa")}},
        {QStringLiteral("bodegá"), {QStringLiteral("Bodega Activa")}},
        {QStringLiteral("almacen"), {QStringLiteral("Almacén Baja")}},
        {QStringLiteral("zzz"), {}},
        {QStringLiteral("20-12345678"), {QStringLiteral("Bodega Activa")}},
        {QString(), {QStringLiteral("Bodega Activa"), QStringLiteral("Cantera Suspendida"), QStringLiteral("Almacén Baja")}},
    };
    // One page serves all rows, so each search has to replace the one before it rather than narrow
    // it further.
    for (const Case& c : cases) {
        page->setSearch(c.search);
        EXPECT_EQ(visibleNames(*page), c.expected) << c.search.toStdString();
    }
}

// The right panel follows the number of ticked clients: one shows that client's preview, two show
// the batch panel, and none leaves no previewed client.
TEST(ClientStatementPage, oneTickedClientIsPreviewedAndTwoOpenTheBatchPanel)
{
    ReportsUiFixture fixture;
    const qint64 first = fixture.addClient(QStringLiteral("Agroindustrias Pampa SA"));
    const qint64 second = fixture.addClient(QStringLiteral("Bodega Activa"));
    fixture.addFee(first, 150000, QDate(2025, 3, 3));
    auto page = openPicker(fixture);
    page->toggleClient(first);
    // Ticking starts an asynchronous load, so the balance can be read after this wait and not
    // before.
    ASSERT_TRUE(waitStatement(*page));
    EXPECT_EQ(page->previewedClientId(), first);
    ASSERT_TRUE(page->statement().has_value());
    EXPECT_EQ(page->statement()->closingBalance, Money(150000));

    page->toggleClient(second);
    EXPECT_NE(page->rightPanel()->findChild<QWidget*>(QStringLiteral("batchPanel")), nullptr);
    EXPECT_EQ(page->rightPanel()->findChild<QLabel*>(QStringLiteral("batchTitle"))->text(),
              QStringLiteral("2 clientes seleccionados"));

    // Unticking the second client leaves one, which must bring back the first client's preview
    // without another click on it.
    page->toggleClient(second);
    ASSERT_TRUE(waitStatement(*page));
    EXPECT_EQ(page->previewedClientId(), first);
    // findChild also finds hidden widgets, so a null result means the batch panel has left the
    // widget tree, not that it is merely out of sight.
    EXPECT_EQ(page->rightPanel()->findChild<QWidget*>(QStringLiteral("batchPanel")), nullptr);

    page->clearSelection();
    EXPECT_FALSE(page->previewedClientId().has_value());
}

// Two fees on either side of the chosen day show that later entries drop out of both the closing
// balance and the list of entries.
TEST(ClientStatementPage, theAsOfDateEndsTheStatementAtThatDay)
{
    ReportsUiFixture fixture;
    const qint64 id = fixture.addClient(QStringLiteral("Agroindustrias Pampa SA"));
    fixture.addFee(id, 100000, QDate(2025, 2, 10));
    fixture.addFee(id, 50000, QDate(2025, 3, 20));
    ClientStatementPage page(fixture.deps(), id);
    ASSERT_TRUE(waitStatement(page));
    // With today as the end, both fees count: 100000 + 50000 = 150000.
    EXPECT_EQ(page.statement()->closingBalance, Money(150000));

    page.setAsOfDay(QDate(2025, 2, 28));
    // The state alone could still describe the statement shown before the change, so the wait also
    // asks for the new day. The state is tested first because the statement is dereferenced right
    // after it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return page.statementState() == LoadState::data && page.statement()->asOf.day() == QDate(2025, 2, 28); },
        30000));
    // The fee of 20 March lies after 28 February, which leaves the single entry of 100000.
    EXPECT_EQ(page.statement()->closingBalance, Money(100000));
    EXPECT_EQ(page.statement()->entries.size(), 1);
}

// A reversal counts from the day it was made. The same fee therefore vanishes from today's preview
// but is still owed when the statement ends one day earlier.
TEST(ClientStatementPage, aFeeRevertedAfterTheAsOfDayIsStillOwedInThePreview)
{
    ReportsUiFixture fixture;
    const qint64 id = fixture.addClient(QStringLiteral("Agroindustrias Pampa SA"));
    const qint64 fee = fixture.addFee(id, 100000, QDate(2025, 2, 10), QStringLiteral("Honorario febrero"));
    // Reverted today, 31 March.
    tallyra::test::runTask(fixture.ledger().revertEntry(fee, QStringLiteral("bonificado")));
    ClientStatementPage page(fixture.deps(), id);
    page.show();
    ASSERT_TRUE(waitStatement(page));
    // Collects the description column of the preview. The table is looked up on each call, so the
    // helper does not hold on to a widget that a reload might replace, and a panel without a table
    // reads as an empty list.
    const auto previewed = [&page] {
        QStringList descriptions;
        auto* table = page.rightPanel()->findChild<ReportPreviewTable*>();
        const ReportRowsModel* model = table ? table->model() : nullptr;
        for (int row = 0; model && row < model->rowCount(); ++row)
            descriptions << model->data(model->index(row, 2), Qt::DisplayRole).toString();
        return descriptions;
    };
    // Today the fee and its reversal cancel out.
    EXPECT_EQ(page.statement()->closingBalance, Money(0));
    EXPECT_TRUE(previewed().isEmpty()) << previewed().join(QLatin1Char('|')).toStdString();

    // On 30 March the fee was owed: listed, with the balance it made.
    page.setAsOfDay(QDate(2025, 3, 30));
    // As in the earlier as-of test, the day is part of the condition so that today's statement
    // cannot satisfy the wait.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return page.statementState() == LoadState::data && page.statement()->asOf.day() == QDate(2025, 3, 30); },
        30000));
    EXPECT_EQ(page.statement()->closingBalance, Money(100000));
    EXPECT_EQ(previewed(), QStringList{QStringLiteral("Honorario febrero")});
}

// A payment reverted later leaves the statement's own running balance lower between the two; the
// page prints the balances of its files, line for line, not those.
TEST(ClientStatementPage, thePageShowsTheBalancesOfItsFilesLineForLine)
{
    ReportsUiFixture fixture;
    const qint64 id = fixture.addClient(QStringLiteral("Ganadera Sur SA"));
    fixture.addFee(id, 100000, QDate(2025, 3, 1), QStringLiteral("Honorario marzo"));
    // Counted entry by entry, the balance would run 100000, 80000, 110000 and return to 130000
    // with the reversal. With the payment and its reversal both left out, the two fees read 100000
    // and 130000, which is what the page and the file must show.
    const qint64 payment = fixture.addPayment(id, 20000, QDate(2025, 3, 10));
    fixture.addFee(id, 30000, QDate(2025, 3, 20), QStringLiteral("Ajuste de honorarios"));
    // Reverted today, 31 March.
    tallyra::test::runTask(fixture.ledger().revertEntry(payment, QStringLiteral("cheque rechazado")));
    ClientStatementPage page(fixture.deps(), id);
    page.show();
    ASSERT_TRUE(waitStatement(page));
    auto* table = page.rightPanel()->findChild<ReportPreviewTable*>();
    ASSERT_NE(table, nullptr);
    const ReportRowsModel* model = table->model();
    // Copies the displayed text of the first six columns, so the comparison covers what a user
    // reads, formatting included.
    QList<QStringList> shown;
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < 6; ++column)
            cells << model->data(model->index(row, column), Qt::DisplayRole).toString();
        shown << cells;
    }
    // The fifth column is empty on both lines because a fee fills the fourth, and the last column
    // accumulates: 100000, then 100000 + 30000 = 130000.
    const QList<QStringList> expected = {
        {QStringLiteral("01/03/2025"), QStringLiteral("Honorario"), QStringLiteral("Honorario marzo"),
         formatPesos(Money(100000)), QString(), formatPesos(Money(100000))},
        {QStringLiteral("20/03/2025"), QStringLiteral("Honorario"), QStringLiteral("Ajuste de honorarios"),
         formatPesos(Money(30000)), QString(), formatPesos(Money(130000))},
    };
    EXPECT_EQ(shown, expected);

    page.exportAs(ReportFormat::csv);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isExporting(); }, 15000));
    // The date in the name is the day the statement ends, which here is the fixture's today.
    QFile csv(statementFile(fixture, id, QStringLiteral("Ganadera Sur SA"), QStringLiteral("resumen-cta-cte_2025-03-31.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << csv.fileName().toStdString();
    QStringList balances;
    // Splitting on an optional carriage return keeps a stray one out of the last field, whichever
    // line ending the file uses.
    for (const QString& line : QString::fromUtf8(csv.readAll()).split(QRegularExpression(QStringLiteral("\\r?\\n")))) {
        // Picking lines by the two fee dates skips headings and totals. The balance is the text
        // after the last comma, which works because the amounts use a point for decimals and no
        // comma for thousands.
        if (line.startsWith(QStringLiteral("01/03/2025")) || line.startsWith(QStringLiteral("20/03/2025")))
            balances << line.section(QLatin1Char(','), -1);
    }
    EXPECT_EQ(balances, (QStringList{QStringLiteral("1000.00"), QStringLiteral("1300.00")}));
}

TEST(ClientStatementPage, anExportWritesIntoTheClientsFolderAndTellsWhereToSeeIt)
{
    ReportsUiFixture fixture;
    const qint64 id = fixture.addClient(QStringLiteral("Ganadera Sur SA"));
    fixture.addFee(id, 100000, QDate(2025, 3, 10));
    ClientStatementPage page(fixture.deps(), id);
    page.show();
    ASSERT_TRUE(waitStatement(page));
    page.exportAs(ReportFormat::xlsx);
    // The first export is still running when this second call comes, so it must be ignored rather
    // than queued. The missing "_(2)" file and the single audit record below both prove it.
    page.exportAs(ReportFormat::xlsx);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isExporting(); }, 15000));

    const QString path = statementFile(fixture, id, QStringLiteral("Ganadera Sur SA"),
                                       QStringLiteral("resumen-cta-cte_2025-03-31.xlsx"));
    EXPECT_TRUE(QFileInfo(path).size() > 0) << path.toStdString();
    EXPECT_FALSE(QFileInfo::exists(statementFile(fixture, id, QStringLiteral("Ganadera Sur SA"),
                                                 QStringLiteral("resumen-cta-cte_2025-03-31_(2).xlsx"))))
        << "a second press while exporting must not write a second file";
    ASSERT_EQ(fixture.audit().recorded.size(), 1u);
    EXPECT_EQ(fixture.audit().recorded.front().actor, QStringLiteral("report_exporter"));
    EXPECT_EQ(currentSnackBar(&page), QStringLiteral("XLSX exportado a Documentos."));
    // Pressing the snack bar's action must lead to the documents of this client, not to the
    // general documents page.
    triggerSnackBarAction(&page);
    EXPECT_EQ(fixture.navigations(), QStringList{QStringLiteral("/documents/client/%1").arg(id)});
}

// One pass has every client succeed, the other has the middle one fail. The failure must not stop
// the third client, and the snack bar's action changes with the outcome: it goes to the documents
// after a full success and opens the list of errors otherwise.
TEST(ClientStatementPage, aBatchWritesOneFilePerClientAndSummarisesFailures)
{
    // A new fixture for each pass keeps files, audit records and navigations of the first pass out
    // of the second.
    for (const bool oneFails : {false, true}) {
        ReportsUiFixture fixture;
        const QStringList names = {QStringLiteral("Agroindustrias Pampa SA"), QStringLiteral("Bodega Activa"),
                                   QStringLiteral("Cantera del Norte")};
        QList<qint64> ids;
        for (const QString& name : names) {
            ids << fixture.addClient(name);
            // The size is read after the id was appended, so the clients owe 1000, 2000 and 3000
            // cents.
            fixture.addFee(ids.back(), 1000 * ids.size(), QDate(2025, 3, 5));
        }
        // Refusing the second of three puts a success on each side of the failure.
        if (oneFails)
            fixture.paths().refuseClient = ids[1];
        auto page = openPicker(fixture);
        page->selectAllVisible();
        page->batchExport(ReportFormat::pdf);
        // The batch must already count as running when the call returns; otherwise the wait below
        // could end before any work was done.
        EXPECT_TRUE(page->isBatchRunning());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isBatchRunning(); }, 20000));

        for (int i = 0; i < ids.size(); ++i) {
            const bool written = !(oneFails && i == 1);
            EXPECT_EQ(QFileInfo::exists(statementFile(fixture, ids[i], names[i],
                                                      QStringLiteral("resumen-cta-cte_2025-03-31.pdf"))),
                      written)
                << names[i].toStdString();
        }
        // An audit event is recorded for each file written, so a failed client leaves none.
        EXPECT_EQ(fixture.audit().recorded.size(), oneFails ? 2u : 3u);
        if (!oneFails) {
            EXPECT_EQ(currentSnackBar(page.get()), QStringLiteral("3 extractos PDF generados en Documentos > Clientes."));
            triggerSnackBarAction(page.get());
            EXPECT_EQ(fixture.navigations(), QStringList{QStringLiteral("/documents")});
            continue;
        }
        EXPECT_EQ(currentSnackBar(page.get()), QStringLiteral("2 OK, 1 error. Tocá para ver detalles."));
        QDialog* errors = nullptr;
        // The slot has to be connected before the action is triggered, because the signal is what
        // hands over the dialog that the test inspects.
        QObject::connect(page.get(), &ClientStatementPage::batchErrorsShown, [&errors](QDialog* d) { errors = d; });
        triggerSnackBarAction(page.get());
        ASSERT_NE(errors, nullptr);
        const QList<QLabel*> failed = errors->findChildren<QLabel*>(QStringLiteral("batchFailedName"));
        ASSERT_EQ(failed.size(), 1);
        EXPECT_EQ(failed.front()->text(), QStringLiteral("Bodega Activa"));
        errors->close();
    }
}

// A batch on a full disk: every client's statement fails, and the list of failures says why for
// each, naming the client's folder; no file or hidden reservation is left behind.
TEST(ClientStatementPage, aBatchOnAFullDiskSaysWhyEachStatementFailed)
{
    ReportsUiFixture fixture;
    const QStringList names = {QStringLiteral("Agroindustrias Pampa SA"), QStringLiteral("Bodega Activa")};
    QList<qint64> ids;
    for (const QString& name : names) {
        ids << fixture.addClient(name);
        fixture.addFee(ids.back(), 1000, QDate(2025, 3, 5));
    }
    auto page = openPicker(fixture);
    page->selectAllVisible();
    {
        // The disk counts as full while this object lives. The batch is awaited inside the block
        // because it goes on writing after batchExport returns, and leaving the block early would
        // let later clients succeed.
        const test::FullDiskForDocuments full;
        page->batchExport(ReportFormat::xlsx);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isBatchRunning(); }, 20000));
    }
    EXPECT_EQ(currentSnackBar(page.get()), QStringLiteral("0 OK, 2 errores. Tocá para ver detalles."));
    // No statement was written, so nothing may be recorded as exported.
    EXPECT_TRUE(fixture.audit().recorded.empty());
    QDialog* errors = nullptr;
    QObject::connect(page.get(), &ClientStatementPage::batchErrorsShown, [&errors](QDialog* d) { errors = d; });
    triggerSnackBarAction(page.get());
    ASSERT_NE(errors, nullptr);
    // Names and causes are found separately and paired by index, which relies on both lists
    // following the order in which the clients were added.
    const QList<QLabel*> causes = errors->findChildren<QLabel*>(QStringLiteral("batchFailureCause"));
    const QList<QLabel*> failed = errors->findChildren<QLabel*>(QStringLiteral("batchFailedName"));
    ASSERT_EQ(causes.size(), 2);
    ASSERT_EQ(failed.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // Taking the absolute path of the expected file drops its name and leaves the client's
        // folder for the year, the one the message has to mention.
        const QString folder =
            QFileInfo(statementFile(fixture, ids[i], names[i], QStringLiteral("resumen-cta-cte_2025-03-31.xlsx")))
                .absolutePath();
        EXPECT_EQ(failed[i]->text(), names[i]);
        // Compares the beginning only, since further text may follow the sentence. The folder is
        // written with the platform's own separators, as the page shows it.
        EXPECT_TRUE(causes[i]->text().startsWith(
            QStringLiteral("No queda espacio libre en el disco de la carpeta %1, así que no se guardó nada.")
                .arg(QDir::toNativeSeparators(folder))))
            << causes[i]->text().toStdString();
        // Hidden entries are asked for explicitly because a plain file listing skips them, and a
        // leftover reservation would go unnoticed.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList()) << folder.toStdString();
    }
    errors->close();
}

TEST(ClientStatementPage, aBatchThatCannotStartResetsAndSaysWhy)
{
    ReportsUiFixture fixture;
    fixture.addClient(QStringLiteral("Agroindustrias Pampa SA"));
    fixture.addClient(QStringLiteral("Bodega Activa"));
    // Set before the page opens, and the picker still has to load: the failure must surface when
    // the batch starts, not earlier.
    fixture.studioSettingsFail = true;
    auto page = openPicker(fixture);
    page->selectAllVisible();
    page->batchExport(ReportFormat::csv);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isBatchRunning(); }, 30000));
    EXPECT_TRUE(currentSnackBar(page.get()).startsWith(QStringLiteral("Error al exportar: ")));
    // The prefix alone would pass the check above, so the longer length proves that a reason comes
    // after it.
    EXPECT_GT(currentSnackBar(page.get()).size(), QStringLiteral("Error al exportar: ").size()) << "a sentence follows";
    // The batch's CSV button being there again shows that the panel went back from its running
    // form to the one that can start a batch.
    EXPECT_NE(page->rightPanel()->findChild<QPushButton*>(QStringLiteral("batchCsv")), nullptr);
    EXPECT_TRUE(fixture.audit().recorded.empty());
}

TEST(ClientStatementPage, aCancelledBatchStopsBeforeTheNextClient)
{
    ReportsUiFixture fixture;
    // These clients have no entries at all, and a statement is still generated for the one that
    // completes.
    for (const QString& name : {QStringLiteral("Uno SA"), QStringLiteral("Dos SA"), QStringLiteral("Tres SA")})
        fixture.addClient(name);
    auto page = openPicker(fixture);
    page->selectAllVisible();
    // The first client is under way when the batch call returns: it completes, the next never starts.
    page->batchExport(ReportFormat::csv);
    // The event loop does not run between the two calls, so the cancellation arrives while the
    // first client is being worked on.
    page->cancelBatch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isBatchRunning(); }, 30000));
    EXPECT_EQ(fixture.audit().recorded.size(), 1u);
    EXPECT_EQ(currentSnackBar(page.get()), QStringLiteral("Generación cancelada: 1 de 3 extractos generados."));
}

// Covers the conditions a send depends on. Each refusal must show its own message and leave the
// port untouched, and the last row shows the message that is really sent.
TEST(ClientStatementPage, theWhatsAppSendTellsItsOutcome)
{
    struct Case {
        std::optional<QString> phone;
        WhatsAppConsentState consent;
        std::optional<TemplateStatus> status;
        std::optional<QString> storeFailure;
        QString snack;
        bool sent;
    };
    const QString phone = QStringLiteral("+54 11 2233-4455");
    // Each row but the last spoils one condition and leaves the others good: no phone, revoked
    // consent, a pending template, a failing store. The snack bar can therefore be traced to that
    // condition alone.
    const QList<Case> cases = {
        {std::nullopt, WhatsAppConsentState::optedIn, TemplateStatus::approved(), std::nullopt,
         QStringLiteral("Ganadera Sur SA no tiene número de teléfono cargado."), false},
        {phone, WhatsAppConsentState::revoked, TemplateStatus::approved(), std::nullopt,
         QStringLiteral("Este cliente no tiene consentimiento de WhatsApp. Registralo desde el detalle del cliente."),
         false},
        {phone, WhatsAppConsentState::optedIn, TemplateStatus::pending(), std::nullopt,
         QStringLiteral("El template de WhatsApp no está aprobado todavía."), false},
        {phone, WhatsAppConsentState::optedIn, TemplateStatus::approved(), QStringLiteral("la base está bloqueada"),
         QStringLiteral("No se pudo completar la operación."), false},
        {phone, WhatsAppConsentState::optedIn, TemplateStatus::approved(), std::nullopt,
         QStringLiteral("Extracto enviado por WhatsApp."), true},
    };
    for (const Case& c : cases) {
        ReportsUiFixture fixture;
        const qint64 id =
            fixture.addClient(QStringLiteral("Ganadera Sur SA"), ClientStatus::active, std::nullopt, c.phone, c.consent);
        fixture.addFee(id, 123456, QDate(2025, 3, 10));
        // The gate is prepared before the page is made, so the page meets this template status and
        // store from the start.
        fixture.gate().status = c.status;
        fixture.gate().storeFailure = c.storeFailure;
        ClientStatementPage page(fixture.deps(), id);
        page.show();
        ASSERT_TRUE(waitStatement(page));
        // The task is run to its end here, so the snack bars and sent messages can be read without
        // a further wait.
        tallyra::test::runTask(page.sendViaWhatsApp());
        const QStringList snacks = takeSnackBars(&page);
        ASSERT_EQ(snacks.size(), 1);
        // The expected text is a beginning: the general failure message may go on after its first
        // sentence.
        EXPECT_TRUE(snacks.front().startsWith(c.snack)) << snacks.front().toStdString();
        ASSERT_EQ(fixture.port().sent.size(), c.sent ? 1 : 0);
        if (c.sent) {
            // The port receives the parsed number's digits, not the text with spaces and a hyphen
            // stored for the client.
            EXPECT_EQ(fixture.port().sent.front().first, PhoneNumber::parse(*c.phone).digits());
            EXPECT_EQ(fixture.port().sent.front().second,
                      QStringLiteral("Hola Ganadera Sur SA, te paso el extracto de tu cuenta del mes marzo 2025. Tu saldo "
                                     "es ")
                          + formatPesos(Money(123456)) + QStringLiteral(". Cualquier consulta avisame."));
        }
    }
}

} // namespace
