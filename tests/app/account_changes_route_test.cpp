// Changes sent to the maker's account API from the window: a ticket, a ticket's delete and the
// studio's name. One that left and came back without a usable answer (a 504, a success that is not
// JSON, one over the size limit) may have been done, so it goes again only after a question; one
// that never left goes again at once; a refusal is told as such.
#include "routed_window.h"
#include "app/account_identity.h"
#include "design_system/feedback/feedback_dialog.h"
#include "onboarding/presentation/new_ticket_dialog.h"
#include "onboarding/presentation/support_page.h"
#include "settings/presentation/studio_data_page.h"
#include "support/run_task.h"
#include "support/shown_dialog.h"
#include "support/snack_bar_reading.h"
#include "support/type_into.h"
#include "support/wait_until.h"

#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace tallyra;
using test::LoopbackHttpServer;
using test::waitUntil;

namespace account_changes_route {

// Matched whole by the handler below, but as a prefix when ticketPosts() counts.
constexpr const char* kInitPath = "/api/support/tickets/init";

// What the maker's API answers: the ticket creation `init`, the list `listBody`, a delete
// `remove`, a profile change `profile`. Shared with the server's handler, which may still answer
// while the window closes.
struct MakerAnswers {
    // The defaults let each change succeed. A test overwrites a field before the click it
    // concerns; the handler reads the field anew at each request, so a new value holds from the
    // next request on.
    LoopbackHttpServer::Reply init =
        LoopbackHttpServer::answer(200, R"({"ticketId":"4e5f6a7b-0000-4000-8000-000000000001"})");
    // Body alone: the handler wraps it in a 200 each time the list is asked for, so a test can
    // change the tickets but not the status.
    QByteArray listBody = R"({"items":[]})";
    LoopbackHttpServer::Reply remove = LoopbackHttpServer::answer(204);
    LoopbackHttpServer::Reply profile = LoopbackHttpServer::answer(200, R"({"studyName":"","email":""})");
};

// The window with the maker's API played by its loopback server.
struct AccountWindow : test::RoutedWindow {
    // Declared here and so destroyed before the base part that maker comes from; the handler
    // therefore captures its own shared_ptr rather than `this`.
    std::shared_ptr<MakerAnswers> answers = std::make_shared<MakerAnswers>();

    AccountWindow()
    {
        // The first match wins. The DELETE prefix further down would also match the init and
        // "mine" paths, so those are tested first. A path that none of the tests matches gets a
        // 404, so an unexpected call cannot pass for a success.
        maker.setHandler([answers = answers](const test::ReceivedRequest& request) {
            if (request.path == kInitPath)
                return answers->init;
            if (request.path.startsWith("/api/support/tickets/mine"))
                return LoopbackHttpServer::answer(200, answers->listBody);
            // The ticket's id is not compared: a DELETE of /api/support/tickets/7c9e… gets
            // `remove`, and so would one of another id.
            if (request.method == "DELETE" && request.path.startsWith("/api/support/tickets/"))
                return answers->remove;
            // The method is not looked at, so a read of the profile and a PATCH of it get the same
            // answer, also when a test makes that answer unreadable.
            if (request.path == "/api/me")
                return answers->profile;
            return LoopbackHttpServer::answer(404);
        });
    }

    // Counts over all requests the server has recorded, so the tests compare running totals: 1
    // after a first attempt, still 1 after a declined repeat, 2 after an accepted one. A refused
    // connection adds nothing.
    qsizetype sent(const QByteArray& method, const QByteArray& pathPrefix) const
    {
        // The conditional takes in the whole && expression, so each request adds 1 when both
        // method and prefix match and 0 otherwise.
        qsizetype count = 0;
        for (const test::ReceivedRequest& request : maker.requests())
            count += request.method == method && request.path.startsWith(pathPrefix) ? 1 : 0;
        return count;
    }
    qsizetype ticketPosts() const { return sent("POST", kInitPath); }

