/*
 * Drives the support screens (new ticket, ticket list and detail, crash report) through their real
 * widgets and checks texts, button states and what leaves for the support desk. SupportScreenRig
 * wires the screens either to a loopback HTTP server, where a test scripts status codes or dropped
 * connections, or to FlakyDesk, which throws chosen exceptions without any network. The rig's
 * ticket repository, clock and crash flag are shared by both wirings, so a test can look behind
 * the screen after acting on it. A typical test prepares the answers, sets a signal spy, clicks,
 * answers a confirmation if one opens, waits for the result and then drains the snack bars. The
 * recurring rule under test is that a request which may already have reached the desk is repeated
 * only after the user confirms.
 */
#include "onboarding_test_support.h"

#include "design_system/feedback/snack_bar.h"
#include "onboarding/application/support_ports.h"
#include "onboarding/application/support_state.h"
#include "onboarding/application/support_use_cases.h"
#include "platform/http_client.h"
#include "onboarding/presentation/crash_prompt_dialog.h"
#include "onboarding/presentation/support_page.h"
#include "onboarding/presentation/support_screen_parts.h"
#include "support/wait_until.h"
#include "support/shown_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace tallyra;
using test::LoopbackHttpServer;
using test::runTask;
using test::waitUntil;

namespace {

// Finds a descendant at any depth by object name and type. A missing name or a different type
// gives nullptr, and many callers dereference the result at once, so renaming a widget in the
// screens crashes these tests instead of failing an expectation.
template <typename T = QWidget>
T* named(QWidget* root, const char* name)
{
    return root->findChild<T*>(QLatin1String(name));
}

// Every snack bar queued on the widget's window, oldest first; the queue is emptied.
QStringList takeSnackBars(QWidget* widget)
{
    // Each window has its own queue: a message shown on the page is not found by asking the
    // dialog, which is how the tests tell where a message appeared.
    SnackBarHost* host = SnackBarHost::of(widget);
    QStringList messages;
    while (SnackBar* current = host->current()) {
        // The text is copied before the dismissal, because the bar may not outlive it. The loop
        // ends once the host has no current bar left.
        messages.append(current->request().message);
        host->dismissCurrent();
    }
    return messages;
}

// Builds the desk's ticket list answer with exactly one ticket that awaits the user. Both values
// are pasted into the JSON as they are, so they must not contain quotes or backslashes.
QByteArray listBody(const QString& id, const QString& subject)
{
    return QStringLiteral(R"({"items":[{"id":"%1","subject":"%2","category":"QUESTION","status":"AWAITING_USER","createdAt":"2026-03-01T10:00:00Z"}]})")
        .arg(id, subject)
        .toUtf8();
}

// A desk whose sends and deletes first fail with the queued failures, then succeed.
class FlakyDesk final : public SupportApiPort {
public:
    // One queue serves both sends and deletes, taken from the front in call order. With an empty
    // queue the call succeeds.
    QList<std::exception_ptr> failures;
    // Both counters include the failed calls, so one failure followed by a successful retry reads
    // 2.
    int sends = 0;
    int deletes = 0;

    QCoro::Task<QString> initTicket(InitTicketRequest) override
    {
        // Counted before the throw, otherwise a failed attempt would be invisible to the tests.
        // The body is a coroutine, so the exception travels in the task and surfaces where the
        // caller awaits it, as a real network failure would.
        ++sends;
        if (!failures.isEmpty())
            std::rethrow_exception(failures.takeFirst());
        // The call number fills the last twelve digits, padded with zeros: the second send returns
        // 9d2f4c1e-0000-4000-8000-000000000002. The first eight characters stay fixed, and the
        // crash report test expects them in its message.
        co_return QStringLiteral("9d2f4c1e-0000-4000-8000-%1").arg(sends, 12, 10, QLatin1Char('0'));
    }
    QCoro::Task<QList<MyTicketSummary>> listMyTickets(int) override { co_return QList<MyTicketSummary>{}; }
    QCoro::Task<void> deleteMyTicket(QString) override
    {
        ++deletes;
        if (!failures.isEmpty())
            std::rethrow_exception(failures.takeFirst());
        // Keeps the function a coroutine; without it the override would have to return a task by
        // hand and the exception above would be thrown straight at the caller.
        co_return;
    }
};

// Keeps the concrete type of the error, because the exception pointer is made from E itself.
// Handlers that tell a timeout from a refusal by type therefore see the same type a test queued.
template <typename E>
std::exception_ptr failureOf(E error)
{
    return std::make_exception_ptr(std::move(error));
}

// Clicks the confirming or the cancelling button of the question open over `parent`.
void answerQuestion(QWidget* parent, const char* name, bool yes)
{
    // The question opens some time after the click, so it is waited for. The assertion below
    // leaves only this helper when no dialog comes; the calling test runs on and fails at its own
    // checks.
    QDialog* question = test::waitForDialog(parent, QLatin1String(name));
    ASSERT_NE(question, nullptr) << name;
    named<QPushButton>(question, yes ? "confirmAccept" : "confirmCancel")->click();
}

// Passing true starts the rig with a crash flag pending, which is what makes the page show its
// crash banner.
struct SupportScreenRig : test::OnboardingRig {
    explicit SupportScreenRig(bool crash = false) : OnboardingRig(crash) {}

    SupportScreenSources sources()
    {
        SupportScreenSources wired;
        wired.submit = account().submitTicketUseCase();
        wired.remove = account().deleteMyTicketUseCase();
        wired.tickets = &account().myTickets();
        wired.crash = &account().crashFlag();
        // The lambda holds the rig by pointer, so the rig must outlive every page and dialog built
        // from these sources. The tests declare the rig first, which destroys it last.
        wired.studioSettings = [this] { return studio->load(); };
        wired.clock = clock;
        return wired;
    }

