/*
 * Covers the run history, the run detail, the pacing of their reloads and the dialogs that come
 * before a re-run or a resend. Tests put runs, action results and outgoing messages in the
 * fixture's database, open a page through RunsRig and compare its labels and model rows with fixed
 * Spanish texts. Several cases give one client both a result and a message, because the message's
 * state decides what is shown. Runs and resends go through the fixture, which records the calls,
 * so a dialog that was called off can be shown to have started nothing.
 */
#include "flows_ui_fixture.h"

#include "platform/studio_day.h"

#include "design_system/components/pill.h"
#include "design_system/feedback/snack_bar.h"
#include "flows/domain/errors.h"
#include "flows/presentation/flow_runs_pages.h"
#include "flows/presentation/paced_reload.h"
#include "flows/presentation/run_members_model.h"
#include "design_system/theme/theme.h"
#include "flows/presentation/test_mode_badge.h"
#include "shared/logging/fire_and_forget.h"
#include "support/run_detail_lines.h"
#include "support/run_task.h"
#include "support/wait_until.h"
#include "support/shown_dialog.h"

#include <QSignalSpy>

#include <QDialog>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimeZone>
#include <QTreeView>

#include <gtest/gtest.h>

namespace tallyra {
namespace {

using test::FlowsUiFixture;
using test::resultLines;
using test::waitUntil;

// Builds one action result without a run id. A test that writes results straight through the
// repository has to set runId itself. The scope says whom the result is about, the error goes with
// failed results and the reason with skipped ones.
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


// Accepts the null that a missing dialog gives and turns it into a test failure instead of a
// crash. ASSERT only leaves this helper, so the calling test goes on after such a failure.
void answer(QDialog* dialog, const char* button)
{
    ASSERT_NE(dialog, nullptr);
    auto* pressed = dialog->findChild<QPushButton*>(QString::fromLatin1(button));
    ASSERT_NE(pressed, nullptr);
    pressed->click();
}

// Only a ceiling for waits on what the pages show: a read on a machine at high load can take
// seconds, and the verdict is the outcome's, never the time's.
constexpr int kReadCeilingMs = 60000;

// The order of the members matters: flow is initialised from fx, so fx must come first, and window
// is destroyed before fx, taking its pages with it while the database is still there.
struct RunsRig {
    FlowsUiFixture fx;
    QWidget window;
    qint64 flow = fx.addFlow(QStringLiteral("Devengamiento mensual"));