    // Goes to `location` and waits until the current page is a Page. The cast gives null for a
    // page of another type, so the wait goes on through the change of page; null comes back if it
    // runs out, which callers must check.
    template <typename Page>
    Page* open(const QString& location)
    {
        router.go(location);
        Page* page = nullptr;
        // The wait's own result is dropped because `page` carries it: the predicate assigns it on
        // each try and leaves it null on failure.
        static_cast<void>(waitUntil([&] { return (page = qobject_cast<Page*>(frame->currentPage())) != nullptr; }));
        return page;
    }

    // "Abrir nuevo ticket" on the support page, a ticket typed in, consent given: the dialog.
    QDialog* typeTicket(SupportPage* page)
    {
        // Null comes back when the button does not become visible, no dialog opens or the consent
        // ends unchecked, so a caller that gets a dialog can submit it straight away.
        auto* openButton = page->findChild<QPushButton*>(QStringLiteral("openNewTicket"));
        if (!openButton || !waitUntil([&] { return openButton->isVisible(); }))
            return nullptr;
        QTest::mouseClick(openButton, Qt::LeftButton);
        QDialog* dialog = test::waitForDialog(page, QStringLiteral("newTicketDialog"));
        if (!dialog)
            return nullptr;
        test::typeLikeAUser(dialog->findChild<QLineEdit*>(QStringLiteral("ticketSubject")),
                            QStringLiteral("No exporta el extracto"));
        auto* description = dialog->findChild<QPlainTextEdit*>(QStringLiteral("ticketDescription"));
        description->setFocus();
        QTest::keyClicks(description, QStringLiteral("Al exportar el extracto de marzo aparece un error."));
        auto* consent = dialog->findChild<QCheckBox*>(QStringLiteral("consent_checkbox"));
        consent->setFocus();
        // Space toggles the box, so this counts on consent starting unchecked; a box that was
        // already ticked would end unticked and give null.
        QTest::keyClick(consent, Qt::Key_Space);
        return consent->isChecked() ? dialog : nullptr;
    }
};

QPushButton* button(QWidget* root, const char* name)
{
    // Searches the whole subtree under `root` by object name and gives null when there is none.
    return root->findChild<QPushButton*>(QLatin1String(name));
}

// Clicks the confirming or the cancelling button of the question that shows over `parent`; false
// when none shows.
bool answer(QWidget* parent, const char* name, bool yes)
{
    // Waits for the question, since it may open a moment after the click that asks for it. True
    // means it showed and was clicked, not that the choice took effect: callers check that with
    // request counts and waits.
    QDialog* question = test::waitForDialog(parent, QLatin1String(name));
    if (!question)
        return false;
    QTest::mouseClick(button(question, yes ? "confirmAccept" : "confirmCancel"), Qt::LeftButton);
    return true;
}

// The same question must not be up: a short look, since only a visible one would matter.
bool noQuestion(QWidget* parent, const char* name)
{
    // Runs the events already queued, so that a question the last click was about to open gets its
    // chance to show before the look.
    QCoreApplication::processEvents();
    return test::shownDialog(parent, QLatin1String(name)) == nullptr;
}

} // namespace account_changes_route

using account_changes_route::AccountWindow;
using account_changes_route::answer;
using account_changes_route::button;
using account_changes_route::noQuestion;