    // The same screens with sends and deletes going to `desk`.
    SupportScreenSources sourcesOver(std::shared_ptr<SupportApiPort> desk)
    {
        SupportScreenSources wired = sources();
        // Only the port is swapped. The repository is still the account's own, so a ticket sent
        // through the fake desk can be read back from the same local store.
        wired.submit = std::make_shared<SubmitTicketUseCase>(desk, account().ticketRepository(), QStringLiteral("tallyra"),
                                                             QStringLiteral("1.0.0"), [this] { return readMachineId(); },
                                                             clock);
        // The ticket list is left as sources() wired it: it keeps asking the loopback server even
        // when sends and deletes go to the fake desk.
        wired.remove = std::make_shared<DeleteMyTicketUseCase>(desk, account().ticketRepository());
        return wired;
    }

    // A page whose first load found the desk unreachable.
    std::unique_ptr<SupportPage> openPage()
    {
        auto page = std::make_unique<SupportPage>(sources());
        page->resize(900, 800);
        page->show();
        // State 0 lasts until the first load settles; after it the tests see 1 for an empty list
        // and 3 for a filled one. A test that needs a particular first answer has to script the
        // server before calling this.
        waitUntil([&] { return page->ticketsList()->shownState() != 0; });
        return page;
    }
};

// One dialog goes through every row, so the footer, the tooltip and the button must also recover
// when a later row completes the form.
TEST(NewTicketDialogTest, TheFooterNamesWhatIsMissingAndOnlyACompleteFormCanBeSent)
{
    SupportScreenRig rig;
    NewTicketDialog dialog(rig.sources().newTicket());
    dialog.show();
    auto* subject = named<QLineEdit>(&dialog, "ticketSubject");
    auto* description = named<QPlainTextEdit>(&dialog, "ticketDescription");
    auto* consent = named<QCheckBox>(&dialog, "consent_checkbox");
    auto* submit = named<QPushButton>(&dialog, "submit_button");
    auto* missing = named<QLabel>(&dialog, "ticketMissing");
    struct Case {
        QString subject;
        QString description;
        bool consent;
        QStringList missing;
    };
    // The limits are tested on trimmed text. A subject of three spaces counts as missing, and "
    // 123456789 " has eleven characters but only nine after trimming, one short of the ten
    // required. "1234567890" is exactly enough.
    const Case cases[] = {
        {QStringLiteral("   "), QStringLiteral("Algo pasó con el extracto"), true, {QStringLiteral("asunto")}},
        {QStringLiteral("Asunto"), QStringLiteral(" 123456789 "), true, {QStringLiteral("descripción (mín. 10 caracteres)")}},
        {QStringLiteral("Asunto"), QStringLiteral("1234567890"), true, {}},
        {QStringLiteral("Asunto"), QStringLiteral("1234567890"), false, {QStringLiteral("aceptar el envío de datos")}},
        {QString(), QString(), false,
         {QStringLiteral("asunto"), QStringLiteral("descripción (mín. 10 caracteres)"), QStringLiteral("aceptar el envío de datos")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing.join(QLatin1Char('|')).toStdString());
        // All three inputs are set for each row, since the dialog still holds the values of the
        // row before.
        subject->setText(c.subject);
        description->setPlainText(c.description);
        consent->setChecked(c.consent);
        EXPECT_EQ(dialog.missingFields(), c.missing);
        EXPECT_EQ(submit->isEnabled(), c.missing.isEmpty());
        EXPECT_EQ(missing->isVisibleTo(&dialog), !c.missing.isEmpty());
        if (!c.missing.isEmpty()) {
            // The same list is joined in two ways: the footer uses a middle dot and a final full
            // stop, the tooltip uses commas and no stop. With two fields missing, the footer reads
            // "Falta: a · b." and the tooltip "Falta: a, b".
            EXPECT_EQ(missing->text(), QStringLiteral("Falta: ") + c.missing.join(QStringLiteral(" · ")) + QLatin1Char('.'));
            EXPECT_EQ(submit->toolTip(), QStringLiteral("Falta: ") + c.missing.join(QStringLiteral(", ")));
        } else {
            EXPECT_EQ(submit->toolTip(), QString());
        }
    }
    // The order matters as well as the names: another test here picks a category by index 1 and
    // expects QUESTION in the request.
    QStringList categories;
    auto* category = named<QComboBox>(&dialog, "ticketCategory");
    for (int i = 0; i < category->count(); ++i)
        categories.append(category->itemText(i));
    EXPECT_EQ(categories, (QStringList{"Bug / Error", "Pregunta", "Sugerencia de mejora", "Facturación / Pago", "Otro"}));
}

// The studio settings load after the dialog is built, so the user can type before they arrive. A
// field that already has text must keep it.
TEST(NewTicketDialogTest, FillsTheReporterFromTheStudioButNeverOverTypedTextAndOffersNoLogs)
{
    SupportScreenRig rig;
    StudioSettings studio;
    studio.name = QStringLiteral("Estudio Contable Pérez & Asociados");
    studio.email = Email::parse(QStringLiteral("info@perez.com.ar"));
    // Saved and finished before the dialog exists, so that its load finds these settings.
    runTask(rig.studio->save(studio));
    NewTicketDialog dialog(rig.sources().newTicket());
    // Typed before the dialog is shown and before the event loop runs, so the name is taken by the
    // time the settings come in.
    named<QLineEdit>(&dialog, "ticketName")->setText(QStringLiteral("Ana"));
    dialog.show();
    // The filled email is the sign that the settings were applied. Checking the name without this
    // wait could pass merely because nothing had been loaded yet.
    ASSERT_TRUE(waitUntil([&] { return !named<QLineEdit>(&dialog, "ticketEmail")->text().isEmpty(); }));
    EXPECT_EQ(named<QLineEdit>(&dialog, "ticketEmail")->text(), QStringLiteral("info@perez.com.ar"));
    EXPECT_EQ(named<QLineEdit>(&dialog, "ticketName")->text(), QStringLiteral("Ana"));
    // Nothing is attached by this version, so no box promises it.
    const QList<QCheckBox*> boxes = dialog.findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.front()->objectName(), QStringLiteral("consent_checkbox"));
}

// One dialog passes through a dropped connection, a daily limit and a success, so the doubt left
// by the first send has to survive the second.
TEST(NewTicketDialogTest, ASentTicketClosesTheDialogAndShowsUpInTheList)
{
    SupportScreenRig rig;
    // Requests with no scripted answer get a closed connection, including the list request of the
    // first load.
    rig.server.setDefaultReply(LoopbackHttpServer::closeConnection());
    std::unique_ptr<SupportPage> page = rig.openPage();
    EXPECT_EQ(page->ticketsList()->shownState(), 1); // unreachable desk, empty cache: the empty state

    // The dialog is destroyed after a successful send. The guarded pointer turns null at that
    // moment, which later serves as the sign that it closed.
    QPointer<NewTicketDialog> dialog;
    QObject::connect(page.get(), &SupportPage::dialogOpened, [&dialog](QDialog* opened) {
        dialog = qobject_cast<NewTicketDialog*>(opened);
    });
    named<QPushButton>(page.get(), "openNewTicket")->click();
    // Checked without waiting: the signal that hands over the dialog is emitted during the click
    // itself.
    ASSERT_TRUE(dialog);
    const QString subject = QStringLiteral("El resumen de cuenta del cliente no muestra el último pago");
    // The length has to exceed what the success message shows, or the shortening checked further
    // down would not be exercised.
    ASSERT_EQ(subject.size(), 58);
    named<QLineEdit>(dialog, "ticketSubject")->setText(subject);
    named<QPlainTextEdit>(dialog, "ticketDescription")->setPlainText(QStringLiteral("Registré el pago ayer y no aparece."));
    named<QComboBox>(dialog, "ticketCategory")->setCurrentIndex(1);

    // The desk takes the ticket and the connection drops before its answer: a Spanish sentence
    // that says it may have arrived, and stays in the dialog after the snack bar is gone.
    const auto initRequests = [&rig] {
        // Counted by path, because the page's list requests reach the same server.
        qsizetype sent = 0;
        for (const test::ReceivedRequest& request : rig.server.requests())
            sent += request.path == "/api/support/tickets/init" ? 1 : 0;
        return sent;
    };
    named<QCheckBox>(dialog, "consent_checkbox")->setChecked(true);
    // Created before the click so that no signal is missed. It counts finished sends of this
    // dialog, and the first two end in failure.
    QSignalSpy failed(dialog.data(), &NewTicketDialog::submitFinished);
    named<QPushButton>(dialog, "submit_button")->click();
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }));
    const QString dropped = QStringLiteral("Se cortó la conexión antes de que soporte respondiera: no se sabe si el "
                                           "ticket llegó. Si lo enviás de nuevo, puede que quede repetido.");
    // The snack bar shows on the page: on the dialog it would cover the dialog's own buttons.
    EXPECT_EQ(takeSnackBars(page.get()), QStringList{dropped});
    EXPECT_TRUE(takeSnackBars(dialog).isEmpty());
    EXPECT_TRUE(named<QLabel>(dialog, "ticketSendError")->isVisible());
    EXPECT_EQ(named<QLabel>(dialog, "ticketSendError")->text(), dropped);
    // Exactly one request: a dropped ticket submission must not be repeated silently, since each
    // repetition could create another ticket.
    EXPECT_EQ(initRequests(), 1);

    // "Reintentar" asks first; declined, nothing goes out.
    auto* retry = named<QPushButton>(dialog, "ticketSendRetry");
    ASSERT_TRUE(retry->isVisible());
    retry->click();
    answerQuestion(dialog, "resendTicketConfirm", false);
    // Gives a send that was wrongly queued the chance to start before the requests are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(initRequests(), 1);
    EXPECT_TRUE(dialog->isVisible());

    // Sent again once the user says so; the daily limit then: the dialog stays with everything typed.
    rig.server.script({LoopbackHttpServer::answer(429)});
    named<QPushButton>(dialog, "submit_button")->click();
    answerQuestion(dialog, "resendTicketConfirm", true);
    // The answer may arrive before the wait gets to look, so either the running send or its end is
    // accepted. Waiting for isSubmitting() alone could miss it.
    ASSERT_TRUE(waitUntil([&] { return dialog->isSubmitting() || failed.count() == 2; }));
    // The state during sending can be checked only if the send was caught in progress, that is,
    // while the spy still holds just the first failure.
    if (failed.count() == 1) {
        // While it is being sent: nothing to cancel, and the last failure is gone.
        EXPECT_FALSE(named<QPushButton>(dialog, "ticketCancel")->isEnabled());
        EXPECT_FALSE(named<QLabel>(dialog, "ticketSendError")->isVisible());
    }
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 2; }));
    EXPECT_EQ(takeSnackBars(page.get()), (QStringList{"Superaste el límite diario de tickets. Intentá mañana."}));
    EXPECT_EQ(named<QLabel>(dialog, "ticketSendError")->text(),
              QStringLiteral("Superaste el límite diario de tickets. Intentá mañana."));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(named<QLineEdit>(dialog, "ticketSubject")->text(), subject);
    EXPECT_TRUE(named<QPushButton>(dialog, "ticketCancel")->isEnabled());
    // The dropped request and the one answered with 429; the declined question added none.
    EXPECT_EQ(initRequests(), 2);

    // Answers are used in order: the first goes to the submission, the second to the list refresh
    // that follows it. Swapping them would hand the ticket list to the submission.
    rig.server.script({LoopbackHttpServer::answer(200, R"({"ticketId":"0a1b2c3d4e5f"})"),
                       LoopbackHttpServer::answer(200, listBody(QStringLiteral("0a1b2c3d4e5f"), subject))});
    // The first send may still have arrived: the daily limit does not make the next one safe.
    named<QPushButton>(dialog, "submit_button")->click();
    answerQuestion(dialog, "resendTicketConfirm", true);
    ASSERT_TRUE(waitUntil([&] { return !dialog; }));
    // The long subject is cut to 47 characters plus an ellipsis, 48 in all.
    EXPECT_EQ(takeSnackBars(page.get()),
              (QStringList{QStringLiteral("Ticket «") + subject.left(47) + QStringLiteral("…» enviado. Te respondemos por mail.")}));
    ASSERT_TRUE(waitUntil([&] { return page->ticketsList()->shownState() == 3; }));
    EXPECT_EQ(page->ticketsList()->view()->model()->rowCount(), 1);
    // Each match overwrites the one before, so the body examined is that of the last submission,
    // the one that was accepted.
    QJsonObject sent;
    for (const test::ReceivedRequest& request : rig.server.requests())
        if (request.path == "/api/support/tickets/init")
            sent = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(sent.value("category").toString(), QStringLiteral("QUESTION"));
}