    // Waits for the page to leave its loading state, whichever state follows. An empty history
    // ends the wait as well as a list does, so tests check shown() before they read rows.
    FlowRunsListPage* history()
    {
        auto* page = new FlowRunsListPage(fx.deps(), flow, &window);
        window.resize(900, 600);
        page->resize(900, 600);
        window.show();
        EXPECT_TRUE(waitUntil([&] { return page->shown() != FlowRunsListPage::Shown::loading; }, kReadCeilingMs));
        return page;
    }
    // As with the history, the error state also ends the wait. The window owns the page, and a
    // test may have several pages open in it at once.
    FlowRunDetailPage* detail(qint64 runId)
    {
        auto* page = new FlowRunDetailPage(fx.deps(), runId, &window);
        window.resize(900, 700);
        page->resize(900, 700);
        window.show();
        EXPECT_TRUE(waitUntil([&] { return page->shown() != FlowRunDetailPage::Shown::loading; }, kReadCeilingMs));
        return page;
    }
};

// One run that has finished and one that has not started, a month apart, cover both forms of a
// row's title and of its summary.
TEST(FlowRunsListPage, ListsRunsLatestFirstWithTheirSummaries)
{
    RunsRig rig;
    // Three succeeded, one failed and two skipped results. The summary expected below is "3 OK / 1
    // con error", so skipped ones are left out of it.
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
    // The March run is expected above the February one.
    EXPECT_EQ(page->runs().at(0).id(), pending);
    // A run that has not started has no start time to show, so the row gives the scheduled day and
    // says so.
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("05/03/2025 (programado)"));
    EXPECT_EQ(model->index(0, 0).data(Qt::UserRole + 1).toString(), QStringLiteral("Sin resultados"));
    EXPECT_EQ(runStatusText(page->runs().at(0).status()), QStringLiteral("Pendiente"));
    // A run that started shows its local start time.
    const QDateTime start(QDate(2025, 2, 5), QTime(9, 0), QTimeZone::utc());
    // The fixture's run starts at 09:00 UTC. The expected text is converted to local time here
    // too, so the test holds in whatever time zone the machine is set to.
    EXPECT_EQ(model->index(1, 0).data().toString(), start.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    EXPECT_EQ(model->index(1, 0).data(Qt::UserRole + 1).toString(), QStringLiteral("3 OK / 1 con error"));

    // The argument is a row, not a run id: row 1 is the older run, and its id must appear in the
    // route.
    page->openRun(1);
    EXPECT_EQ(rig.fx.navigations(), QStringList{QStringLiteral("/settings/flows/%1/runs/%2").arg(rig.flow).arg(older)});
}

TEST(FlowRunsListPage, WithoutRunsOrFlowShowsWhatItCan)
{
    RunsRig rig;
    FlowRunsListPage* page = rig.history();
    EXPECT_EQ(page->shown(), FlowRunsListPage::Shown::empty);

    // Built by hand because the rig's helper opens the history of the rig's own flow. No flow has
    // id 999, so the title falls back to the word without a name after it.
    auto* missing = new FlowRunsListPage(rig.fx.deps(), 999, &rig.window);
    ASSERT_TRUE(waitUntil([&] { return missing->shown() != FlowRunsListPage::Shown::loading; }));
    EXPECT_EQ(missing->title(), QStringLiteral("Historial"));
}

// Text and variant come from two separate functions. Listing them side by side catches a status
// that is changed in one of them but not in the other.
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

// Mixes scopes that lead to a name with scopes that do not, since a result must stay readable
// after its client is gone or when its kind is not known.
TEST(FlowRunDetailPage, GroupsResultsByOutcomeWithReadableLabels)
{
    RunsRig rig;
    const qint64 ana = rig.fx.addClient(QStringLiteral("Ana María Rodríguez Estudio de Arquitectura y Diseño Integral"));
    const qint64 bruno = rig.fx.addClient(QStringLiteral("Bruno Sánchez"));
    const qint64 service = rig.fx.addService(QStringLiteral("Liquidación Monotributo"));
    const qint64 assignment = rig.fx.addAssignment(ana, service);
    // A scope with an assignment leads to two names, the client's and the service's, shown joined
    // by a dot. A scope with only a client gives one name.
    const QString anaScope = QStringLiteral("client:%1:assignment:%2").arg(ana).arg(assignment);
    // Six results: three succeeded, one failed, two skipped, which gives the 3, 1 and 2 of the
    // summary. Client 4040 does not exist, "lote:3" is not a client scope, and "codigo_nuevo" is a
    // reason without a text of its own.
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
    // The run has no reason, and metaValue then gives an empty string.
    EXPECT_EQ(page->metaValue(QStringLiteral("Razón")), QString());
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("detailSummary"))->text(),
              QStringLiteral("Resumen: 3 OK · 1 con error · 2 salteados"));
    EXPECT_EQ(page->findChild<TestModeBadge*>(), nullptr);
    const QString anaName = QStringLiteral("Ana María Rodríguez Estudio de Arquitectura y Diseño Integral");
    // Each line is the label, a bar and the detail, with group headings in between. Scopes without
    // a name are shown as stored, a missing scope reads "global", and an unknown reason code is
    // shown as it is. The stored credentials error is replaced by a text that tells the user what
    // to do.
    EXPECT_EQ(
        resultLines(page->resultsView()),
        (QStringList{QStringLiteral("OK (3)"), anaName + QStringLiteral(" · Liquidación Monotributo | "),
                     QStringLiteral("client:4040 | "), QStringLiteral("global | "), QStringLiteral("Con error (1)"),
                     QStringLiteral("Bruno Sánchez | WhatsApp no está conectado. Conectalo en Ajustes → WhatsApp y "
                                    "volvé a ejecutar el flujo."),
                     QStringLiteral("Salteados (2)"), QStringLiteral("Bruno Sánchez | Sin teléfono cargado"),
                     QStringLiteral("lote:3 | codigo_nuevo")}));
}

