/*
 * Checks how a client statement is exported from its menu: the dialog that picks a date range, the
 * export itself, and the send by WhatsApp. The dialog is driven through its setters and named
 * buttons, while the menu runs against the fixture's database and documents folder. Results are
 * read back from the file on disk, the recorded audit events, the snack bar and the message port.
 */
#include "reports_ui_fixture.h"

#include "reports/presentation/statement_export_menu.h"
#include "support/run_task.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::ReportsUiFixture;
using tallyra::test::takeSnackBars;
using tallyra::test::triggerSnackBarAction;

namespace {

TEST(ExportRangeDialog, aStartAfterTheEndIsRefusedAndOnlyAPdfCanBePreviewed)
{
    ExportRangeDialog csv(false, QDate(2025, 3, 31));
    EXPECT_EQ(csv.findChild<QPushButton*>(QStringLiteral("vista_previa_button")), nullptr);
    EXPECT_EQ(csv.findChild<QPushButton*>(QStringLiteral("desde_button"))->text(), QStringLiteral("Desde: Sin fecha"));

    ExportRangeDialog pdf(true, QDate(2025, 3, 31));
    pdf.show();
    auto* accept = pdf.findChild<QPushButton*>(QStringLiteral("aceptar_button"));
    auto* preview = pdf.findChild<QPushButton*>(QStringLiteral("vista_previa_button"));
    // 10 March to 1 March is an inverted range, which has to show the error and block both ways
    // out of the dialog.
    pdf.setFrom(QDate(2025, 3, 10));
    pdf.setTo(QDate(2025, 3, 1));
    EXPECT_TRUE(pdf.findChild<QLabel*>(QStringLiteral("range_error_text"))->isVisible());
    EXPECT_FALSE(accept->isEnabled());
    EXPECT_FALSE(preview->isEnabled());
    // Clearing the start leaves an open range ending on 1 March. That is valid, so the error goes
    // away and the preview can be clicked.
    pdf.findChild<QPushButton*>(QStringLiteral("desde_clear"))->click();
    EXPECT_FALSE(pdf.findChild<QLabel*>(QStringLiteral("range_error_text"))->isVisible());
    preview->click();
    ASSERT_TRUE(pdf.result().has_value());
    EXPECT_TRUE(pdf.result()->preview);
    EXPECT_FALSE(pdf.result()->from.has_value());
    EXPECT_EQ(pdf.result()->to, QDateTime(QDate(2025, 3, 1), QTime(0, 0), QTimeZone::utc()));
}

TEST(StatementExportMenu, anExportOverARangeListsOnlyThatRangeAndOffersTheDocuments)
{
    ReportsUiFixture fixture;
    const qint64 id = fixture.addClient(QStringLiteral("Ganadera Sur SA"));
    fixture.addFee(id, 100000, QDate(2025, 1, 10), QStringLiteral("Honorario enero"));
    fixture.addFee(id, 200000, QDate(2025, 2, 10), QStringLiteral("Honorario febrero"));
    fixture.addFee(id, 400000, QDate(2025, 3, 10), QStringLiteral("Honorario marzo"));
    int viewed = 0;
    StatementExportMenu menu(fixture.deps(), id, [&viewed] { ++viewed; });
    menu.show();
    // Of the three fees only 10 February lies between the 1st and the 28th. The false between the
    // dates asks for a file and not a preview.
    tallyra::test::runTask(menu.exportWith(
        ReportFormat::csv, ExportRange{QDateTime(QDate(2025, 2, 1), QTime(0, 0), QTimeZone::utc()), false,
                                       QDateTime(QDate(2025, 2, 28), QTime(0, 0), QTimeZone::utc())}));
    // The name carries the fixture clock's day, 31 March 2025, and not the range's end.
    QFile file(QStringLiteral("%1/clientes/%2 - Ganadera Sur SA/2025/resumen-cta-cte_2025-03-31.csv")
                   .arg(fixture.documentsRoot())
                   .arg(id));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QString csv = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(csv.contains(QStringLiteral("Honorario febrero")));
    EXPECT_FALSE(csv.contains(QStringLiteral("Honorario marzo")));
    EXPECT_FALSE(csv.contains(QStringLiteral("Honorario enero")));
    ASSERT_EQ(fixture.audit().recorded.size(), 1u);
    // The snack bar's action has to reach the callback given to the menu, which counts its calls.
    triggerSnackBarAction(&menu);
    EXPECT_EQ(viewed, 1);
}

TEST(StatementExportMenu, aClientWithoutPhoneIsToldSoAndNothingIsSent)
{
    ReportsUiFixture fixture;
    // Added with the default consent, opted in, but no phone, so the missing number is what stops
    // the send.
    const qint64 id = fixture.addClient(QStringLiteral("Ganadera Sur SA"));
    StatementExportMenu menu(fixture.deps(), id, nullptr);
    menu.show();
    tallyra::test::runTask(menu.sendByWhatsApp());
    EXPECT_EQ(takeSnackBars(&menu), QStringList{QStringLiteral("Ganadera Sur SA no tiene número de teléfono cargado.")});
    EXPECT_TRUE(fixture.port().sent.isEmpty());
}

} // namespace