// A send that failed is offered again from the dialog's error line; one that may have reached the
// desk (out of time, a server failure, a failure of no known kind) is sent again only after asking.
TEST(NewTicketDialogTest, AFailedSendIsRetriedFromTheDialogAndATimedOutOneOnlyAfterAsking)
{
    const QString timedOut = QStringLiteral("Soporte no respondió a tiempo: no se sabe si el ticket llegó. Si lo "
                                            "enviás de nuevo, puede que quede repetido.");
    // retry says whether the error line offers the button at all, asks whether using it opens a
    // question first. The daily limit has neither, as trying again the same day is pointless.
    const struct {
        const char* name;
        std::exception_ptr failure;
        QString text;
        bool retry;
        bool asks;
    } cases[] = {
        {"offline", failureOf(TicketSubmitNotSentError(QStringLiteral("Network error: refused"))),
         QStringLiteral("No se pudo enviar: no hay conexión con el servidor de soporte. Revisá tu conexión a internet "
                        "y volvé a intentar; lo que escribiste sigue acá."),
         true, false},
        {"refused", failureOf(TicketSubmitRefusedError(QStringLiteral("HTTP 403 from initTicket"))),
         QStringLiteral("Soporte rechazó el pedido. Volvé a intentar más tarde."), true, false},
        {"server fault", failureOf(TicketSubmitServerError(QStringLiteral("HTTP 502 from initTicket"))),
         QStringLiteral("El servidor de soporte respondió con un error: no se sabe si el ticket llegó. Si lo enviás "
                        "de nuevo, puede que quede repetido."),
         true, true},
        // A failure of no known kind may have come after the ticket left.
        {"unknown", failureOf(StateError(QStringLiteral("unexpected"))),
         QStringLiteral("Error inesperado al enviar el ticket. Intentá de nuevo."), true, true},
        {"timed out", failureOf(TicketSubmitTimeoutError(QStringLiteral("Timed out"))), timedOut, true, true},
        {"daily limit", failureOf(TicketSubmitRateLimitedError()),
         QStringLiteral("Superaste el límite diario de tickets. Intentá mañana."), false, false},
    };
    // Each case gets its own rig and desk, so the counts and the local store start from nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SupportScreenRig rig;
        auto desk = std::make_shared<FlakyDesk>();
        // Only one failure is queued, so the second send, if it happens, succeeds.
        desk->failures = {c.failure};
        QWidget host;
        host.resize(700, 700);
        host.show();
        // The host owns the dialog. In the case that leaves the loop early the dialog is still
        // open, and it goes away with the host, before the rig its sources point into.
        QPointer<NewTicketDialog> dialog = new NewTicketDialog(rig.sourcesOver(desk).newTicket(), &host);
        dialog->show();
        named<QLineEdit>(dialog, "ticketSubject")->setText(QStringLiteral("No exporta el extracto"));
        named<QPlainTextEdit>(dialog, "ticketDescription")->setPlainText(QStringLiteral("Al exportar aparece un error."));
        named<QCheckBox>(dialog, "consent_checkbox")->setChecked(true);
        QSignalSpy failed(dialog.data(), &NewTicketDialog::submitFinished);
        named<QPushButton>(dialog, "submit_button")->click();
        ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }));
        EXPECT_EQ(named<QLabel>(dialog, "ticketSendError")->text(), c.text);
        auto* retry = named<QPushButton>(dialog, "ticketSendRetry");
        EXPECT_EQ(retry->isVisible(), c.retry);
        // Drops the failure message, so that the check after the retry sees the success message
        // alone.
        takeSnackBars(&host);
        if (!c.retry)
            continue;
        if (c.asks) {
            // Declined: nothing goes out and the dialog keeps what was typed.
            retry->click();
            answerQuestion(dialog, "resendTicketConfirm", false);
            QCoreApplication::processEvents();
            // Still the first, failed send. The desk would accept another one now, so a send that
            // skipped the question would show up here as 2.
            EXPECT_EQ(desk->sends, 1);
            EXPECT_TRUE(dialog->isVisible());
            // "Enviar ticket" asks the same.
            named<QPushButton>(dialog, "submit_button")->click();
            answerQuestion(dialog, "resendTicketConfirm", false);
            QCoreApplication::processEvents();
            EXPECT_EQ(desk->sends, 1);
            retry->click();
            answerQuestion(dialog, "resendTicketConfirm", true);
        } else {
            retry->click();
        }
        // A dialog that is closed but not yet destroyed also counts as gone.
        ASSERT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }));
        // The failed send and the confirmed retry, whatever number of times the question was
        // declined in between.
        EXPECT_EQ(desk->sends, 2);
        EXPECT_EQ(takeSnackBars(&host),
                  QStringList{QStringLiteral("Ticket «No exporta el extracto» enviado. Te respondemos por mail.")});
        // One entry proves that the accepted ticket is kept locally and that the failed attempt
        // left none behind.
        const QList<MyTicketSummary> cached = runTask(rig.account().ticketRepository()->getAll());
        ASSERT_EQ(cached.size(), 1);
        EXPECT_EQ(cached.front().subject, QStringLiteral("No exporta el extracto"));
    }
}

