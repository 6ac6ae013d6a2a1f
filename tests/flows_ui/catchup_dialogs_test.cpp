/*
 * Checks the two dialogs around missed flow runs without an engine: one lists the runs and offers
 * what to do with them, the other shows how far a batch has got. Choices are recorded by callbacks
 * and progress is fed in by hand. The dialogs are created with new and belong to their parent
 * window, which deletes them.
 */
#include "flows/presentation/catchup_dialogs.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace tallyra {
namespace {

TEST(CatchupDialog, ListsThePendingRunsAndOffersThreeChoices)
{
    // The dates are midnight UTC and must be shown as such: converted to a zone west of UTC, 5
    // March would read 04/03/2025.
    const QList<PendingFlowRun> pending = {
        {.runId = 1, .flowId = 1, .flowName = QStringLiteral("Devengamiento mensual"),
         .scheduledFor = QDateTime(QDate(2025, 3, 5), QTime(0, 0), QTimeZone::utc())},
        {.runId = 2, .flowId = 2, .flowName = QStringLiteral("Recordatorio de pago a clientes con saldo deudor del trimestre"),
         .scheduledFor = QDateTime(QDate(2025, 4, 30), QTime(0, 0), QTimeZone::utc())},
    };
    // Declared before the window because the dialog's callbacks refer to it, and the dialog dies
    // with the window.
    QStringList chosen;
    QWidget window;
    auto& dialog = *new CatchupDialog(pending,
                                      {.runAll = [&] { chosen << QStringLiteral("runAll"); },
                                       .latestOnly = [&] { chosen << QStringLiteral("latestOnly"); },
                                       .skipAll = [&] { chosen << QStringLiteral("skipAll"); }},
                                      &window);
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("catchupIntro"))->text(),
              QStringLiteral("Hay 2 ejecución(es) pendiente(s) de flujos automáticos."));
    QStringList rows;
    for (QLabel* date : dialog.findChildren<QLabel*>(QStringLiteral("catchupRowDate")))
        rows << date->text();
    EXPECT_EQ(rows, (QStringList{"05/03/2025", "30/04/2025"}));
    EXPECT_EQ(dialog.findChildren<QLabel*>(QStringLiteral("catchupRowName")).first()->text(),
              QStringLiteral("Devengamiento mensual"));

    // The buttons in their order, "Correr todos" the default.
    QStringList order;
    // findChildren follows the object tree, so this order is the one in which the buttons were
    // added.
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        order << button->text();
    EXPECT_EQ(order, (QStringList{"Saltar todos", "Solo el último", "Correr todos"}));
    EXPECT_TRUE(dialog.runAllButton()->isDefault());
    // All three are clicked on the same dialog, so a click must neither delete it nor keep the
    // later callbacks from running.
    for (const QString& name : {QStringLiteral("skipAllButton"), QStringLiteral("latestOnlyButton"), QStringLiteral("runAllButton")})
        dialog.findChild<QPushButton*>(name)->click();
    EXPECT_EQ(chosen, (QStringList{"skipAll", "latestOnly", "runAll"}));
}

TEST(FlowRunProgressDialog, FollowsTheBatch)
{
    QWidget window;
    auto& dialog = *new FlowRunProgressDialog(&window);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Ejecutando flujos"));
    EXPECT_EQ(dialog.flowNameText(), QStringLiteral("Procesando…"));
    EXPECT_EQ(dialog.countText(), QStringLiteral("0 / 0"));
    EXPECT_EQ(dialog.bar()->maximum(), 0); // no value while the total is unknown
    dialog.setProgress(1, 3, QStringLiteral("Recordatorio"));
    EXPECT_EQ(dialog.flowNameText(), QStringLiteral("Recordatorio"));
    EXPECT_EQ(dialog.countText(), QStringLiteral("1 / 3"));
    // Compared as a ratio because the bar's own scale need not be the number of runs: 1 of 3 must
    // fill about 0.33 of it.
    EXPECT_NEAR(double(dialog.bar()->value()) / dialog.bar()->maximum(), 1.0 / 3, 0.01);
    // More done than the total fills the bar and goes no further, and an empty name brings the
    // placeholder back.
    dialog.setProgress(5, 3, QString());
    EXPECT_EQ(dialog.bar()->value(), dialog.bar()->maximum());
    EXPECT_EQ(dialog.flowNameText(), QStringLiteral("Procesando…"));
    // With no button at all, the dialog offers no way to cancel the batch.
    EXPECT_TRUE(dialog.findChildren<QPushButton*>().isEmpty());
}

} // namespace
} // namespace tallyra