// Each case runs the same path: one post with an unclear outcome, a repeat declined (the count
// stays 1), a repeat accepted (the count becomes 2).
TEST(AccountChangesRouteTest, ATicketAnsweredUnusablyIsPostedAgainOnlyAfterAsking)
{
    // The common end of the three messages. The cases differ in how the text begins: a 504 is told
    // as a server error, both 200s as an unreadable answer.
    const QString mayRepeat = QStringLiteral("no se sabe si el ticket llegó. Si lo enviás de nuevo, puede que quede "
                                             "repetido.");
    // The last case passes a size of 4 * 1024 * 1024 = 4194304 with the start of a normal ticket
    // answer, and expects the same text as the 200 that is not JSON.
    const struct {
        const char* name;
        LoopbackHttpServer::Reply reply;
        QString text;
    } cases[] = {
        {"504", LoopbackHttpServer::answer(504, "<html><body>504 Gateway Time-out</body></html>"),
         QStringLiteral("El servidor de soporte respondió con un error: ") + mayRepeat},
        {"200 not JSON", LoopbackHttpServer::answer(200, "<html><body>Ticket recibido</body></html>"),
         QStringLiteral("La respuesta de soporte no se pudo leer: ") + mayRepeat},
        {"200 over the cap", LoopbackHttpServer::generated(200, 4LL * 1024 * 1024, true, R"({"ticketId":")"),
         QStringLiteral("La respuesta de soporte no se pudo leer: ") + mayRepeat},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window and server per case, so the post count starts at 0 and no dialog or snack
        // bar carries over.
        AccountWindow w;
        w.answers->init = c.reply;
        auto* page = w.open<SupportPage>(QStringLiteral("/settings/soporte"));
        ASSERT_NE(page, nullptr);
        QDialog* dialog = w.typeTicket(page);
        ASSERT_NE(dialog, nullptr);
        // Turns null when the dialog is deleted. After the successful send the raw pointer may
        // dangle, so the closing wait reads this one.
        QPointer<QDialog> alive = dialog;

        QTest::mouseClick(button(dialog, "submit_button"), Qt::LeftButton);
        auto* error = dialog->findChild<QLabel*>(QStringLiteral("ticketSendError"));
        ASSERT_TRUE(waitUntil([&] { return error->isVisible(); }));
        EXPECT_EQ(error->text(), c.text);
        // The message shows in the dialog and as a snack bar. Taking the bars here also keeps this
        // one out of the list compared after the successful send.
        EXPECT_EQ(test::takeSnackBars(page), QStringList{c.text});
        EXPECT_EQ(w.ticketPosts(), 1);

        // "Reintentar" asks; declined, nothing goes out and what was typed stays.
        QPushButton* retry = button(dialog, "ticketSendRetry");
        ASSERT_TRUE(retry->isVisible());
        QTest::mouseClick(retry, Qt::LeftButton);
        ASSERT_TRUE(answer(dialog, "resendTicketConfirm", false));
        EXPECT_TRUE(noQuestion(dialog, "resendTicketConfirm"));
        EXPECT_EQ(w.ticketPosts(), 1);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("ticketSubject"))->text(),
                  QStringLiteral("No exporta el extracto"));

        // "Enviar ticket" asks the same; said yes, it goes once more and the desk takes it.
        w.answers->init = LoopbackHttpServer::answer(200, R"({"ticketId":"4e5f6a7b-0000-4000-8000-000000000002"})");
        QTest::mouseClick(button(dialog, "submit_button"), Qt::LeftButton);
        // Read between the click and the yes: the click by itself has posted nothing, so the
        // second post can come from the confirmation alone.
        EXPECT_EQ(w.ticketPosts(), 1);
        ASSERT_TRUE(answer(dialog, "resendTicketConfirm", true));
        // Either end counts as closed: deleted (the pointer is null) or merely hidden.
        ASSERT_TRUE(waitUntil([&] { return !alive || !alive->isVisible(); }));
        EXPECT_EQ(w.ticketPosts(), 2);
        EXPECT_EQ(test::takeSnackBars(page),
                  QStringList{QStringLiteral("Ticket «No exporta el extracto» enviado. Te respondemos por mail.")});
    }
}