// Once a send may have reached the desk, a later one that never left does not make the next one safe.
TEST(NewTicketDialogTest, AfterASendThatMayHaveArrivedEveryLaterOneAsks)
{
    SupportScreenRig rig;
    auto desk = std::make_shared<FlakyDesk>();
    // The first failure leaves open whether the ticket arrived, the second is certain not to have
    // left. Taken alone, the second would be retried without a question.
    desk->failures = {failureOf(TicketSubmitServerError(QStringLiteral("HTTP 504 from initTicket"))),
                      failureOf(TicketSubmitNotSentError(QStringLiteral("Network error: refused")))};
    QWidget host;
    host.resize(700, 700);
    host.show();
    QPointer<NewTicketDialog> dialog = new NewTicketDialog(rig.sourcesOver(desk).newTicket(), &host);
    dialog->show();
    named<QLineEdit>(dialog, "ticketSubject")->setText(QStringLiteral("No exporta el extracto"));
    named<QPlainTextEdit>(dialog, "ticketDescription")->setPlainText(QStringLiteral("Al exportar aparece un error."));
    named<QCheckBox>(dialog, "consent_checkbox")->setChecked(true);
    QSignalSpy failed(dialog.data(), &NewTicketDialog::submitFinished);
    named<QPushButton>(dialog, "submit_button")->click();
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }));
    named<QPushButton>(dialog, "ticketSendRetry")->click();
    answerQuestion(dialog, "resendTicketConfirm", true);
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 2; }));
    // The error line speaks of the latest failure only and says nothing of the earlier doubt, yet
    // the retry below must still ask.
    EXPECT_EQ(named<QLabel>(dialog, "ticketSendError")->text(),
              QStringLiteral("No se pudo enviar: no hay conexión con el servidor de soporte. Revisá tu conexión a "
                             "internet y volvé a intentar; lo que escribiste sigue acá."));
    named<QPushButton>(dialog, "ticketSendRetry")->click();
    answerQuestion(dialog, "resendTicketConfirm", false);
    QCoreApplication::processEvents();
    // The queue is empty by now, so a third send would succeed. The count staying at 2 shows that
    // the question held it back.
    EXPECT_EQ(desk->sends, 2);
    EXPECT_TRUE(dialog->isVisible());
    takeSnackBars(&host);
}