// Thousands of members read as a person counts them, clients of the same name apart by their
// CUIT, and a long unknown-outcome text whole where the row cannot show it all.
TEST(FlowRunDetailPage, ManyMembersAreCountedWithDotsAndNamedWithTheirCuit)
{
    RunsRig rig;
    const qint64 first = rig.fx.addClient(QStringLiteral("Acosta, Agustín"));
    const qint64 second = rig.fx.addClient(QStringLiteral("Acosta, Agustín"));
    // Both clients have the same name, so the CUIT is the only thing that can tell their rows
    // apart.
    test::runTask(rig.fx.database().execute(QStringLiteral("UPDATE clients SET cuit = ? WHERE id = ?"),
                                            {QStringLiteral("20123456786"), first}));
    test::runTask(rig.fx.database().execute(QStringLiteral("UPDATE clients SET cuit = ? WHERE id = ?"),
                                            {QStringLiteral("27123456780"), second}));
    QList<FlowRunActionResult> results;
    // This client has a failed result here and a message of unknown outcome further down. The
    // message decides: the client is listed as unknown and the summary counts no errors.
    results << result(FlowRunActionStatus::failed, QStringLiteral("client:%1").arg(first),
                      QStringLiteral("InvalidWabaIdError: el WABA ID fue rechazado (código 100)"));
    results << result(FlowRunActionStatus::succeeded, QStringLiteral("client:%1").arg(second));
    const qint64 run = rig.fx.addRun(rig.flow, QDate(2025, 3, 5), FlowRunStatus::succeeded, results);
    QList<FlowRunActionResult> many;
    // These ids start at 10000 and belong to no stored client, so their rows have neither a name
    // nor a CUIT. With the one success above they make 1234 + 1 = 1235, shown as "1.235".
    for (int i = 0; i < 1234; ++i) {
        many << result(FlowRunActionStatus::succeeded, QStringLiteral("client:%1").arg(10000 + i));
        // These results skip addRun and go straight to the repository, so each one needs its run
        // id set here.
        many.back().runId = run;
    }
    test::runTask(rig.fx.runs().appendActionResults(rig.fx.database(), many));
    const qint64 unknownMessage = rig.fx.addMessage(run, first, OutgoingState::unknown,
                                                    QStringLiteral("Resultado desconocido: el proveedor no respondió a "
                                                                   "tiempo y no se sabe si el mensaje llegó. Consultá con "
                                                                   "el cliente antes de reenviarlo."));
    FlowRunDetailPage* page = rig.detail(run);
    ASSERT_EQ(page->shown(), FlowRunDetailPage::Shown::detail);
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("detailSummary"))->text(),
              QStringLiteral("Resumen: 1.235 OK · 0 con error · 1 con resultado desconocido · 0 salteados"));
    QAbstractItemModel* model = page->resultsView()->model();
    // Only the two groups that have members get a heading. The summary line still names the empty
    // ones with a 0.
    ASSERT_EQ(model->rowCount(), 2);
    const QModelIndex ok = model->index(0, 0);
    EXPECT_EQ(ok.data().toString(), QStringLiteral("OK (1.235)"));
    const QModelIndex unknown = model->index(1, 0);
    EXPECT_EQ(unknown.data().toString(), QStringLiteral("Resultado desconocido (1)"));
    // The same name twice, told apart by the CUIT shown beside it.
    const QModelIndex firstRow = model->index(0, 0, unknown);
    // The named client's success was stored before the 1234 others, and it is the first row of its
    // group.
    const QModelIndex secondRow = model->index(0, 0, ok);
    EXPECT_EQ(firstRow.data().toString(), QStringLiteral("Acosta, Agustín"));
    EXPECT_EQ(secondRow.data().toString(), QStringLiteral("Acosta, Agustín"));
    EXPECT_EQ(firstRow.data(RunMembersModel::cuitRole).toString(), QStringLiteral("20-12345678-6"));
    EXPECT_EQ(secondRow.data(RunMembersModel::cuitRole).toString(), QStringLiteral("27-12345678-0"));
    EXPECT_FALSE(model->index(1, 0, ok).data(RunMembersModel::cuitRole).isValid()) << "a client that did not load";
    // The unknown row's text is whole: on two lines in the row, and as the row's tooltip.
    const QString text = firstRow.data(RunMembersModel::subtitleRole).toString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("Consultá con el cliente antes de reenviarlo."))) << text.toStdString();
    EXPECT_EQ(firstRow.data(Qt::ToolTipRole).toString(), text);
    const QRect rowRect = page->resultsView()->visualRect(firstRow);
    const QFontMetrics small(Theme::current().font(TextRole::bodySmall));
    // The name takes one line in the medium font and the detail two in the small one. A shorter
    // row would cut the text that tells the user to ask the client before sending again.
    EXPECT_GE(rowRect.height(), small.height() * 2 + QFontMetrics(Theme::current().font(TextRole::bodyMedium)).height())
        << "room for the name and two lines of text";
    // A message of unknown outcome can be sent again from its own row, so its button must have an
    // area.
    EXPECT_FALSE(page->resendButtonRect(unknownMessage).isEmpty());
}

// The last argument of addRun leaves the run without a start, which the page shows as "-". The
// stored reason "user_dismissed" is turned into a readable text, and without results the model has
// no rows, not even headings.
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

// The badge follows the adapter recorded on the run. The test does not switch the fixture to test
// mode, so an old test run is still marked as one whatever mode the app is in now.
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

// The detail needs both the run and its flow. The first id matches no run, while the second run is
// stored but points at flow 777, which does not exist. Both must end in the error state instead of
// loading for ever.
TEST(FlowRunDetailPage, AMissingRunOrFlowShowsTheErrorState)
{
    RunsRig rig;
    EXPECT_EQ(rig.detail(12345)->shown(), FlowRunDetailPage::Shown::error);
    const qint64 orphan = test::runTask(rig.fx.runs().create(
        rig.fx.database(), FlowRun(FlowRunFields{.flowId = 777,
                                                 .scheduledFor = QDateTime(QDate(2025, 3, 5), QTime(0, 0), QTimeZone::utc())})));
    EXPECT_EQ(rig.detail(orphan)->shown(), FlowRunDetailPage::Shown::error);
}