// A ticket that never left (the desk's port refuses the connection) goes again at once; a
// documented refusal is shown as the desk's and offers nothing that would only repeat it.
TEST(AccountChangesRouteTest, ATicketNotSentGoesAgainAtOnceAndARefusalIsShownAsSuch)
{
    {
        AccountWindow w;
        // Set before the page opens, so a list request from the page is refused too; the button
        // for a new ticket has to show all the same.
        w.maker.refuseConnections();
        auto* page = w.open<SupportPage>(QStringLiteral("/settings/soporte"));
        ASSERT_NE(page, nullptr);
        QDialog* dialog = w.typeTicket(page);
        ASSERT_NE(dialog, nullptr);
        QPointer<QDialog> alive = dialog;
        QTest::mouseClick(button(dialog, "submit_button"), Qt::LeftButton);
        auto* error = dialog->findChild<QLabel*>(QStringLiteral("ticketSendError"));
        ASSERT_TRUE(waitUntil([&] { return error->isVisible(); }));
        EXPECT_EQ(error->text(),
                  QStringLiteral("No se pudo enviar: no hay conexión con el servidor de soporte. Revisá "
                                 "tu conexión a internet y volvé a intentar; lo que escribiste sigue acá."));
        test::takeSnackBars(page);
        // The server saw no request at all, which is what sets this failure apart from the unclear
        // ones and makes a repeat harmless.
        EXPECT_EQ(w.ticketPosts(), 0);

        // Asserted because the retry below needs a listening server; otherwise it would be refused
        // again and the wait for the post would run out.
        ASSERT_TRUE(w.maker.acceptConnections());
        QTest::mouseClick(button(dialog, "ticketSendRetry"), Qt::LeftButton);
        // The post arrives although nobody answered a question, so the retry did not wait for one;
        // the look afterwards confirms that none is up.
        ASSERT_TRUE(waitUntil([&] { return w.ticketPosts() == 1; }));
        EXPECT_TRUE(noQuestion(dialog, "resendTicketConfirm"));
        ASSERT_TRUE(waitUntil([&] { return !alive || !alive->isVisible(); }));
    }
    // Both are definite answers with a JSON error code: the ticket was not taken, so the expected
    // texts carry no warning about a repeated ticket.
    const struct {
        const char* name;
        LoopbackHttpServer::Reply reply;
        QString text;
    } refusals[] = {
        {"400", LoopbackHttpServer::answer(400, R"({"error":"VALIDATION_ERROR"})"),
         QStringLiteral("Los datos del ticket son inválidos.")},
        {"429", LoopbackHttpServer::answer(429, R"({"error":"RATE_LIMITED"})"),
         QStringLiteral("Superaste el límite diario de tickets. Intentá mañana.")},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        AccountWindow w;
        w.answers->init = c.reply;
        auto* page = w.open<SupportPage>(QStringLiteral("/settings/soporte"));
        ASSERT_NE(page, nullptr);
        QDialog* dialog = w.typeTicket(page);
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(button(dialog, "submit_button"), Qt::LeftButton);
        auto* error = dialog->findChild<QLabel*>(QStringLiteral("ticketSendError"));
        ASSERT_TRUE(waitUntil([&] { return error->isVisible(); }));
        EXPECT_EQ(error->text(), c.text);
        // The counterpart of the unclear answers, after which this same button is visible.
        EXPECT_FALSE(button(dialog, "ticketSendRetry")->isVisible());
        EXPECT_EQ(w.ticketPosts(), 1);
    }
}

// A delete answered with a 504 may have deleted the ticket: "Reintentar" and "Eliminar ticket"
// both ask before the second DELETE.
TEST(AccountChangesRouteTest, ADeleteAnsweredWithAServerFailureIsSentAgainOnlyAfterAsking)
{
    AccountWindow w;
    // The two raw literals join into one JSON object with a single ticket, the one row that the
    // wait below expects.
    w.answers->listBody =
        R"({"items":[{"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","subject":"Consulta por facturación",)"
        R"("category":"QUESTION","status":"OPEN","createdAt":"2026-03-01T10:00:00Z"}]})";
    w.answers->remove = LoopbackHttpServer::answer(504, "<html>Gateway Time-out</html>");
    auto* page = w.open<SupportPage>(QStringLiteral("/settings/soporte"));
    ASSERT_NE(page, nullptr);
    QListView* view = page->ticketsList()->view();
    // The list fills after the page shows. Before the row exists its index is invalid and its
    // rectangle empty, so the click would miss it.
    ASSERT_TRUE(waitUntil([&] { return view->isVisible() && view->model()->rowCount() == 1; }));
    // visualRect() is in viewport coordinates, so the click goes to the viewport and not to the
    // view.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
    QDialog* detail = test::waitForDialog(page, QStringLiteral("ticketDetailDialog"));
    ASSERT_NE(detail, nullptr);
    QPointer<QDialog> alive = detail;
    const auto deletes = [&w] { return w.sent("DELETE", "/api/support/tickets/"); };

    QTest::mouseClick(button(detail, "delete_ticket_button"), Qt::LeftButton);
    // The first delete asks the ordinary question. Once its outcome is unclear, both buttons ask
    // redeleteTicketConfirm instead.
    ASSERT_TRUE(answer(detail, "deleteTicketConfirm", true));
    auto* error = detail->findChild<QLabel*>(QStringLiteral("deleteTicketErrorText"));
    ASSERT_TRUE(waitUntil([&] { return error->isVisible(); }));
    EXPECT_EQ(error->text(),
              QStringLiteral("El servidor de soporte respondió con un error: no se sabe si el ticket se "
                             "eliminó."));
    test::takeSnackBars(detail);
    EXPECT_EQ(deletes(), 1);

    QTest::mouseClick(button(detail, "deleteTicketRetry"), Qt::LeftButton);
    ASSERT_TRUE(answer(detail, "redeleteTicketConfirm", false));
    QTest::mouseClick(button(detail, "delete_ticket_button"), Qt::LeftButton);
    ASSERT_TRUE(answer(detail, "redeleteTicketConfirm", false));
    // The repeat's question takes the place of the ordinary one: after declining it, the ordinary
    // one must not follow.
    EXPECT_TRUE(noQuestion(detail, "deleteTicketConfirm"));
    EXPECT_EQ(deletes(), 1);

    // Both answers change before the click, so the server stays consistent: the DELETE succeeds
    // and a list read after it no longer has the ticket.
    w.answers->remove = LoopbackHttpServer::answer(204);
    w.answers->listBody = R"({"items":[]})";
    QTest::mouseClick(button(detail, "delete_ticket_button"), Qt::LeftButton);
    ASSERT_TRUE(answer(detail, "redeleteTicketConfirm", true));
    ASSERT_TRUE(waitUntil([&] { return !alive || !alive->isVisible(); }));
    EXPECT_EQ(deletes(), 2);
}