// A desk that did not answer is said so over what this computer kept, and asked again on request.
TEST(MyTicketsListTest, AnUnansweredRefreshIsSaidAndRetried)
{
    SupportScreenRig rig;
    rig.server.setDefaultReply(LoopbackHttpServer::closeConnection());
    std::unique_ptr<SupportPage> page = rig.openPage();
    EXPECT_EQ(page->ticketsList()->shownState(), 1);
    QWidget* notice = named(page.get(), "ticketsNotRefreshed");
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(named<QLabel>(notice, "ticketsNotRefreshedText")->text(),
              QStringLiteral("No se pudo consultar a soporte: se muestran los tickets guardados en esta computadora."));

    // A single scripted answer is enough for the refresh; it replaces the dropped connection that
    // the first load met.
    rig.server.script({LoopbackHttpServer::answer(200, listBody(QStringLiteral("3f2a"), QStringLiteral("Una consulta")))});
    named<QPushButton>(notice, "ticketsRefreshRetry")->click();
    ASSERT_TRUE(waitUntil([&] { return page->ticketsList()->shownState() == 3; }));
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(page->ticketsList()->view()->model()->rowCount(), 1);
}

// The failure here is one where the request never left, so the retry may delete at once without a
// second question.
TEST(MyTicketsListTest, AFailedDeleteIsRetriedFromTheDetail)
{
    SupportScreenRig rig;
    rig.server.setDefaultReply(LoopbackHttpServer::closeConnection());
    MyTicketSummary ticket{QStringLiteral("5b1d0c7e-aaaa-4bbb-8ccc-ddddeeeeffff"), QStringLiteral("Consulta por cuotas"),
                           TicketCategory::question, TicketStatus::open, rig.clock->nowUtc(), false, std::nullopt};
    // Stored before the page is built. With the server dropping each connection, the row shown can
    // come only from this local store.
    runTask(rig.account().ticketRepository()->upsertAll({ticket}));
    auto desk = std::make_shared<FlakyDesk>();
    desk->failures = {failureOf(TicketDeleteNotSentError(QStringLiteral("Network error: connection refused")))};
    SupportPage page(rig.sourcesOver(desk));
    page.resize(900, 800);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return page.ticketsList()->shownState() == 3; }));
    QPointer<QDialog> detail;
    QObject::connect(page.ticketsList(), &MyTicketsList::detailOpened, [&detail](QDialog* opened) { detail = opened; });
    page.ticketsList()->openDetail(0);
    ASSERT_TRUE(detail);
    EXPECT_FALSE(named(detail, "deleteTicketError")->isVisible());

    // The string form of the signal is needed because the dialog is held as a plain QDialog, which
    // does not declare deleteFinished. A wrong name is noticed only at run time.
    QSignalSpy finished(detail.data(), SIGNAL(deleteFinished()));
    named<QPushButton>(detail, "delete_ticket_button")->click();
    answerQuestion(detail, "deleteTicketConfirm", true);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_TRUE(named(detail, "deleteTicketError")->isVisible());
    EXPECT_EQ(named<QLabel>(detail, "deleteTicketErrorText")->text(),
              QStringLiteral("Error al eliminar el ticket. Intentá de nuevo."));
    takeSnackBars(detail);

    // The same delete again, without asking again.
    named<QPushButton>(detail, "deleteTicketRetry")->click();
    ASSERT_TRUE(waitUntil([&] { return !detail || !detail->isVisible(); }));
    // The failed delete and its retry; no other call reached the desk.
    EXPECT_EQ(desk->deletes, 2);
    EXPECT_EQ(takeSnackBars(&page), (QStringList{"Ticket eliminado."}));
    // The server still drops connections, so the list can become empty only because the ticket
    // left the local store.
    ASSERT_TRUE(waitUntil([&] { return page.ticketsList()->shownState() == 1; }));
}