// The rig's flow is re-run without a question first, unlike the message flow in a later test. The
// page creates a new run, has it executed and then opens it, leaving the failed one in the
// history.
TEST(FlowRunDetailPage, RerunStartsANewRunOfTheSameFlowAndOpensIt)
{
    RunsRig rig;
    const qint64 failed = rig.fx.addRun(rig.flow, QDate(2025, 2, 5), FlowRunStatus::failed, {}, QStringLiteral("boom"));
    // Holds the scripted run open, so the test can look at the page while it is running. Without
    // it the run could be over before the button is checked.
    test::RunGate gate;
    // Replaces the real execution: it notes which run was asked for, adds a provider error and
    // then waits at the gate. That error is what leads to the snack bar with the payment action
    // checked at the end.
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
    // Called directly because a disabled button ignores clicks. This shows that the page itself
    // refuses a second run, not just its button.
    page->rerun(); // ignored while the first runs
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !page->isRunning(); }));
    EXPECT_EQ(rig.fx.runOneCalls.size(), 1);
    const QList<FlowRun> runs = test::runTask(rig.fx.runs().listForFlow(rig.fx.database(), rig.flow));
    ASSERT_EQ(runs.size(), 2);
    // The history puts the latest run first, so the first entry is the new one, and it must be the
    // run that was executed.
    EXPECT_EQ(runs.first().id(), rig.fx.runOneCalls.first());
    // The new run is scheduled for today by the fixture's clock and does not take over the
    // February date of the run it repeats.
    EXPECT_EQ(runs.first().scheduledFor().date(), studioToday(rig.fx.clock()));
    EXPECT_EQ(rig.fx.navigations(),
              QStringList{QStringLiteral("/settings/flows/%1/runs/%2").arg(rig.flow).arg(runs.first().id())});
    // Without a business account id the payment link is the general billing page.
    SnackBarHost* host = SnackBarHost::of(page);
    // Checked before current() is used on the next line, since there may be no snack bar at all.
    ASSERT_NE(host->current(), nullptr);
    EXPECT_EQ(host->current()->request().actionLabel, QStringLiteral("Configurar pago"));
}

