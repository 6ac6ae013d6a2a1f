/*
 * Checks the path of a WhatsApp template message from the consent check to the records written
 * after it, with a fake gate and a recording port. Missing consent or an empty value stops a send
 * before the gate is asked, the gate's status decides whether the port is reached, and the
 * recorders run after the port has accepted the message. The last tests cover the text shown for a
 * blocked template and the report button, which loads the status and then either runs its send
 * callback or opens a dialog that explains the refusal.
 */
#include "reports_ui_fixture.h"

#include "whatsapp/application/whatsapp_send_action.h"
#include "reports/presentation/widgets/report_whatsapp_button.h"
#include "shared/logging/logger.h"
#include "support/run_task.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::FakeTemplateGate;
using tallyra::test::RecordingMessagePort;
using tallyra::test::runTask;

namespace {

// Each test builds its own, so the call counts and sent messages in the fakes start from nothing.
// Members are initialised in the order declared: gate, port and clock must stay above action,
// which is built from them.
struct SendSetup {
    std::shared_ptr<FakeTemplateGate> gate = std::make_shared<FakeTemplateGate>();
    std::shared_ptr<RecordingMessagePort> port = std::make_shared<RecordingMessagePort>();
    // Fixed at noon UTC on 31 March 2025, so two sends in one test see the same millisecond.
    std::shared_ptr<ManualClock> clock =
        std::make_shared<ManualClock>(QDateTime(QDate(2025, 3, 31), QTime(12, 0), QTimeZone::utc()));
    WhatsAppSendAction action{gate, port, clock};

    // Position decides the variable: the first value fills {{1}}, the second {{2}} (the month) and
    // the third the balance. They are read at send time, so a test may change them between two
    // sends.
    QStringList values{QStringLiteral("Ana Pérez"), QStringLiteral("marzo 2025"), QStringLiteral("$ 1.500,00")};

    // Runs the coroutine to its end and returns its result, or lets its exception through, so the
    // tests can treat a send as a plain call. Only the consent is a parameter; client 12, the
    // phone and the template stay the same.
    WhatsAppSendResult send(WhatsAppConsentState consent)
    {
        return runTask(action.execute(CanonicalTemplate::extractoCuenta, 12, values, consent,
                                      QStringLiteral("5491122334455"), QStringLiteral("client_statement")));
    }
};

TEST(WhatsAppSendAction, refusesWithoutConsentBeforeAskingTheGateOrThePort)
{
    for (const WhatsAppConsentState consent : {WhatsAppConsentState::notAsked, WhatsAppConsentState::revoked}) {
        SendSetup setup;
        EXPECT_EQ(setup.send(consent), WhatsAppSendResult::blockedByConsent());
        // Zero calls to the gate, not just nothing sent, shows that consent is checked first.
        EXPECT_EQ(setup.gate->sendableCalls, 0);
        EXPECT_TRUE(setup.port->sent.isEmpty());
    }
}

TEST(WhatsAppSendAction, aTemplateNotApprovedSendsNothing)
{
    // nullopt stands for a template that was not registered at all, and it gives the same result
    // as the four statuses short of approval.
    const QList<std::optional<TemplateStatus>> statuses = {std::nullopt, TemplateStatus::draft(), TemplateStatus::pending(),
                                                           TemplateStatus::rejected(), TemplateStatus::paused()};
    for (const std::optional<TemplateStatus>& status : statuses) {
        SendSetup setup;
        setup.gate->status = status;
        EXPECT_EQ(setup.send(WhatsAppConsentState::optedIn), WhatsAppSendResult::notApproved());
        // The list holds one entry, so the gate was asked once in this send, and about the
        // template that was passed in.
        EXPECT_EQ(setup.gate->checked, QList<CanonicalTemplate>{CanonicalTemplate::extractoCuenta});
        EXPECT_TRUE(setup.port->sent.isEmpty());
    }
}

TEST(WhatsAppSendAction, aPortFailureWithoutErrorIsUnknownAndRecordsNothing)
{
    SendSetup setup;
    // The port reports a failure with neither an id nor an error text, so the result has to fall
    // back to its own wording.
    setup.port->answer = MessageSendResult{false, std::nullopt, QStringLiteral("cloud_api"), std::nullopt};
    int records = 0;
    setup.action.setAuditRecorder([&records](SentMessageRecord) -> QCoro::Task<void> {
        ++records;
        co_return;
    });
    EXPECT_EQ(setup.send(WhatsAppConsentState::optedIn), WhatsAppSendResult::failure(QStringLiteral("Error desconocido")));
    EXPECT_EQ(records, 0);
}

TEST(WhatsAppSendAction, aRecordFailingAfterTheSendIsLoggedAndTheSendStillCounts)
{
    SendSetup setup;
    QStringList logged;
    // The listener holds a reference to logged, so it must be removed before that list goes out of
    // scope. Keeping only warnings lets the count below stand for the failed record.
    const auto listener = Logger::addRootListener([&logged](const LogRecord& record) {
        if (record.level == LogLevel::warning)
            logged << record.message;
    });
    QList<SentMessageRecord> chatRows;
    setup.action.setAuditRecorder([](SentMessageRecord) -> QCoro::Task<void> {
        throw StateError(QStringLiteral("audit store is read-only"));
        // Not reached, but the keyword makes the lambda a coroutine: the exception is then stored
        // in the task and surfaces when the task is awaited, not at the call.
        co_return;
    });
    setup.action.setChatRecorder([&chatRows](SentMessageRecord record) -> QCoro::Task<void> {
        chatRows << record;
        co_return;
    });
    const WhatsAppSendResult result = setup.send(WhatsAppConsentState::optedIn);
    Logger::removeRootListener(listener);

    EXPECT_EQ(result, WhatsAppSendResult::success());
    ASSERT_EQ(setup.port->sent.size(), 1);
    // The audit recorder threw, yet the chat row is there: a failure in one recorder does not keep
    // the other from running.
    ASSERT_EQ(chatRows.size(), 1);
    EXPECT_EQ(chatRows.front().wamid, QStringLiteral("wamid.TEST1"));
    EXPECT_EQ(chatRows.front().canonical, QStringLiteral("extracto_cuenta"));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.front().contains(QStringLiteral("client 12")));
}