// The desk takes the delete and the connection drops before its answer: the ticket may be gone
// already, so "Reintentar" asks before it deletes again.
TEST(MyTicketsListTest, ADeleteLeftWithoutAnAnswerIsSentAgainOnlyAfterAsking)
{
    SupportScreenRig rig;
    // Scripted before the page opens, so the first load receives this ticket.
    rig.server.script({LoopbackHttpServer::answer(200, listBody(QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"),
                                                                QStringLiteral("Consulta por facturación")))});
    std::unique_ptr<SupportPage> page = rig.openPage();
    ASSERT_EQ(page->ticketsList()->shownState(), 3);
    QPointer<QDialog> detail;
    QObject::connect(page->ticketsList(), &MyTicketsList::detailOpened, [&detail](QDialog* opened) { detail = opened; });
    page->ticketsList()->openDetail(0);
    ASSERT_TRUE(detail);
    // Counts by method, since the page's list requests arrive at the same server.
    const auto deletes = [&rig] {
        qsizetype sent = 0;
        for (const test::ReceivedRequest& request : rig.server.requests())
            sent += request.method == "DELETE" ? 1 : 0;
        return sent;
    };

    // Switched only after the ticket is on screen; earlier it would have broken the first load.
    rig.server.setDefaultReply(LoopbackHttpServer::closeConnection());
    QSignalSpy finished(detail.data(), SIGNAL(deleteFinished()));
    named<QPushButton>(detail, "delete_ticket_button")->click();
    answerQuestion(detail, "deleteTicketConfirm", true);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    const QString dropped = QStringLiteral("Se cortó la conexión antes de que soporte respondiera: no se sabe si el "
                                           "ticket se eliminó.");
    EXPECT_EQ(takeSnackBars(detail), QStringList{dropped});
    EXPECT_TRUE(named(detail, "deleteTicketError")->isVisible());
    EXPECT_EQ(named<QLabel>(detail, "deleteTicketErrorText")->text(), dropped);
    // Taken as a baseline instead of an exact number: more than one DELETE is tolerated for a
    // single dropped attempt, and the checks below count from here.
    const qsizetype sent = deletes();
    EXPECT_GE(sent, 1);

    // Declined: nothing goes out and the detail stays.
    named<QPushButton>(detail, "deleteTicketRetry")->click();
    // This question has its own name, separate from the one asked before the first delete, so the
    // test also proves which of the two opened.
    answerQuestion(detail, "redeleteTicketConfirm", false);
    QCoreApplication::processEvents();
    EXPECT_EQ(deletes(), sent);
    EXPECT_TRUE(detail->isVisible());

    // The 204 answers the delete and the empty list answers the refresh after it. Without the
    // second, the refresh would fall back to a closed connection.
    rig.server.script({LoopbackHttpServer::answer(204), LoopbackHttpServer::answer(200, R"({"items":[]})")});
    named<QPushButton>(detail, "deleteTicketRetry")->click();
    answerQuestion(detail, "redeleteTicketConfirm", true);
    ASSERT_TRUE(waitUntil([&] { return !detail; }));
    EXPECT_EQ(deletes(), sent + 1);
    EXPECT_EQ(takeSnackBars(page.get()), (QStringList{"Ticket eliminado."}));
}

// The crash report the desk took before the connection dropped: its "Reintentar" asks first.
TEST(CrashPromptTest, AReportLeftWithoutAnAnswerIsSentAgainOnlyAfterAsking)
{
    SupportScreenRig rig(true);
    std::unique_ptr<SupportPage> page = rig.openPage();
    QPointer<CrashPromptDialog> dialog;
    QObject::connect(page.get(), &SupportPage::dialogOpened, [&dialog](QDialog* opened) {
        dialog = qobject_cast<CrashPromptDialog*>(opened);
    });
    named<QPushButton>(page.get(), "crashBannerReport")->click();
    ASSERT_TRUE(dialog);
    // The report button stays disabled until consent is given, and a click on a disabled button
    // does nothing.
    named<QCheckBox>(dialog, "crash_consent_checkbox")->setChecked(true);
    const auto reports = [&rig] {
        qsizetype sent = 0;
        for (const test::ReceivedRequest& request : rig.server.requests())
            sent += request.path == "/api/support/tickets/init" ? 1 : 0;
        return sent;
    };
    // Set after the page has loaded, so that it affects the report alone.
    rig.server.setDefaultReply(LoopbackHttpServer::closeConnection());
    QSignalSpy failed(dialog.data(), &CrashPromptDialog::submitFinished);
    named<QPushButton>(dialog, "crash_report_button")->click();
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }));
    EXPECT_EQ(reports(), 1);
    // The bar is read but not dismissed, because its action button is needed for the retry. Here
    // the failure shows on the dialog itself, while the new ticket dialog puts its messages on the
    // page.
    SnackBar* bar = SnackBarHost::of(dialog)->current();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->request().message, QStringLiteral("Se cortó la conexión antes de que soporte respondiera: no se "
                                                     "sabe si el ticket llegó. Si lo enviás de nuevo, puede que quede "
                                                     "repetido."));
    auto* again = bar->findChild<QAbstractButton*>(QStringLiteral("snackBarAction"));
    ASSERT_NE(again, nullptr);
    again->click();
    answerQuestion(dialog, "resendTicketConfirm", false);
    QCoreApplication::processEvents();
    EXPECT_EQ(reports(), 1);

    // The button asks the same; said yes, the report goes once more.
    rig.server.script({LoopbackHttpServer::answer(200, R"({"ticketId":"5f0c2a9e-1111-2222-3333-444455556666"})")});
    named<QPushButton>(dialog, "crash_report_button")->click();
    answerQuestion(dialog, "resendTicketConfirm", true);
    ASSERT_TRUE(waitUntil([&] { return !dialog; }));
    EXPECT_EQ(reports(), 2);
    // Read from the page, since the dialog that sent the report no longer exists.
    EXPECT_EQ(takeSnackBars(page.get()), (QStringList{"Reporte #5f0c2a9e enviado. Gracias por avisarnos."}));
}