// The start itself fails here. The page must report it once, leave its running state and give the
// button back with its usual text.
TEST(FlowRunDetailPage, AFailedRerunStartIsShown)
{
    RunsRig rig;
    const qint64 run = rig.fx.addRun(rig.flow, QDate(2025, 2, 5), FlowRunStatus::succeeded);
    rig.fx.runOneScript = [&](qint64 runId) -> QCoro::Task<void> {
        throw FlowRunNotFoundException(runId);
        // Never reached, but it makes the lambda a coroutine. The exception is then kept in the
        // task and comes out when the page awaits it. Without this line it would be thrown from
        // the plain call instead.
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

// While its messages go out, a run reads "Enviando" with every member listed, the queued ones
// included, and nothing can be re-run; each outcome shows as it is written, and the run reads
// finished once every message has one.
TEST(FlowRunDetailPage, ARunStillSendingListsEveryMemberAndFollowsEachOutcome)
{
    RunsRig rig;
    QList<qint64> clients;
    for (const QString& name : {QStringLiteral("Ana Pérez"), QStringLiteral("Bruno Díaz"), QStringLiteral("Carla Gómez"),
                                QStringLiteral("Dante Ruiz"), QStringLiteral("Elena Sosa")})
        clients << rig.fx.addClient(name);
    // Only Ana and Elena have results. The other three are known just by their messages, so the
    // page has to join both sources to list all five clients.
    const qint64 run = rig.fx.addRun(
        rig.flow, QDate(2025, 3, 5), FlowRunStatus::succeeded,
        {result(FlowRunActionStatus::succeeded, QStringLiteral("client:%1").arg(clients[0])),
         result(FlowRunActionStatus::skipped, QStringLiteral("client:%1").arg(clients[4]), {}, QStringLiteral("no_phone"))});
    // Ana has a result and a sent message, yet she must count once: the summary says 1 OK, not 2.
    const qint64 sent = rig.fx.addMessage(run, clients[0], OutgoingState::sent);
    const qint64 sending = rig.fx.addMessage(run, clients[1], OutgoingState::sending);
    const qint64 queuedC = rig.fx.addMessage(run, clients[2], OutgoingState::toSend);
    const qint64 queuedD = rig.fx.addMessage(run, clients[3], OutgoingState::toSend);
    Q_UNUSED(sent);

    FlowRunDetailPage* page = rig.detail(run);
    ASSERT_EQ(page->shown(), FlowRunDetailPage::Shown::detail);
    EXPECT_TRUE(page->isSending());
    // The run is stored as succeeded, but open messages take precedence, so it reads as sending
    // and shows no finish time yet.
    EXPECT_EQ(page->metaValue(QStringLiteral("Estado")), QStringLiteral("Enviando"));
    EXPECT_EQ(page->metaValue(QStringLiteral("Finalizado")), QStringLiteral("-"));
    // The one message being sent and the two queued ones together make the 3 still to send.
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("detailSummary"))->text(),
              QStringLiteral("Resumen: 1 OK · 0 con error · 1 salteados · 3 por enviar"));
    EXPECT_EQ(resultLines(page->resultsView()),
              (QStringList{QStringLiteral("Enviando (3)"), QStringLiteral("Bruno Díaz | Enviando…"),
                           QStringLiteral("Carla Gómez | Por enviar"), QStringLiteral("Dante Ruiz | Por enviar"),
                           QStringLiteral("OK (1)"), QStringLiteral("Ana Pérez | "), QStringLiteral("Salteados (1)"),
                           QStringLiteral("Elena Sosa | Sin teléfono cargado")}));
    // Both actions are off while messages are open, since starting either now could send a client
    // the same message twice.
    EXPECT_FALSE(page->rerunButton()->isEnabled());
    EXPECT_FALSE(page->resendPendingButton()->isEnabled());

    // The history says so too.
    FlowRunsListPage* history = rig.history();
    ASSERT_EQ(history->shown(), FlowRunsListPage::Shown::list);
    // This role is the flag by which a history row marks its run as still sending. The summary
    // role tells the same with a count.
    EXPECT_TRUE(history->view()->model()->index(0, 0).data(Qt::UserRole + 6).toBool());
    EXPECT_TRUE(history->view()->model()->index(0, 0).data(Qt::UserRole + 1).toString().endsWith(
        QStringLiteral(" · 3 por enviar")));

    // The outcomes come in one by one, as the sender writes them.
    const QDateTime now = rig.fx.clock().nowUtc();
    // Written directly to the outbox without telling the page, so the page has to notice the
    // change by itself.
    test::runTask(rig.fx.outbox().finish(rig.fx.database(), sending, OutgoingState::sent, QStringLiteral("wamid.B"),
                                         std::nullopt, std::nullopt, now));
    test::runTask(rig.fx.outbox().finish(rig.fx.database(), queuedC, OutgoingState::failed, std::nullopt,
                                         std::nullopt, QStringLiteral("MetaApiError: (#131026) undeliverable"), now));
    // While the run sends, the page reads at a pace that grows with each read's length: on a busy
    // machine that is seconds, so the waits are for the outcome, not for a time.
    ASSERT_TRUE(waitUntil(
        [&] {
            // Two of the three open messages now have an outcome, so 3 - 2 = 1 is left. Waiting
            // for the end of the text also means both changes were read, not only the first.
            return page->findChild<QLabel*>(QStringLiteral("detailSummary"))
                ->text()
                .endsWith(QStringLiteral("1 por enviar"));
        },
        kReadCeilingMs));
    // One queued message is enough to keep the whole run in the sending state.
    EXPECT_EQ(page->metaValue(QStringLiteral("Estado")), QStringLiteral("Enviando"));
    test::runTask(rig.fx.outbox().finish(rig.fx.database(), queuedD, OutgoingState::unknown, std::nullopt,
                                         std::nullopt, QStringLiteral("NetworkTimeoutError: no answer in 10 s"), now));
    // The last open message has its outcome, an unknown one, and that ends the sending just as a
    // sent or failed one would.
    ASSERT_TRUE(waitUntil([&] { return !page->isSending(); }, kReadCeilingMs));
    EXPECT_EQ(page->metaValue(QStringLiteral("Estado")), QStringLiteral("Completado"));
    EXPECT_NE(page->metaValue(QStringLiteral("Finalizado")), QStringLiteral("-"));
    // Ana and Bruno were sent, Carla failed, Dante is unknown and Elena was skipped: five clients,
    // each counted once. The part about messages still to send is gone.
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("detailSummary"))->text(),
              QStringLiteral("Resumen: 2 OK · 1 con error · 1 con resultado desconocido · 1 salteados"));
    const QStringList lines = resultLines(page->resultsView());
    EXPECT_TRUE(lines.contains(QStringLiteral("Resultado desconocido (1)"))) << lines.join('\n').toStdString();
    // The stored timeout text is technical, so the row shows the general wording for unknown
    // outcomes in its place.
    EXPECT_TRUE(lines.contains(QStringLiteral("Dante Ruiz | ") + unknownOutcomeText(std::nullopt)))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(page->rerunButton()->isEnabled());
    EXPECT_TRUE(page->resendPendingButton()->isEnabled());
    EXPECT_FALSE(page->resendButtonRect(queuedC).isEmpty());
    EXPECT_FALSE(page->resendButtonRect(queuedD).isEmpty());
    // The variable is named after the state the message began in. It has been sent by now, so its
    // row offers no resend, unlike the failed and the unknown one.
    EXPECT_TRUE(page->resendButtonRect(sending).isEmpty());
}