// The studio's new name answered with a success that is not JSON: the account may have it, so the
// outcome's "Reintentar" asks before the second PATCH.
TEST(AccountChangesRouteTest, ANameChangeAnsweredWithoutJsonIsSentAgainOnlyAfterAsking)
{
    AccountWindow w;
    // Written before the page opens, so the account's token is already stored when the name is
    // saved.
    test::runTask(w.providers.secureStore()->write(accountBearerTokenKey(), QStringLiteral("jwt-de-prueba")));
    w.answers->profile = LoopbackHttpServer::answer(200, "<html><body>OK</body></html>");
    auto* page = w.open<StudioDataPage>(QStringLiteral("/settings"));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return page->shownState() == 2; }));
    const auto patches = [&w] { return w.sent("PATCH", "/api/me"); };
    test::typeLikeAUser(page->field(StudioDataPage::Field::name), QStringLiteral("Estudio Acosta y Asociados"));
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);

    // Looks through the whole window, hidden dialogs included, hence the visibility test. Null
    // when none shows in time.
    const auto outcome = [&w]() -> FeedbackDialog* {
        FeedbackDialog* shown = nullptr;
        static_cast<void>(waitUntil([&] {
            for (FeedbackDialog* dialog : w.window.findChildren<FeedbackDialog*>())
                if (dialog->isVisible())
                    shown = dialog;
            return shown != nullptr;
        }));
        return shown;
    };
    FeedbackDialog* failed = outcome();
    ASSERT_NE(failed, nullptr);
    // The message tells two outcomes apart: the local save succeeded, while the account's copy is
    // in doubt.
    EXPECT_EQ(failed->findChild<QLabel*>(QStringLiteral("feedbackDialogMessage"))->text(),
              QStringLiteral("Los datos del estudio se guardaron en esta computadora, pero no se pudieron sincronizar "
                             "con tu cuenta. La respuesta de tu cuenta no se pudo leer: no se sabe si recibió el "
                             "cambio."));
    EXPECT_EQ(patches(), 1);
    QTest::mouseClick(failed->findChild<QPushButton*>(QStringLiteral("feedbackDialogAction")), Qt::LeftButton);
    // This question is looked for over the window itself, not over the page or the outcome dialog.
    ASSERT_TRUE(answer(&w.window, "resendProfileConfirm", false));
    // Declining has to end the save as well. Counting after it has ended means that a PATCH sent
    // on the way would show up in the total.
    ASSERT_TRUE(waitUntil([&] { return !page->isSaving(); }));
    EXPECT_EQ(patches(), 1);
}