// The same rule as for a dropped connection, here for a timeout raised by the fake desk, which
// spares the test a real wait.
TEST(CrashPromptTest, ATimedOutReportIsSentAgainOnlyAfterAsking)
{
    SupportScreenRig rig(true);
    auto desk = std::make_shared<FlakyDesk>();
    // Only the first report fails; the confirmed one finds an empty queue and succeeds.
    desk->failures = {failureOf(TicketSubmitTimeoutError(QStringLiteral("Timed out")))};
    QWidget host;
    host.resize(700, 700);
    host.show();
    QPointer<CrashPromptDialog> dialog = new CrashPromptDialog(rig.sourcesOver(desk).crashReport(), &host);
    dialog->show();
    named<QCheckBox>(dialog, "crash_consent_checkbox")->setChecked(true);
    QSignalSpy failed(dialog.data(), &CrashPromptDialog::submitFinished);
    named<QPushButton>(dialog, "crash_report_button")->click();
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }));
    SnackBar* bar = SnackBarHost::of(dialog)->current();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->request().message, QStringLiteral("Soporte no respondió a tiempo: no se sabe si el ticket llegó. Si "
                                                     "lo enviás de nuevo, puede que quede repetido."));
    auto* again = bar->findChild<QAbstractButton*>(QStringLiteral("snackBarAction"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->text(), QStringLiteral("Reintentar"));
    again->click();
    answerQuestion(dialog, "resendTicketConfirm", true);
    ASSERT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }));
    EXPECT_EQ(desk->sends, 2);
    // The number is the fixed start of the id that FlakyDesk makes up, cut to eight characters.
    EXPECT_EQ(takeSnackBars(&host), (QStringList{"Reporte #9d2f4c1e enviado. Gracias por avisarnos."}));
}

// Covers two endings of a delete in one dialog: a 404 keeps it open, a 204 closes it.
TEST(MyTicketsListTest, TheDetailShowsTheTicketAndDeletesIt)
{
    SupportScreenRig rig;
    rig.server.script({LoopbackHttpServer::answer(200, listBody(QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"),
                                                                QStringLiteral("Consulta por facturación")))});
    std::unique_ptr<SupportPage> page = rig.openPage();
    ASSERT_EQ(page->ticketsList()->shownState(), 3);
    QPointer<QDialog> detail;
    QObject::connect(page->ticketsList(), &MyTicketsList::detailOpened, [&detail](QDialog* opened) { detail = opened; });
    page->ticketsList()->openDetail(0);
    ASSERT_TRUE(detail);
    // The first label inside the rows widget is the one expected to carry the ticket id in full,
    // not in its short form.
    const QString rows = named(detail, "ticketDetailRows")->findChildren<QLabel*>().constFirst()->text();
    EXPECT_TRUE(rows.contains(QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7")));
    // The sentence comes from the AWAITING_USER status in the scripted answer. It is looked for in
    // every label, so the test does not depend on where the dialog places it.
    bool awaiting = false;
    for (QLabel* label : detail->findChildren<QLabel*>())
        awaiting = awaiting || label->text() == QStringLiteral("Te respondimos por mail/WhatsApp. Esperamos tu respuesta.");
    EXPECT_TRUE(awaiting);

    // The desk does not know it: the dialog stays and the ticket is already hidden here.
    rig.server.script({LoopbackHttpServer::answer(404)});
    named<QPushButton>(detail, "delete_ticket_button")->click();
    QDialog* confirm = nullptr;
    // Finding a child by name also returns a hidden dialog, so visibility is part of the
    // condition. The assignment inside it keeps the found dialog for the click below.
    ASSERT_TRUE(waitUntil([&] { return (confirm = named<QDialog>(detail, "deleteTicketConfirm")) && confirm->isVisible(); }));
    QSignalSpy finished(detail.data(), SIGNAL(deleteFinished()));
    named<QPushButton>(confirm, "confirmAccept")->click();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(takeSnackBars(detail), (QStringList{"El ticket no fue encontrado."}));
    EXPECT_TRUE(detail->isVisible());
    // A 404 also removes the ticket from the local store, although the dialog stays open and
    // reports it as not found.
    EXPECT_TRUE(runTask(rig.account().ticketRepository()->getAll()).isEmpty());

    // The dialog can still delete after the 404. This time the desk confirms, and the empty list
    // answers the refresh.
    rig.server.script({LoopbackHttpServer::answer(204), LoopbackHttpServer::answer(200, R"({"items":[]})")});
    named<QPushButton>(detail, "delete_ticket_button")->click();
    // The earlier question may still exist as a hidden child, so the visible one has to be waited
    // for again.
    ASSERT_TRUE(waitUntil([&] { return (confirm = named<QDialog>(detail, "deleteTicketConfirm")) && confirm->isVisible(); }));
    named<QPushButton>(confirm, "confirmAccept")->click();
    ASSERT_TRUE(waitUntil([&] { return !detail; }));
    EXPECT_EQ(takeSnackBars(page.get()), (QStringList{"Ticket eliminado."}));
    ASSERT_TRUE(waitUntil([&] { return page->ticketsList()->shownState() == 1; }));
}

TEST(SupportFormatTest, ShortIdsSizesAndTimes)
{
    // Ids of up to eight characters stay whole; the ninth character is the first to be cut.
    EXPECT_EQ(shortTicketId(QStringLiteral("12345678")), QStringLiteral("12345678"));
    EXPECT_EQ(shortTicketId(QStringLiteral("123456789")), QStringLiteral("12345678"));
    // The unit changes at exactly 1024 and at 1024 × 1024 = 1048576. Plain bytes have no decimals,
    // larger units have one: 1536 / 1024 gives 1.5 KB.
    const std::pair<qint64, const char*> sizes[] = {{1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"}, {1048576, "1.0 MB"}};
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(formatTicketBytes(bytes), QLatin1String(text));
    // Built in local time and passed in as UTC, so the expected text is the same in whatever time
    // zone the test runs. The day comes before the month: 1 March reads 01/03.
    const QDateTime local(QDate(2026, 3, 1), QTime(9, 5));
    EXPECT_EQ(ticketTime(local.toUTC()), QStringLiteral("01/03/2026 09:05"));
}

TEST(CrashPromptTest, WithoutALeftoverMarkerNoBannerAndIgnoringSendsNothing)
{
    {
        // The inner block destroys this page and its rig before the second pair is created.
        SupportScreenRig rig(false);
        std::unique_ptr<SupportPage> page = rig.openPage();
        EXPECT_FALSE(page->crashBanner()->isVisibleTo(page.get()));
    }
    SupportScreenRig rig(true);
    std::unique_ptr<SupportPage> page = rig.openPage();
    ASSERT_TRUE(page->crashBanner()->isVisibleTo(page.get()));
    // Opening the page already sent requests, so "nothing sent" is measured against this number
    // and not against zero.
    const qsizetype sent = rig.server.requests().size();
    named<QPushButton>(page.get(), "crashBannerIgnore")->click();
    EXPECT_FALSE(page->crashBanner()->isVisibleTo(page.get()));
    // Hiding the banner is not enough: the flag itself must be cleared, or the offer could return
    // with the next page.
    EXPECT_FALSE(rig.account().crashFlag().isPending());
    EXPECT_EQ(rig.server.requests().size(), sent);
}

// Follows one crash report from consent through a local refusal to the accepted ticket, checking
// at each stage whether the offer is still pending.
TEST(CrashPromptTest, AReportGoesAsABugTicketAndClosingEndsTheOffer)
{
    SupportScreenRig rig(true);
    std::unique_ptr<SupportPage> page = rig.openPage();
    QPointer<CrashPromptDialog> dialog;
    QObject::connect(page.get(), &SupportPage::dialogOpened, [&dialog](QDialog* opened) {
        dialog = qobject_cast<CrashPromptDialog*>(opened);
    });
    named<QPushButton>(page.get(), "crashBannerReport")->click();
    ASSERT_TRUE(dialog);
    auto* report = named<QPushButton>(dialog, "crash_report_button");
    // No consent yet, so there is nothing to click.
    EXPECT_FALSE(report->isEnabled());
    // Nothing is attached by this version, so no box promises it.
    EXPECT_EQ(dialog->findChildren<QCheckBox*>().size(), 1);
    named<QCheckBox>(dialog, "crash_consent_checkbox")->setChecked(true);
    EXPECT_TRUE(report->isEnabled());

    // A note that makes the description too long: refused here, the dialog and the offer stay.
    named<QPlainTextEdit>(dialog, "crashNote")->setPlainText(QString(4955, QLatin1Char('n')));
    QSignalSpy failed(dialog.data(), &CrashPromptDialog::submitFinished);
    report->click();
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }));
    EXPECT_EQ(takeSnackBars(dialog), (QStringList{"La descripción no puede superar los 5000 caracteres."}));
    // A refused report must leave the flag pending, otherwise the user would lose the chance to
    // report this crash.
    EXPECT_TRUE(rig.account().crashFlag().isPending());

    // A note of spaces counts as no note, so the description sent is the fallback sentence without
    // the separator.
    named<QPlainTextEdit>(dialog, "crashNote")->setPlainText(QStringLiteral("   "));
    rig.server.script({LoopbackHttpServer::answer(200, R"({"ticketId":"5f0c2a9e-1111-2222-3333-444455556666"})")});
    report->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog; }));
    EXPECT_FALSE(rig.account().crashFlag().isPending());
    EXPECT_FALSE(page->crashBanner()->isVisibleTo(page.get()));
    EXPECT_EQ(takeSnackBars(page.get()), (QStringList{"Reporte #5f0c2a9e enviado. Gracias por avisarnos."}));
    // Ends up at the last submission found, or stays null if the report never reached the server,
    // which the assertion below catches before the pointer is used.
    const test::ReceivedRequest* init = nullptr;
    for (const test::ReceivedRequest& request : rig.server.requests())
        if (request.path == "/api/support/tickets/init")
            init = &request;
    ASSERT_NE(init, nullptr);
    const QJsonObject body = QJsonDocument::fromJson(init->body).object();
    EXPECT_EQ(body.value("category").toString(), QStringLiteral("BUG"));
    EXPECT_EQ(body.value("description").toString(),
              QStringLiteral("Detectado por el sistema de marker file. Sin descripción adicional del usuario."));
    // The expected time comes from the rig's clock, the same one the screens were given, so the
    // minute cannot differ from that of the system.
    EXPECT_EQ(body.value("subject").toString(),
              QStringLiteral("Crash automático ") + rig.clock->nowLocal().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    // The default of true makes a missing key fail as well: the request has to say false
    // explicitly.
    EXPECT_FALSE(body.value("hasLogs").toBool(true));
    // This rig has no studio settings saved, and the contact keys must then be absent from the
    // request, not present with empty values.
    EXPECT_FALSE(body.contains("reporterEmail"));
    EXPECT_FALSE(body.contains("reporterName"));
    // The note is trimmed, then separated from the fixed sentence by an empty line and three
    // dashes.
    EXPECT_EQ(CrashPromptDialog::describe(QStringLiteral("  exportaba  ")),
              QStringLiteral("exportaba\n\n---\nDetectado por el sistema de marker file."));
}

} // namespace