// The run pages read one read at a time: changes seen during a read are never dropped, they ask
// for one more read once it ends (one, however many came); while a run sends, that read waits out
// its pause first.
TEST(PacedReload, ChangesSeenDuringAReadAskForOneMoreAfterIt)
{
    // Both modes must keep the same count of reads. Pacing may only change when the second read
    // begins.
    for (const bool paced : {false, true}) {
        SCOPED_TRACE(paced ? "paced" : "not paced");
        // Declared before the reload that is given its address, so it is destroyed after it.
        QObject page;
        int reads = 0;
        PacedReload reload([&reads] { ++reads; }, &page, 20);
        reload.setPaced(paced);
        reload.request();
        // The first request reads at once, in both modes, so no wait is needed before this check.
        ASSERT_EQ(reads, 1);
        // Two changes during one read must lead to a single further read, so the total ends at 2
        // and not 3.
        reload.request();
        reload.request();
        EXPECT_EQ(reads, 1) << "a second read began while the first was under way";
        EXPECT_TRUE(reload.reading());
        // The reload cannot know when a read is over. Its user must call finished(), otherwise
        // reading() stays true and the requests that were held back are not served.
        reload.finished();
        ASSERT_TRUE(waitUntil([&] { return reads == 2; }, kReadCeilingMs))
            << "the changes seen during the read were dropped";
        EXPECT_TRUE(reload.reading());
        reload.finished();
        // Nothing changed during the second read: no third one.
        QTest::qWait(150);
        // The wait above keeps the event loop running, so a third read that had been scheduled by
        // mistake would have shown up by now.
        EXPECT_EQ(reads, 2);
        EXPECT_FALSE(reload.reading());
    }
}

// The history counts a message of unknown outcome apart from the failed ones: it may have arrived.
TEST(FlowRunsListPage, AnUnknownOutcomeIsNotCountedAsAnError)
{
    RunsRig rig;
    const qint64 ana = rig.fx.addClient(QStringLiteral("Ana Pérez"));
    const qint64 bruno = rig.fx.addClient(QStringLiteral("Bruno Díaz"));
    const qint64 carla = rig.fx.addClient(QStringLiteral("Carla Gómez"));
    // Bruno's and Carla's results are both stored as failed. Only their messages tell the two
    // apart.
    const qint64 run = rig.fx.addRun(
        rig.flow, QDate(2025, 3, 5), FlowRunStatus::succeeded,
        {result(FlowRunActionStatus::succeeded, QStringLiteral("client:%1").arg(ana)),
         result(FlowRunActionStatus::failed, QStringLiteral("client:%1").arg(bruno), QStringLiteral("Resultado desconocido: x")),
         result(FlowRunActionStatus::failed, QStringLiteral("client:%1").arg(carla), QStringLiteral("No se envió: x"))});
    rig.fx.addMessage(run, ana, OutgoingState::sent);
    rig.fx.addMessage(run, bruno, OutgoingState::unknown, QStringLiteral("Resultado desconocido: x"));
    rig.fx.addMessage(run, carla, OutgoingState::failed, QStringLiteral("No se envió: x"));
    FlowRunsListPage* page = rig.history();
    ASSERT_EQ(page->shown(), FlowRunsListPage::Shown::list);
    // Of the two failed results one is counted as an error and the other as unknown, following the
    // states of the messages.
    EXPECT_EQ(page->view()->model()->index(0, 0).data(Qt::UserRole + 1).toString(),
              QStringLiteral("1 OK / 1 con error · 1 con resultado desconocido"));
}

