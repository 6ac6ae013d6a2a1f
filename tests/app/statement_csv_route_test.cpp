// A payment description pasted with a carriage return and a formula after it, exported in the
// client's statement as CSV from the current account's "Exportar" menu: a spreadsheet reads the
// file with the description in one cell of one row, as text. The reader is Python's csv module,
// which splits rows at a bare CR as spreadsheets do.
#include "routed_window.h"
#include "categories/application/categoria_providers.h"
#include "categories/application/categoria_service.h"
#include "categories/categories_module.h"
#include "client/application/client_service.h"
#include "client/client_module.h"
#include "client/presentation/client_page.h"
#include "client/presentation/current_account_tab.h"
#include "ledger/application/ledger_service.h"
#include "ledger/ledger_module.h"
#include "reports/presentation/statement_export_menu.h"
#include "support/run_task.h"
#include "support/shown_dialog.h"
#include "support/snack_bar_reading.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QClipboard>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tallyra;
using test::runTask;
using test::waitUntil;

namespace {

// The rows of a CSV file as Python's csv module reads them, each a list of cells.
QJsonArray rowsOfCsv(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                                 "    print(json.dumps(list(csv.reader(f))))\n"),
                  path});
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

QStringList csvFilesUnder(const QString& folder)
{
    QStringList found;
    QDirIterator files(folder, {QStringLiteral("*.csv")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        found << files.next();
    return found;
}

} // namespace

TEST(StatementCsvRouteTest, APastedFormulaAfterACarriageReturnStaysTextInOneCell)
{
    test::RoutedWindow routed;
    Providers& providers = routed.providers;
    const QList<Categoria> seeded =
        runTask(providers.categories().categoriaProviders().categoriaService().listCategorias());
    ASSERT_FALSE(seeded.isEmpty());
    NewClientInput input;
    input.businessName = QStringLiteral("Acosta, Agustín");
    input.categoriaId = seeded.first().id();
    const qint64 client = runTask(providers.clients().service()->createClient(input));

    routed.router.go(QStringLiteral("/clients/%1?tab=cuenta-corriente").arg(client));
    CurrentAccountTab* tab = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        tab = routed.window.findChild<CurrentAccountTab*>(QStringLiteral("currentAccountTab"));
        return tab && tab->isVisible() && tab->isLoaded();
    }));

    // The description is pasted, as it came from elsewhere.
    auto* amount = tab->findChild<QLineEdit*>(QStringLiteral("payAmount"));
    QTest::keyClicks(amount, QStringLiteral("1500"));
    auto* description = tab->findChild<QLineEdit*>(QStringLiteral("payDescription"));
    const QString pasted = QStringLiteral("a\r=2+3");
    QApplication::clipboard()->setText(pasted);
    description->setFocus();
    QTest::keyClick(description, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(description->text(), pasted);
    QTest::mouseClick(tab->findChild<QPushButton*>(QStringLiteral("registerPayment")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        const LedgerView ledger = runTask(providers.ledger().service()->getClientLedger(client));
        return ledger.entries.size() == 1 && ledger.entries.first().entry.description == pasted;
    })) << "the payment was not stored with the pasted description";

    // "Exportar" → "CSV" → "Aceptar", on the page as it is after the payment: once the page has
    // read the payment its tab shows it.
    StatementExportMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        tab = routed.window.findChild<CurrentAccountTab*>(QStringLiteral("currentAccountTab"));
        const bool showsThePayment =
            tab && tab->isVisible() && tab->isLoaded() && !tab->isBusy() && tab->ledger().entries.size() == 1;
        menu = showsThePayment ? tab->findChild<StatementExportMenu*>() : nullptr;
        return menu && menu->isVisible();
    }));
    auto* button = menu->findChild<QPushButton*>(QStringLiteral("statementExportMenu"));
    // The export ends after the file is written (its record is written then): the test waits for it.
    QSignalSpy exported(menu, &StatementExportMenu::finished);
    bool chosen = false;
    QTimer chooser;
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!popup || chosen)
            return;
        for (QAction* action : popup->actions()) {
            if (action->text() == QStringLiteral("CSV")) {
                popup->setActiveAction(action);
                QTest::keyClick(popup, Qt::Key_Return);
                chosen = true;
            }
        }
    });
    chooser.start(20);
    QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
    ASSERT_TRUE(waitUntil([&] { return chosen; })) << "the export menu never offered CSV";
    chooser.stop();
    QDialog* range = test::waitForDialog(&routed.window, QString());
    ASSERT_NE(range, nullptr);
    range->findChild<QPushButton*>(QStringLiteral("aceptar_button"))->click();

    ASSERT_TRUE(waitUntil([&] { return exported.count() == 1; })) << "the export never ended";
    EXPECT_TRUE(test::takeSnackBars(menu).contains(QStringLiteral("CSV exportado a Documentos.")));
    const QStringList files = csvFilesUnder(routed.home.root());
    ASSERT_EQ(files.size(), 1) << "no statement file was written";
    const QJsonArray rows = rowsOfCsv(files.first());
    ASSERT_EQ(rows.size(), 5) << QJsonDocument(rows).toJson().toStdString();
    EXPECT_EQ(rows[0].toArray(), QJsonArray({QStringLiteral("Cliente: Acosta, Agustín")}));
    EXPECT_EQ(rows[2].toArray()[2].toString(), QStringLiteral("Descripción"));
    const QJsonArray paid = rows[3].toArray();
    ASSERT_EQ(paid.size(), 6);
    EXPECT_EQ(paid[1].toString(), QStringLiteral("Pago"));
    // The whole description in its cell: it starts with "a", so no spreadsheet takes it for a formula.
    EXPECT_EQ(paid[2].toString(), pasted);
    EXPECT_EQ(paid[4].toString(), QStringLiteral("1500.00"));
    EXPECT_EQ(rows[4].toArray()[0].toString(), QStringLiteral("Saldo final"));
}
