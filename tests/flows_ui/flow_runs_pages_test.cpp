#include "flows_ui_fixture.h"

#include "design_system/components/pill.h"
#include "design_system/feedback/snack_bar.h"
#include "flows/domain/errors.h"
#include "flows/presentation/flow_runs_pages.h"
#include "flows/presentation/test_mode_badge.h"
#include "support/run_task.h"
#include "support/wait_until.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimeZone>
#include <QTreeView>

#include <gtest/gtest.h>

namespace tallyra {
namespace {

using test::FlowsUiFixture;
using test::waitUntil;

FlowRunActionResult result(FlowRunActionStatus status, std::optional<QString> scope,
                           std::optional<QString> error = std::nullopt, std::optional<QString> reason = std::nullopt)
{
    FlowRunActionResult made;
    made.actionId = 1;
    made.entityScope = std::move(scope);
    made.status = status;
    made.errorMessage = std::move(error);
    made.reason = std::move(reason);
    return made;
}

// The group titles, each followed by its rows as "label | subtitle".
QStringList resultLines(QTreeView* view)
{
    QStringList lines;
    QAbstractItemModel* model = view->model();
    for (int group = 0; group < model->rowCount(); ++group) {
        const QModelIndex header = model->index(group, 0);
        lines << header.data().toString();
        for (int row = 0; row < model->rowCount(header); ++row) {
            const QModelIndex item = model->index(row, 0, header);
            lines << item.data().toString() + QStringLiteral(" | ") + item.data(Qt::UserRole + 1).toString();
        }
    }
    return lines;
}

struct RunsRig {
    FlowsUiFixture fx;
    QWidget window;
    qint64 flow = fx.addFlow(QStringLiteral("Devengamiento mensual"));