TEST(WhatsAppSendAction, aMessageWithoutProviderIdGetsItsOwnLocalWamid)
{
    // A missing id and the literal wamid.unknown are treated alike: both count as no id and are
    // replaced by a local one.
    for (const std::optional<QString>& answered : {std::optional<QString>(), std::optional(QStringLiteral("wamid.unknown"))}) {
        SendSetup setup;
        setup.port->answer = MessageSendResult{true, answered, QStringLiteral("cloud_api"), std::nullopt};
        QList<SentMessageRecord> rows;
        setup.action.setChatRecorder([&rows](SentMessageRecord record) -> QCoro::Task<void> {
            rows << record;
            co_return;
        });
        // Two sends in the same millisecond still get two ids.
        setup.send(WhatsAppConsentState::optedIn);
        // The clock stands still between the two sends, so the time alone could not tell the ids
        // apart.
        setup.send(WhatsAppConsentState::optedIn);
        ASSERT_EQ(rows.size(), 2);
        EXPECT_TRUE(rows[0].wamid.startsWith(QStringLiteral("wamid.local."))) << rows[0].wamid.toStdString();
        EXPECT_NE(rows[0].wamid, rows[1].wamid);
    }
}

TEST(WhatsAppSendAction, goesOutAsTheApprovedTemplateWithItsValues)
{
    SendSetup setup;
    EXPECT_EQ(setup.send(WhatsAppConsentState::optedIn), WhatsAppSendResult::success());
    ASSERT_EQ(setup.port->templates.size(), 1);
    // The port gets the versioned name extracto_cuenta_v1, not the canonical extracto_cuenta that
    // goes into the chat row, together with the separate values and the full text with them filled
    // in.
    EXPECT_EQ(setup.port->templates.front(),
              (OutgoingTemplate{QStringLiteral("extracto_cuenta_v1"), QStringLiteral("es_AR"), setup.values,
                                QStringLiteral("Hola Ana Pérez, te paso el extracto de tu cuenta del mes marzo 2025. Tu "
                                               "saldo es $ 1.500,00. Cualquier consulta avisame.")}));
}

TEST(WhatsAppSendAction, anEmptyValueFailsNamingTheVariableBeforeTheGateOrThePort)
{
    SendSetup setup;
    // Spaces alone count as no value. The message counts variables from one, so index 1 is
    // reported as {{2}}.
    setup.values[1] = QStringLiteral("  ");
    EXPECT_EQ(setup.send(WhatsAppConsentState::optedIn),
              WhatsAppSendResult::failure(QStringLiteral("{{2}} (período (mes)) no tiene valor para este cliente")));
    setup.values.removeLast();
    // Two values are now left for three variables, and the blank second one is still the one
    // named, as it comes before the missing third.
    EXPECT_EQ(setup.send(WhatsAppConsentState::optedIn),
              WhatsAppSendResult::failure(QStringLiteral("{{2}} (período (mes)) no tiene valor para este cliente")));
    EXPECT_EQ(setup.gate->sendableCalls, 0);
    EXPECT_TRUE(setup.port->sent.isEmpty());
}