// The free text of the support dialogs takes what is typed, and Tab goes on to the next field
// instead of writing a tab into it.
TEST(SupportDialogsTest, TabLeavesTheFreeTextFieldsAndWritesNoTab)
{
    SupportScreenRig rig(true);
    QWidget host;
    host.resize(700, 700);
    host.show();
    // Each dialog is created by a function, so it exists only during its own turn and the two do
    // not compete for focus over the same host.
    const struct {
        const char* field;
        std::function<QDialog*()> open;
    } cases[] = {
        {"ticketDescription", [&] { return new NewTicketDialog(rig.sources().newTicket(), &host); }},
        {"crashNote", [&] { return new CrashPromptDialog(rig.sources().crashReport(), &host); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        QPointer<QDialog> dialog = c.open();
        dialog->show();
        QApplication::setActiveWindow(dialog);
        // Keyboard focus takes effect only in an active window. Without this wait, hasFocus()
        // could be false for reasons that have nothing to do with the field.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        auto* text = named<QPlainTextEdit>(dialog, c.field);
        text->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(text->hasFocus());
        QTest::keyClicks(text, QStringLiteral("Pasa"));
        QTest::keyClick(text, Qt::Key_Tab);
        EXPECT_FALSE(text->hasFocus());
        // Together with the lost focus this separates the two possible results of Tab: had the
        // field accepted it, the text would end in a tab character.
        EXPECT_EQ(text->toPlainText(), QStringLiteral("Pasa"));
        // Sent to whichever widget received the focus, so the test does not name the next field.
        // Returning from there shows that the field is a regular stop in the tab order both ways.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(text->hasFocus());
        // Deleted directly and not merely closed, so the next dialog opens over a host with no
        // other dialog on it.
        delete dialog.data();
    }
}