// "Reenviar los pendientes" sends every message that never reached its client after one
// confirmation; the ones of unknown outcome are named apart and go only when that is confirmed too.
TEST(FlowRunDetailPage, ResendPendingAsksOnceAndTheUnknownOnesApart)
{
    RunsRig rig;
    const qint64 ana = rig.fx.addClient(QStringLiteral("Ana Pérez"));
    const qint64 bruno = rig.fx.addClient(QStringLiteral("Bruno Díaz"));
    const qint64 carla = rig.fx.addClient(QStringLiteral("Carla Gómez"));
    const qint64 dante = rig.fx.addClient(QStringLiteral("Dante Ruiz"));
    // The run has no action results, so the page builds its rows and counts from the messages
    // alone.
    const qint64 run = rig.fx.addRun(rig.flow, QDate(2025, 3, 5), FlowRunStatus::succeeded);
    rig.fx.addMessage(run, ana, OutgoingState::sent);
    const qint64 failedB = rig.fx.addMessage(run, bruno, OutgoingState::failed, QStringLiteral("No se envió: x"));
    const qint64 failedC = rig.fx.addMessage(run, carla, OutgoingState::failed, QStringLiteral("No se envió: x"));
    const qint64 unknownD = rig.fx.addMessage(run, dante, OutgoingState::unknown);
    FlowRunDetailPage* page = rig.detail(run);
    // Made before the first click so that no signal is missed. It counts each resend request that
    // comes to an end, including those called off.
    QSignalSpy finished(page, &FlowRunDetailPage::resendFinished);

    page->resendPendingButton()->click();
    QDialog* pending = test::waitForDialog(page, QStringLiteral("resendPendingDialog"));
    ASSERT_NE(pending, nullptr);
    // The 2 are Bruno and Carla. Ana already has her message, and Dante's unknown one is left to
    // the second dialog.
    EXPECT_TRUE(pending->findChild<QLabel*>(QStringLiteral("confirmText"))->text().startsWith(
        QStringLiteral("Se reenvían 2 mensajes que no les llegaron")));
    answer(pending, "confirmAccept");
    // The second dialog only appears once the first is accepted. It names the client, because this
    // one may already have the message.
    QDialog* unknown = test::waitForDialog(page, QStringLiteral("resendUnknownDialog"));
    ASSERT_NE(unknown, nullptr);
    EXPECT_TRUE(unknown->findChild<QLabel*>(QStringLiteral("confirmText"))->text().contains(QStringLiteral("Dante Ruiz")));
    EXPECT_TRUE(rig.fx.resendCalls.isEmpty()) << "nothing goes before both answers";
    // Declining here leaves out only the unknown message. The two failed ones were confirmed in
    // the first dialog and are still sent.
    answer(unknown, "confirmCancel");
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(rig.fx.resendCalls, (QList<qint64>{failedB, failedC}));
    // Ana's message and the two resent ones make 3 OK, and Dante's stays unknown. The page has
    // read the data again by the time the signal comes.
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("detailSummary"))->text(),
              QStringLiteral("Resumen: 3 OK · 0 con error · 1 con resultado desconocido · 0 salteados"));

    // The unknown one's own "Reenviar" asks first as well; called off, nothing goes.
    const QRect button = page->resendButtonRect(unknownD);
    ASSERT_FALSE(button.isEmpty());
    // The button is found by its rectangle inside the list, so the click goes to the view's
    // viewport, the widget whose coordinates the rectangle uses.
    QTest::mouseClick(page->resultsView()->viewport(), Qt::LeftButton, {}, button.center());
    answer(test::waitForDialog(page, QStringLiteral("resendUnknownDialog")), "confirmCancel");
    // Calling it off also ends the request and sends the signal, so the count goes to 2 while the
    // recorded resends stay at 2 from before.
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 2; }));
    EXPECT_EQ(rig.fx.resendCalls.size(), 2);
    // The rectangle is asked for again at each click, as a reload can move the rows.
    QTest::mouseClick(page->resultsView()->viewport(), Qt::LeftButton, {}, page->resendButtonRect(unknownD).center());
    answer(test::waitForDialog(page, QStringLiteral("resendUnknownDialog")), "confirmAccept");
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 3; }));
    EXPECT_EQ(rig.fx.resendCalls, (QList<qint64>{failedB, failedC, unknownD}));
    // After Dante's resend all four messages are sent, so there is nothing left for the button to
    // do.
    EXPECT_FALSE(page->resendPendingButton()->isEnabled());
}