    FlowRunsListPage* history()
    {
        auto* page = new FlowRunsListPage(fx.deps(), flow, &window);
        window.resize(900, 600);
        page->resize(900, 600);
        window.show();
        EXPECT_TRUE(waitUntil([&] { return page->shown() != FlowRunsListPage::Shown::loading; }));
        return page;
    }
    FlowRunDetailPage* detail(qint64 runId)
    {
        auto* page = new FlowRunDetailPage(fx.deps(), runId, &window);
        window.resize(900, 700);
        page->resize(900, 700);
        window.show();
        EXPECT_TRUE(waitUntil([&] { return page->shown() != FlowRunDetailPage::Shown::loading; }));
        return page;
    }
};

TEST(FlowRunsListPage, ListsRunsLatestFirstWithTheirSummaries)
{
    RunsRig rig;
    const qint64 older = rig.fx.addRun(rig.flow, QDate(2025, 2, 5), FlowRunStatus::succeeded,
                                       {result(FlowRunActionStatus::succeeded, QStringLiteral("client:1")),
                                        result(FlowRunActionStatus::succeeded, QStringLiteral("client:2")),
                                        result(FlowRunActionStatus::succeeded, QStringLiteral("client:3")),
                                        result(FlowRunActionStatus::failed, QStringLiteral("client:4"), QStringLiteral("x")),
                                        result(FlowRunActionStatus::skipped, QStringLiteral("client:5"), {}, QStringLiteral("no_phone")),
                                        result(FlowRunActionStatus::skipped, QStringLiteral("client:6"), {}, QStringLiteral("no_phone"))});
    const qint64 pending = rig.fx.addRun(rig.flow, QDate(2025, 3, 5), FlowRunStatus::pending);
    FlowRunsListPage* page = rig.history();
    ASSERT_EQ(page->shown(), FlowRunsListPage::Shown::list);
    EXPECT_EQ(page->title(), QStringLiteral("Historial: Devengamiento mensual"));
    QAbstractItemModel* model = page->view()->model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(page->runs().at(0).id(), pending);
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("05/03/2025 (programado)"));
    EXPECT_EQ(model->index(0, 0).data(Qt::UserRole + 1).toString(), QStringLiteral("Sin resultados"));
    EXPECT_EQ(runStatusText(page->runs().at(0).status()), QStringLiteral("Pendiente"));
    // A run that started shows its local start time.
    const QDateTime start(QDate(2025, 2, 5), QTime(9, 0), QTimeZone::utc());
    EXPECT_EQ(model->index(1, 0).data().toString(), start.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    EXPECT_EQ(model->index(1, 0).data(Qt::UserRole + 1).toString(), QStringLiteral("3 OK / 1 con error"));

    page->openRun(1);
    EXPECT_EQ(rig.fx.navigations(), QStringList{QStringLiteral("/settings/flows/%1/runs/%2").arg(rig.flow).arg(older)});
}

TEST(FlowRunsListPage, WithoutRunsOrFlowShowsWhatItCan)
{
    RunsRig rig;
    FlowRunsListPage* page = rig.history();
    EXPECT_EQ(page->shown(), FlowRunsListPage::Shown::empty);

    auto* missing = new FlowRunsListPage(rig.fx.deps(), 999, &rig.window);
    ASSERT_TRUE(waitUntil([&] { return missing->shown() != FlowRunsListPage::Shown::loading; }));
    EXPECT_EQ(missing->title(), QStringLiteral("Historial"));
}

TEST(RunStatusPill, EachStatusHasItsTextAndVariant)
{
    const std::vector<std::tuple<FlowRunStatus, QString, PillVariant>> cases = {
        {FlowRunStatus::pending, QStringLiteral("Pendiente"), PillVariant::neutral},
        {FlowRunStatus::running, QStringLiteral("En ejecución"), PillVariant::accent},
        {FlowRunStatus::succeeded, QStringLiteral("Completado"), PillVariant::success},
        {FlowRunStatus::failed, QStringLiteral("Con error"), PillVariant::danger},
        {FlowRunStatus::skipped, QStringLiteral("Saltado"), PillVariant::warning},
    };
    for (const auto& [status, text, variant] : cases) {
        EXPECT_EQ(runStatusText(status), text);
        EXPECT_EQ(runStatusVariant(status), variant);
    }
}

TEST(FlowRunDetailPage, GroupsResultsByOutcomeWithReadableLabels)
{
    RunsRig rig;
    const qint64 ana = rig.fx.addClient(QStringLiteral("Ana María Rodríguez Estudio de Arquitectura y Diseño Integral"));
    const qint64 bruno = rig.fx.addClient(QStringLiteral("Bruno Sánchez"));
    const qint64 service = rig.fx.addService(QStringLiteral("Liquidación Monotributo"));
    const qint64 assignment = rig.fx.addAssignment(ana, service);
    const QString anaScope = QStringLiteral("client:%1:assignment:%2").arg(ana).arg(assignment);
    const qint64 run = rig.fx.addRun(
        rig.flow, QDate(2025, 3, 5), FlowRunStatus::succeeded,
        {result(FlowRunActionStatus::succeeded, anaScope),
         result(FlowRunActionStatus::skipped, QStringLiteral("client:%1").arg(bruno), {}, QStringLiteral("no_phone")),
         result(FlowRunActionStatus::failed, QStringLiteral("client:%1").arg(bruno),
                QStringLiteral("Bad state: WhatsApp credentials not configured")),
         result(FlowRunActionStatus::succeeded, QStringLiteral("client:4040")),
         result(FlowRunActionStatus::succeeded, std::nullopt),
         result(FlowRunActionStatus::skipped, QStringLiteral("lote:3"), {}, QStringLiteral("codigo_nuevo"))});
    FlowRunDetailPage* page = rig.detail(run);
    ASSERT_EQ(page->shown(), FlowRunDetailPage::Shown::detail);
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("detailFlowName"))->text(), QStringLiteral("Devengamiento mensual"));
    EXPECT_EQ(page->metaValue(QStringLiteral("Programado para")), QStringLiteral("05/03/2025"));
    // The studio's clock, as the history lists the runs.
    const QString nineUtc = QDateTime(QDate(2025, 3, 5), QTime(9, 0), QTimeZone::utc())
                                .toLocalTime()
                                .toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    EXPECT_EQ(page->metaValue(QStringLiteral("Iniciado")), nineUtc);
    EXPECT_EQ(page->metaValue(QStringLiteral("Finalizado")), nineUtc);
    EXPECT_EQ(page->metaValue(QStringLiteral("Estado")), QStringLiteral("Completado"));
    EXPECT_EQ(page->metaValue(QStringLiteral("Razón")), QString());
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("detailSummary"))->text(),
              QStringLiteral("Resumen: 3 OK · 1 con error · 2 salteados"));
    EXPECT_EQ(page->findChild<TestModeBadge*>(), nullptr);
    const QString anaName = QStringLiteral("Ana María Rodríguez Estudio de Arquitectura y Diseño Integral");
    EXPECT_EQ(
        resultLines(page->resultsView()),
        (QStringList{QStringLiteral("OK (3)"), anaName + QStringLiteral(" · Liquidación Monotributo | "),
                     QStringLiteral("client:4040 | "), QStringLiteral("global | "), QStringLiteral("Con error (1)"),
                     QStringLiteral("Bruno Sánchez | WhatsApp no está conectado. Conectalo en Ajustes → WhatsApp y "
                                    "volvé a ejecutar el flujo."),
                     QStringLiteral("Salteados (2)"), QStringLiteral("Bruno Sánchez | Sin teléfono cargado"),
                     QStringLiteral("lote:3 | codigo_nuevo")}));
}