TEST(WhatsAppSendAction, aGateThatCannotAnswerIsThrownAndNothingIsSent)
{
    SendSetup setup;
    // A gate that cannot answer differs from one that answers with no status: the error reaches
    // the caller as an exception, not as notApproved.
    setup.gate->storeFailure = QStringLiteral("disk I/O error");
    EXPECT_THROW(setup.send(WhatsAppConsentState::optedIn), StateError);
    EXPECT_TRUE(setup.port->sent.isEmpty());
}

TEST(BlockedTemplateText, eachStatusExplainsItself)
{
    struct Case {
        std::optional<TemplateStatus> status;
        QString title;
        QString text;
    };
    const QList<Case> cases = {
        {std::nullopt, QStringLiteral("Template no registrado"),
         QStringLiteral("El template de WhatsApp aún no fue registrado con Meta. Abrí Ajustes → WhatsApp → Templates "
                        "para verificar el estado y reintentá en unos minutos.")},
        {TemplateStatus::rejected(), QStringLiteral("Template rechazado"),
         QStringLiteral("Meta rechazó el template.  Editá el template en Ajustes → WhatsApp → Templates y reenvíalo.")},
        {TemplateStatus::rejected(QStringLiteral("contenido promocional")), QStringLiteral("Template rechazado"),
         QStringLiteral("Meta rechazó el template: contenido promocional  Editá el template en Ajustes → WhatsApp → "
                        "Templates y reenvíalo.")},
        {TemplateStatus::paused(), QStringLiteral("Template pausado"),
         QStringLiteral("Meta pausó el template. Revisá el estado en Ajustes → WhatsApp → Templates.")},
        {TemplateStatus::draft(), QStringLiteral("Borrador no enviado"),
         QStringLiteral("El template aún no fue enviado a Meta para aprobación. Abrí Ajustes → WhatsApp → Templates para "
                        "enviarlo.")},
    };
    for (const Case& c : cases) {
        const auto text = blockedTemplateText(c.status);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->title, c.title);
        EXPECT_EQ(text->text, c.text);
    }
    // For an approved template the empty optional tells the caller that nothing blocks the send.
    EXPECT_FALSE(blockedTemplateText(TemplateStatus::approved()).has_value());
}

// Takes the status by value so that the coroutine's frame owns its copy for as long as it runs.
QCoro::Task<std::optional<TemplateStatus>> answer(std::optional<TemplateStatus> status)
{
    co_return status;
}

TEST(ReportWhatsAppButton, runsTheSendOnlyForAnApprovedTemplate)
{
    int sends = 0;
    ReportWhatsAppButton approved([] { return answer(TemplateStatus::approved()); }, [&sends] { ++sends; }, nullptr);
    approved.button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !approved.isBusy(); }, 30000));
    EXPECT_EQ(sends, 1);

    ReportWhatsAppButton pending([] { return answer(TemplateStatus::pending()); }, [&sends] { ++sends; }, nullptr);
    QDialog* shown = nullptr;
    // Connected before the click, since an emission that comes before the connection would be
    // lost.
    QObject::connect(&pending, &ReportWhatsAppButton::blockedDialogShown, [&shown](QDialog* dialog) { shown = dialog; });
    pending.button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown != nullptr; }, 30000));
    EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("blockedTemplateTitle"))->text(),
              QStringLiteral("Pendiente de aprobación"));
    // The button stays busy while the dialog is open and is freed once OK closes it.
    EXPECT_TRUE(pending.isBusy());
    shown->findChild<QPushButton*>(QStringLiteral("blockedTemplateOk"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pending.isBusy(); }, 30000));
    // Both buttons share the counter, so 1 is still the approved send and the pending one added
    // nothing.
    EXPECT_EQ(sends, 1);
}

TEST(ReportWhatsAppButton, withoutASendItIsDisabledAndALoaderFailureReachesTheCaller)
{
    // The null send callback is what disables the button, even though its template is approved.
    ReportWhatsAppButton idle([] { return answer(TemplateStatus::approved()); }, nullptr, nullptr);
    EXPECT_FALSE(idle.button()->isEnabled());

    QString reported;
    ReportWhatsAppButton failing(
        []() -> QCoro::Task<std::optional<TemplateStatus>> {
            throw StateError(QStringLiteral("sin conexión"));
            co_return std::nullopt;
        },
        [] {}, [&reported](std::exception_ptr failure) { reported = exceptionText(failure); });
    failing.button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reported.isEmpty(); }, 30000));
    EXPECT_TRUE(reported.contains(QStringLiteral("sin conexión")));
    // A failed load must also end the busy state, or the button could not be used for another try.
    EXPECT_FALSE(failing.isBusy());
    EXPECT_TRUE(failing.button()->isEnabled());
}

} // namespace