// "Re-correr" of a flow that sends messages says first how many clients already have this run's
// message and whom the new run sends to; called off, nothing runs.
TEST(FlowRunDetailPage, RerunOfAMessageFlowAsksWhomToSendToWithTheRunsNumbers)
{
    RunsRig rig;
    // The WhatsApp action is what makes the page ask before it runs this flow again.
    const qint64 flow = rig.fx.addFlow(QStringLiteral("Aviso mensual"), TriggerSchedule::monthlyOnDay(5),
                                       {test::whatsAppAction(1, QStringLiteral("t-1"))});
    const qint64 run = rig.fx.addRun(flow, QDate(2025, 3, 5), FlowRunStatus::succeeded);
    // Five clients with one message each: three sent, one unknown, one failed. These are the "3 de
    // 5", "De 1 cliente" and "A 1 cliente" of the dialog, which also cover the singular wording.
    for (const OutgoingState state : {OutgoingState::sent, OutgoingState::sent, OutgoingState::sent,
                                      OutgoingState::unknown, OutgoingState::failed})
        rig.fx.addMessage(run, rig.fx.addClient(QStringLiteral("Cliente")), state);
    FlowRunDetailPage* page = rig.detail(run);
    QSignalSpy finished(page, &FlowRunDetailPage::rerunFinished);

    page->rerunButton()->click();
    QDialog* asked = test::waitForDialog(page, QStringLiteral("rerunDialog"));
    ASSERT_NE(asked, nullptr);
    const QString text = asked->findChild<QLabel*>(QStringLiteral("rerunText"))->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Esta ejecución ya le envió el mensaje a 3 de 5 clientes. De 1 cliente "
                                               "no se sabe si le llegó: puede que ya lo tenga. A 1 cliente no le llegó.")))
        << text.toStdString();
    auto* onlyMissing = asked->findChild<QRadioButton*>(QStringLiteral("rerunOnlyMissing"));
    // The choice selected at first is the narrower one, so accepting without reading does not send
    // to everyone again.
    EXPECT_TRUE(onlyMissing->isChecked());
    // The month comes from the run being repeated, scheduled for 5 March 2025.
    EXPECT_EQ(onlyMissing->text(), QStringLiteral("Solo a quienes todavía no lo recibieron en marzo 2025"));
    answer(asked, "confirmCancel");
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_TRUE(rig.fx.runOneCalls.isEmpty());
    // The new run is only created once the dialog is accepted: after calling it off the flow still
    // has its single run.
    EXPECT_EQ(test::runTask(rig.fx.runs().listForFlow(rig.fx.database(), flow)).size(), 1);
    EXPECT_TRUE(page->rerunButton()->isEnabled());

    // Each radio button is paired with the recipients that the run must receive. The first is
    // already selected when the dialog opens, and clicking it keeps it selected.
    for (const auto& [choice, recipients] : {std::pair{"rerunOnlyMissing", RunRecipients::notYetSent},
                                            std::pair{"rerunEveryone", RunRecipients::everyone}}) {
        // The page is still there after a re-run because the fixture only records navigations, so
        // the same button can be pressed again.
        page->rerunButton()->click();
        asked = test::waitForDialog(page, QStringLiteral("rerunDialog"));
        ASSERT_NE(asked, nullptr);
        asked->findChild<QRadioButton*>(QString::fromLatin1(choice))->click();
        answer(asked, "confirmAccept");
        ASSERT_TRUE(waitUntil([&] { return !page->isRunning(); }));
        ASSERT_FALSE(rig.fx.runRecipients.isEmpty());
        EXPECT_EQ(rig.fx.runRecipients.last(), recipients);
    }
    // One call for each accepted dialog. The one that was called off added none.
    EXPECT_EQ(rig.fx.runOneCalls.size(), 2);
}


// Makes the dialog's answer visible to a test that is not a coroutine. The outer optional is
// filled once the dialog has been answered, and the inner one is empty if it was called off. The
// coroutine writes through the pointer after it resumes, so the target must live until then.
QCoro::Task<void> askInto(QWidget* over, OutboxCounts counts, std::optional<std::optional<RunRecipients>>* into)
{
    QCoro::Task<std::optional<RunRecipients>> asking = askRerunRecipients(over, counts, QStringLiteral("marzo 2025"));
    *into = co_await std::move(asking);
}

// A studio-sized run's numbers read as a person counts them.
TEST(RerunRecipientsDialog, ThousandsOfClientsAreCountedWithTheThousandsDot)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    OutboxCounts counts;
    // 9876 sent + 1234 unknown + 2345 failed + 1000 still to send = 14455, which the text must
    // show as "14.455". The total includes the queued ones.
    counts.sent = 9876;
    counts.unknown = 1234;
    counts.failed = 2345;
    counts.toSend = 1000;
    std::optional<std::optional<RunRecipients>> chosen;
    // Starts the question and returns while the dialog is open, so the test can go on to find and
    // answer it. Waiting for the answer here would block, as the answer is given further down.
    fireAndForget(askInto(&window, counts, &chosen));
    QDialog* asked = test::waitForDialog(&window, QStringLiteral("rerunDialog"));
    ASSERT_NE(asked, nullptr);
    EXPECT_TRUE(asked->findChild<QLabel*>(QStringLiteral("rerunText"))
                    ->text()
                    .startsWith(QStringLiteral("Esta ejecución ya le envió el mensaje a 9.876 de 14.455 clientes. De "
                                               "1.234 clientes no se sabe si les llegó: puede que ya lo tengan. A "
                                               "2.345 clientes no les llegó. 1.000 clientes todavía por enviar.")))
        << asked->findChild<QLabel*>(QStringLiteral("rerunText"))->text().toStdString();
    answer(asked, "confirmCancel");
    // First make sure that an answer came at all, since the next line looks inside it. Cancelling
    // must then give an answer without recipients.
    ASSERT_TRUE(waitUntil([&] { return chosen.has_value(); }));
    EXPECT_FALSE(chosen->has_value());
}

} // namespace
} // namespace tallyra