TEST(FlowRunDetailPage, ASkippedRunShowsItsReasonAndNoGroups)
{
    RunsRig rig;
    const qint64 run = rig.fx.addRun(rig.flow, QDate(2025, 3, 5), FlowRunStatus::skipped, {},
                                     QStringLiteral("user_dismissed"), false);
    FlowRunDetailPage* page = rig.detail(run);
    ASSERT_EQ(page->shown(), FlowRunDetailPage::Shown::detail);
    EXPECT_EQ(page->metaValue(QStringLiteral("Iniciado")), QStringLiteral("-"));
    EXPECT_EQ(page->metaValue(QStringLiteral("Estado")), QStringLiteral("Saltado"));
    EXPECT_EQ(page->metaValue(QStringLiteral("Razón")), QStringLiteral("Saltado por el usuario"));
    EXPECT_EQ(page->resultsView()->model()->rowCount(), 0);
}

TEST(FlowRunDetailPage, ARunThroughTheTestModeSaysSo)
{
    RunsRig rig;
    const qint64 run = test::runTask(rig.fx.runs().create(
        rig.fx.database(), FlowRun(FlowRunFields{.flowId = rig.flow,
                                                 .scheduledFor = QDateTime(QDate(2025, 3, 5), QTime(0, 0), QTimeZone::utc()),
                                                 .adapterUsed = QStringLiteral("logging")})));
    FlowRunDetailPage* page = rig.detail(run);
    auto* badge = page->findChild<TestModeBadge*>(QStringLiteral("runTestModeBadge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->label(), QStringLiteral("Ejecución en modo prueba"));
}

TEST(FlowRunDetailPage, AMissingRunOrFlowShowsTheErrorState)
{
    RunsRig rig;
    EXPECT_EQ(rig.detail(12345)->shown(), FlowRunDetailPage::Shown::error);
    const qint64 orphan = test::runTask(rig.fx.runs().create(
        rig.fx.database(), FlowRun(FlowRunFields{.flowId = 777,
                                                 .scheduledFor = QDateTime(QDate(2025, 3, 5), QTime(0, 0), QTimeZone::utc())})));
    EXPECT_EQ(rig.detail(orphan)->shown(), FlowRunDetailPage::Shown::error);
}

TEST(FlowRunDetailPage, RerunStartsANewRunOfTheSameFlowAndOpensIt)
{
    RunsRig rig;
    const qint64 failed = rig.fx.addRun(rig.flow, QDate(2025, 2, 5), FlowRunStatus::failed, {}, QStringLiteral("boom"));
    test::RunGate gate;
    rig.fx.runOneScript = [&](qint64 runId) {
        rig.fx.runOneCalls << runId;
        rig.fx.metaErrors << GenericMetaError(131056);
        return gate.wait();
    };
    FlowRunDetailPage* page = rig.detail(failed);
    page->rerunButton()->click();
    ASSERT_TRUE(waitUntil([&] { return rig.fx.runOneCalls.size() == 1; }));
    EXPECT_FALSE(page->rerunButton()->isEnabled());
    EXPECT_EQ(page->rerunButton()->text(), QStringLiteral("Ejecutando…"));
    page->rerun(); // ignored while the first runs
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !page->isRunning(); }));
    EXPECT_EQ(rig.fx.runOneCalls.size(), 1);
    const QList<FlowRun> runs = test::runTask(rig.fx.runs().listForFlow(rig.fx.database(), rig.flow));
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs.first().id(), rig.fx.runOneCalls.first());
    EXPECT_EQ(runs.first().scheduledFor().date(), QDate(2025, 3, 31));
    EXPECT_EQ(rig.fx.navigations(),
              QStringList{QStringLiteral("/settings/flows/%1/runs/%2").arg(rig.flow).arg(runs.first().id())});
    // Without a business account id the payment link is the general billing page.
    SnackBarHost* host = SnackBarHost::of(page);
    ASSERT_NE(host->current(), nullptr);
    EXPECT_EQ(host->current()->request().actionLabel, QStringLiteral("Configurar pago"));
}

TEST(FlowRunDetailPage, AFailedRerunStartIsShown)
{
    RunsRig rig;
    const qint64 run = rig.fx.addRun(rig.flow, QDate(2025, 2, 5), FlowRunStatus::succeeded);
    rig.fx.runOneScript = [&](qint64 runId) -> QCoro::Task<void> {
        throw FlowRunNotFoundException(runId);
        co_return;
    };
    FlowRunDetailPage* page = rig.detail(run);
    page->rerun();
    ASSERT_TRUE(waitUntil([&] { return !page->isRunning(); }));
    const QStringList shown = test::takeSnackBars(page);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first()
                == QStringLiteral("No se pudo re-correr: ")
                    + QStringLiteral("Lo que querías usar ya no existe: puede que se haya borrado en otra pantalla. "
                                     "Actualizá la pantalla y volvé a intentar."));
    EXPECT_TRUE(page->rerunButton()->isEnabled());
    EXPECT_EQ(page->rerunButton()->text(), QStringLiteral("Re-correr"));
}

} // namespace
} // namespace tallyra
