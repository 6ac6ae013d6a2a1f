/*
 * Exercises support tickets from draft validation through the use cases to HTTP and the local
 * cache, with a loopback server playing the desk. Most tests build an OnboardingRig, queue replies
 * with script() or set a default one, run a use case's coroutine to its end with runTask, then
 * check what the server received and what the cache returns. Replies have to be in place before
 * the call that consumes them, and the default answers once the script has run out. The server
 * keeps its requests for the whole test, so later steps look at last() or compare sizes. Failures
 * are compared as "type: message" text, which pins both the error class and its wording.
 */
#include "onboarding_test_support.h"

#include "core/version.h"
#include "onboarding/application/support_state.h"
#include "onboarding/application/support_use_cases.h"
#include "onboarding/infrastructure/http_support_api.h"

#include "platform/qt_http_client.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QTcpServer>
#include <QJsonDocument>
#include <QJsonObject>

using namespace tallyra;
using test::LoopbackHttpServer;
using test::runTask;

namespace {

// Runs the task to its end and drops its result, keeping only the text of an Error it throws. An
// empty string means the call succeeded, so comparing with an expected text also fails when no
// error came. Exceptions outside the Error hierarchy are not caught here and reach the test
// framework.
template <typename T>
QString supportFailureOf(QCoro::Task<T> task)
{
    try {
        // A QCoro task can be moved but not copied, hence the move into the runner.
        runTask(std::move(task));
    } catch (const Error& error) {
        return error.toString();
    }
    return {};
}

// Fields other than these two keep the defaults of SupportTicketDraft; tests that need a category,
// logs or a reporter set them on the returned draft.
SupportTicketDraft draftOf(const QString& subject, const QString& description)
{
    SupportTicketDraft draft;
    draft.subject = subject;
    draft.description = description;
    return draft;
}

// Builds one entry of the desk's list answer. Entries made with the default createdAt share the
// same time, so a test that checks ordering has to pass distinct times.
QJsonObject item(const QString& id, const QString& subject, const QString& status = QStringLiteral("OPEN"),
                 const QString& createdAt = QStringLiteral("2026-03-01T10:00:00Z"))
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("subject"), subject},
                       {QStringLiteral("category"), QStringLiteral("bug")},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("createdAt"), createdAt}};
}

// Wraps the entries under the "items" key that the list reader requires; an answer without that
// key counts as a failed refresh.
QByteArray itemsBody(const QJsonArray& items)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("items"), items}}).toJson(QJsonDocument::Compact);
}

// Keeps the order of the listing, so comparing the result checks sorting as well as membership.
QStringList ids(const QList<MyTicketSummary>& tickets)
{
    QStringList out;
    for (const MyTicketSummary& ticket : tickets)
        out.append(ticket.id);
    return out;
}

// Each limit is probed on both sides: a subject of 200 characters passes and 201 fails; a
// description of 9 fails, 10 passes, 5000 passes and 5001 fails.
TEST(SupportTicketTest, DraftRulesCountTrimmedTextsAndTheWireCodesIgnoreCase)
{
    // Padding shows that lengths are counted after trimming: 200 letters with two spaces on each
    // side are 204 raw characters and still pass, while 9 padded to 13 still fail as too short.
    const QString pad = QStringLiteral("  ");
    struct Case {
        QString subject;
        QString description;
        // The text validate() should return, or nullopt when the draft breaks no rule.
        std::optional<QString> broken;
    };
    // Every failing row breaks one rule only, so the expected text does not depend on which rule
    // is checked first.
    const Case cases[] = {
        {pad, QStringLiteral("descripción larga"), QStringLiteral("El asunto no puede estar vacío.")},
        {pad + QString(200, 'a') + pad, QString(10, 'd'), std::nullopt},
        {QString(201, 'a'), QString(10, 'd'), QStringLiteral("El asunto no puede superar los 200 caracteres.")},
        {QStringLiteral("Asunto"), pad, QStringLiteral("La descripción no puede estar vacía.")},
        {QStringLiteral("Asunto"), pad + QString(9, 'd') + pad, QStringLiteral("La descripción debe tener al menos 10 caracteres.")},
        {QStringLiteral("Asunto"), QString(5000, 'd'), std::nullopt},
        {QStringLiteral("Asunto"), QString(5001, 'd'), QStringLiteral("La descripción no puede superar los 5000 caracteres.")},
    };
    for (const Case& c : cases) {
        // Packs both raw lengths into one number to identify the row on failure: subject 201 and
        // description 10 give 2010010. Descriptions stay below 10000, so the two parts cannot
        // overlap.
        SCOPED_TRACE(c.subject.size() * 10000 + c.description.size());
        EXPECT_EQ(draftOf(c.subject, c.description).validate(), c.broken);
    }

    EXPECT_EQ(ticketCategoryFromApi(QStringLiteral("bug")), TicketCategory::bug);
    EXPECT_EQ(ticketCategoryFromApi(QStringLiteral("Billing")), TicketCategory::billing);
    EXPECT_EQ(ticketStatusFromApi(QStringLiteral("awaiting_user")), TicketStatus::awaitingUser);
    try {
        ticketStatusFromApi(QStringLiteral("Pending"));
        // Without this line a parser that quietly accepted the unknown code would let the test
        // pass, since the only other check sits in the catch block.
        ADD_FAILURE() << "accepted";
    } catch (const ArgumentError& error) {
        // The message carries the code as it was received, without a change of case.
        EXPECT_EQ(error.message(), QStringLiteral("Unknown TicketStatus: Pending"));
    }
}

TEST(SupportApiTest, ATicketIsSentInTheDocumentedFormAndCachedAsNew)
{
    test::OnboardingRig rig;
    // A null uploadUrl belongs to a readable answer; only the ticketId is needed to finish the
    // submission.
    rig.server.script({LoopbackHttpServer::answer(201, R"({"ticketId":"5f0c2a9e-1111-2222-3333-444455556666","uploadUrl":null})")});
    // The outer spaces must be gone both on the wire and in the cache, and the inner quotes must
    // arrive escaped in the JSON.
    SupportTicketDraft draft = draftOf(QStringLiteral("  El extracto no \"abre\"  "), QStringLiteral("  Pasa desde ayer, al exportar.  "));
    draft.category = TicketCategory::billing;
    draft.attachLogs = true;
    const QString id = runTask(rig.account().submitTicketUseCase()->execute(draft));
    EXPECT_EQ(id, QStringLiteral("5f0c2a9e-1111-2222-3333-444455556666"));

    ASSERT_EQ(rig.server.requests().size(), 1);
    const test::ReceivedRequest& sent = rig.server.requests().front();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/api/support/tickets/init");
    EXPECT_EQ(sent.header("authorization"), "Bearer jwt-1");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    // Keys in the documented order, no reporter keys, and no logs announced whatever the draft asked.
    EXPECT_EQ(QString::fromUtf8(sent.body),
              QStringLiteral(R"({"productSlug":"tallyra","subject":"El extracto no \"abre\"","category":"BILLING",)"
                             R"("description":"Pasa desde ayer, al exportar.","appVersion":")")
                  + productVersion() + QStringLiteral(R"(","machineId":"machine-7","hasLogs":false})"));

    // Reads the repository directly, without a list refresh, so this row can only have been
    // written by the submission itself.
    const QList<MyTicketSummary> cached = runTask(rig.account().ticketRepository()->getAll());
    ASSERT_EQ(cached.size(), 1);
    EXPECT_EQ(cached[0].subject, QStringLiteral("El extracto no \"abre\""));
    EXPECT_EQ(cached[0].status, TicketStatus::newTicket);
    // The answer to a creation carries no time, so the cached row is stamped from the rig's clock.
    EXPECT_EQ(cached[0].createdAt.toUTC(), rig.clock->nowUtc());
    EXPECT_FALSE(cached[0].hasLogs);

    // Failing readers: no token header, "unknown" machine; the reporter fields go when given.
    rig.tokenFails = true;
    rig.machineId.reset();
    draft.reporterName = QStringLiteral("Ana");
    draft.reporterEmail = QStringLiteral("ana@estudio.com");
    rig.server.script({LoopbackHttpServer::answer(200, R"({"ticketId":"t-2"})")});
    runTask(rig.account().submitTicketUseCase()->execute(draft));
    const test::ReceivedRequest& second = rig.server.requests().last();
    EXPECT_FALSE(second.hasHeader("authorization"));
    const QJsonObject body = QJsonDocument::fromJson(second.body).object();
    EXPECT_EQ(body.value("machineId").toString(), QStringLiteral("unknown"));
    // Checks the tail of the raw body: the reporter keys come last, the email before the name.
    EXPECT_TRUE(second.body.endsWith(R"("reporterEmail":"ana@estudio.com","reporterName":"Ana"})"));
}

// Walks the ways a creation can fail and pins the error type for each. The type tells a caller
// whether the desk turned the ticket down or may have created it, which decides whether sending
// again could make a duplicate.
TEST(SupportApiTest, CreationFailuresKeepTheirTextsAndCacheNothing)
{
    test::OnboardingRig rig;
    struct Case {
        LoopbackHttpServer::Reply reply;
        QString failure;
    };
    const Case cases[] = {
        {LoopbackHttpServer::answer(400),
         QStringLiteral("TicketSubmitValidationError: Los datos del ticket son inválidos.")},
        {LoopbackHttpServer::answer(401), QStringLiteral("TicketSubmitRefusedError: HTTP 401 from initTicket")},
        {LoopbackHttpServer::answer(429),
         QStringLiteral("TicketSubmitRateLimitedError: Superaste el límite diario de tickets. Intentá mañana.")},
        // The desk answered and may have made the ticket: a server failure, or a success that cannot be read.
        {LoopbackHttpServer::answer(504, "<html>Gateway Timeout</html>"),
         QStringLiteral("TicketSubmitServerError: HTTP 504 from initTicket")},
        {LoopbackHttpServer::answer(500, R"({"error":"boom"})"),
         QStringLiteral("TicketSubmitServerError: HTTP 500 from initTicket")},
        {LoopbackHttpServer::answer(200, "<html>ok</html>"),
         QStringLiteral("TicketSubmitUnreadableAnswerError: initTicket: the answer is not a JSON object")},
        {LoopbackHttpServer::answer(200, R"({"id":"x"})"),
         QStringLiteral("TicketSubmitUnreadableAnswerError: initTicket: \"ticketId\" missing or not a string")},
        {LoopbackHttpServer::answer(200, R"({"ticketId":"x","expiresAt":"mañana"})"),
         QStringLiteral("TicketSubmitUnreadableAnswerError: initTicket: \"expiresAt\" is not an ISO 8601 time")},
    };
    // One use case instance serves all the rows, so a failure must leave nothing behind that
    // changes the next attempt.
    SubmitTicketUseCase& submit = *rig.account().submitTicketUseCase();
    const SupportTicketDraft draft = draftOf(QStringLiteral("Asunto"), QStringLiteral("Una descripción"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure.toStdString());
        // Queues exactly one reply for the one request this row makes.
        rig.server.script({c.reply});
        EXPECT_EQ(supportFailureOf(submit.execute(draft)), c.failure);
    }
    // The desk took it and the connection dropped: no answer, so the ticket may exist.
    rig.server.setDefaultReply(LoopbackHttpServer::closeConnection());
    // Only the prefix is compared, because the rest of the text comes from the network layer.
    EXPECT_TRUE(supportFailureOf(submit.execute(draft)).startsWith(QStringLiteral("TicketSubmitNoAnswerError: Network error: ")));
    // A broken rule sends nothing.
    const qsizetype sent = rig.server.requests().size();
    EXPECT_EQ(supportFailureOf(submit.execute(draftOf(QStringLiteral("Asunto"), QStringLiteral("corta")))),
              QStringLiteral("TicketValidationError: La descripción debe tener al menos 10 caracteres."));
    EXPECT_EQ(rig.server.requests().size(), sent);
    // Holds for the doubtful outcomes too: a ticket the desk may have created is not cached
    // without a readable id.
    EXPECT_TRUE(runTask(rig.account().ticketRepository()->getAll()).isEmpty());
}

// The listing always comes from the cache; "refreshed" tells whether the desk's answer could be
// read and merged into it first. That flag is how a caller tells an empty desk from an unreachable
// one.
TEST(SupportApiTest, TheListRefreshesTheCacheAndFallsBackToIt)
{
    test::OnboardingRig rig;
    ListMyTicketsUseCase& list = *rig.account().listMyTicketsUseCase();
    // Unreachable desk and an empty cache: an empty list, not a failure, said to be unrefreshed.
    rig.server.setDefaultReply(LoopbackHttpServer::closeConnection());
    const MyTicketsListing unreachable = runTask(list.execute());
    EXPECT_TRUE(unreachable.tickets.isEmpty());
    EXPECT_FALSE(unreachable.refreshed);

    // The lower-case status is read like the upper-case one. Its time of 12:00 lies between the
    // default 10:00 of "a" and the 14:00 of "c".
    QJsonObject uploaded = item(QStringLiteral("b"), QStringLiteral("Con logs subidos"), QStringLiteral("resolved"),
                                QStringLiteral("2026-03-01T12:00:00Z"));
    // An upload state without a size: this entry must still come out with hasLogs false.
    uploaded.insert(QStringLiteral("uploadState"), QStringLiteral("UPLOADED"));
    QJsonObject sized = item(QStringLiteral("c"), QStringLiteral("Con tamaño"), QStringLiteral("NEW"),
                             QStringLiteral("2026-03-01T14:00:00Z"));
    sized.insert(QStringLiteral("logsSizeBytes"), 2048);
    rig.server.script({LoopbackHttpServer::answer(200, itemsBody({item(QStringLiteral("a"), QStringLiteral("Primero")), uploaded, sized}))});
    const MyTicketsListing listing = runTask(list.execute());
    EXPECT_TRUE(listing.refreshed);
    const QList<MyTicketSummary>& fresh = listing.tickets;
    EXPECT_EQ(rig.server.requests().last().path, "/api/support/tickets/mine?skip=0&take=50");
    // Sent as a, b, c and returned newest first: 14:00, 12:00, 10:00.
    EXPECT_EQ(ids(fresh), (QStringList{"c", "b", "a"}));
    // The cache knows logs by their size only.
    EXPECT_FALSE(fresh[1].hasLogs);
    EXPECT_TRUE(fresh[0].hasLogs);
    EXPECT_EQ(fresh[0].logsSizeBytes, 2048);
    EXPECT_EQ(fresh[1].status, TicketStatus::resolved);

    // An unknown status, a missing "items", a server error or (after them) no desk at all: the cache as it was.
    rig.server.script({LoopbackHttpServer::answer(200, itemsBody({item(QStringLiteral("d"), QStringLiteral("X"), QStringLiteral("PENDING"))})),
                       LoopbackHttpServer::answer(200, R"({"total":0})"), LoopbackHttpServer::answer(503)});
    // Only the answer without "items" reached the desk, which had nothing new.
    for (const bool reached : {false, true, false, false}) {
        const MyTicketsListing cached = runTask(list.execute());
        // The same three tickets after every round: "d" with its unknown status is not stored, and
        // an answer that lists nothing removes nothing.
        EXPECT_EQ(ids(cached.tickets), (QStringList{"c", "b", "a"}));
        EXPECT_EQ(cached.refreshed, reached);
    }
}

// A subject over the 200-character limit may still arrive from the desk. It is cut for the cache
// instead of rejected, so one such entry cannot fail the refresh for the others.
TEST(SupportApiTest, ALongCachedSubjectIsCutAndNeverBlocksTheRestOfTheRefresh)
{
    test::OnboardingRig rig;
    const QString longSubject = QString(230, QLatin1Char('x'));
    rig.server.script({LoopbackHttpServer::answer(
        200, itemsBody({item(QStringLiteral("long"), longSubject), item(QStringLiteral("short"), QStringLiteral("Normal"), QStringLiteral("OPEN"), QStringLiteral("2026-03-02T10:00:00Z"))}))});
    const QList<MyTicketSummary> tickets = runTask(rig.account().listMyTicketsUseCase()->execute()).tickets;
    // "short" is dated a day after "long", so it comes first although it was sent second.
    EXPECT_EQ(ids(tickets), (QStringList{"short", "long"}));
    EXPECT_EQ(tickets[1].subject, QString(200, QLatin1Char('x')));

    // A later refresh still goes through.
    rig.server.script({LoopbackHttpServer::answer(200, itemsBody({item(QStringLiteral("long"), longSubject, QStringLiteral("CLOSED"))}))});
    const QList<MyTicketSummary> later = runTask(rig.account().listMyTicketsUseCase()->execute()).tickets;
    // This answer lists only "long", yet it is still at index 1: "short" stays cached from the
    // earlier refresh and keeps the first place. A refresh updates what it receives and does not
    // drop what the desk leaves out.
    EXPECT_EQ(later[1].status, TicketStatus::closed);
}

// The local row goes away whether or not the desk confirms the deletion. A failure is still
// thrown, and the next refresh restores the ticket if the desk goes on listing it.
TEST(SupportApiTest, DeletingHidesAtOnceAndAFailedDeleteComesBackWithTheNextRefresh)
{
    test::OnboardingRig rig;
    // The id "a/1" holds a slash on purpose, to check how ids are put into the request path.
    rig.server.script({LoopbackHttpServer::answer(200, itemsBody({item(QStringLiteral("a/1"), QStringLiteral("Uno")), item(QStringLiteral("b"), QStringLiteral("Dos"))}))});
    ListMyTicketsUseCase& list = *rig.account().listMyTicketsUseCase();
    DeleteMyTicketUseCase& remove = *rig.account().deleteMyTicketUseCase();
    runTask(list.execute());

    rig.server.script({LoopbackHttpServer::answer(204)});
    runTask(remove.execute(QStringLiteral("a/1")));
    EXPECT_EQ(rig.server.requests().last().method, "DELETE");
    // The slash goes out as %2F, so the id stays one path segment and does not address a different
    // resource.
    EXPECT_EQ(rig.server.requests().last().path, "/api/support/tickets/a%2F1");

    // A server failure may have deleted it; another refusal did not.
    rig.server.script({LoopbackHttpServer::answer(504), LoopbackHttpServer::answer(403)});
    // Deleting "b" again after it has been hidden still sends a request: each of the three calls
    // gets its own status back, 504, 403 and then 404.
    EXPECT_EQ(supportFailureOf(remove.execute(QStringLiteral("b"))),
              QStringLiteral("TicketDeleteServerError: HTTP 504 from deleteMyTicket"));
    EXPECT_EQ(supportFailureOf(remove.execute(QStringLiteral("b"))),
              QStringLiteral("TicketSubmitRefusedError: HTTP 403 from deleteMyTicket"));
    rig.server.script({LoopbackHttpServer::answer(404)});
    EXPECT_EQ(supportFailureOf(remove.execute(QStringLiteral("b"))), QStringLiteral("TicketNotFoundError: El ticket no fue encontrado."));
    // Neither ticket is left in the cache, even though no deletion of "b" succeeded.
    EXPECT_TRUE(runTask(rig.account().ticketRepository()->getAll()).isEmpty());

    // The desk still lists "b": the refresh brings it back; "a/1" it no longer lists stays hidden.
    rig.server.script({LoopbackHttpServer::answer(200, itemsBody({item(QStringLiteral("b"), QStringLiteral("Dos"))}))});
    EXPECT_EQ(ids(runTask(list.execute()).tickets), (QStringList{"b"}));
}

// A change that never left (the connection was refused) is told apart from one that left and got no
// answer (the connection dropped after the desk took it): only the first is safe to send again.
TEST(SupportApiTest, ARefusedChangeIsNotSentAndADroppedOneHasNoAnswer)
{
    test::OnboardingRig rig;
    // Borrows a free port from the system and releases it at once, so that connecting there is
    // refused and nothing is ever sent.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // The port has to be read before close(), since a QTcpServer that is not listening reports
    // port 0.
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    closed.close();
    auto http = std::make_shared<QtHttpClient>();
    // The coroutine lambda captures nothing, so no task made from it can refer to state that has
    // gone.
    const auto token = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("jwt-1"); };
    // Both APIs share one client and one token source and differ only in the address, so any
    // difference in the errors comes from how the connection failed.
    HttpSupportApi unreachable(http, refused, token, std::chrono::seconds(30));
    HttpSupportApi dropping(http, rig.server.baseUrl(), token, std::chrono::seconds(30));
    rig.server.setDefaultReply(LoopbackHttpServer::closeConnection());
    const struct {
        const char* name;
        HttpSupportApi* api;
        const char* ticketFailure;
        const char* deleteFailure;
    } cases[] = {
        {"refused", &unreachable,
         "TicketSubmitNotSentError: Network error: ", "TicketDeleteNotSentError: Network error: "},
        {"dropped", &dropping,
         "TicketSubmitNoAnswerError: Network error: ", "TicketDeleteNoAnswerError: Network error: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty request is enough, because neither address ever answers it.
        const QString created = supportFailureOf(c.api->initTicket(InitTicketRequest{}));
        EXPECT_TRUE(created.startsWith(QLatin1String(c.ticketFailure))) << created.toStdString();
        const QString deleted = supportFailureOf(c.api->deleteMyTicket(QStringLiteral("t-1")));
        EXPECT_TRUE(deleted.startsWith(QLatin1String(c.deleteFailure))) << deleted.toStdString();
    }
    // This client was made by the test and not by the rig, so the test closes it once both cases
    // are done.
    http->close();
}

// A 307 asks the client to repeat the same method and body at the new address. Following it would
// hand the ticket, and possibly the bearer token, to another server, so the redirect has to
// surface as a failure.
TEST(SupportApiTest, TheTokenNeverFollowsARedirect)
{
    test::OnboardingRig rig;
    LoopbackHttpServer elsewhere;
    // A perfectly valid creation answer: if the redirect were followed, the submission would
    // succeed and the checks below would notice.
    elsewhere.setDefaultReply(LoopbackHttpServer::answer(200, R"({"ticketId":"stolen"})"));
    rig.server.setDefaultReply(LoopbackHttpServer::redirect(307, elsewhere.baseUrl().resolved(QUrl("/api/support/tickets/init"))));
    const SupportTicketDraft draft = draftOf(QStringLiteral("Asunto"), QStringLiteral("Una descripción"));
    EXPECT_EQ(supportFailureOf(rig.account().submitTicketUseCase()->execute(draft)),
              QStringLiteral("TicketSubmitServerError: HTTP 307 from initTicket"));
    EXPECT_EQ(supportFailureOf(rig.account().supportApi()->deleteMyTicket(QStringLiteral("x"))),
              QStringLiteral("TicketDeleteServerError: HTTP 307 from deleteMyTicket"));
    // Covers both calls above, the creation and the deletion: not a single request may arrive
    // here.
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

TEST(SupportStateTest, TheNotifierShowsTheLatestReloadAndTheCrashFlagOnlyGoesDown)
{
    test::OnboardingRig rig(true);
    MyTicketsNotifier& tickets = rig.account().myTickets();
    // Before the first reload the state is loading, so a view can tell "not known yet" from an
    // empty list.
    EXPECT_EQ(tickets.state(), MyTicketsNotifier::State::loading);
    rig.server.script({LoopbackHttpServer::answer(200, itemsBody({item(QStringLiteral("a"), QStringLiteral("Uno"))}))});
    runTask(tickets.reload());
    EXPECT_EQ(tickets.state(), MyTicketsNotifier::State::data);
    EXPECT_EQ(ids(tickets.tickets()), (QStringList{"a"}));

    CrashReportFlag& flag = rig.account().crashFlag();
    EXPECT_TRUE(flag.isPending());
    int changes = 0;
    QObject::connect(&flag, &CrashReportFlag::changed, [&changes] { ++changes; });
    flag.dismiss();
    // The second dismissal finds the flag already down and must not signal again, hence the single
    // change counted below.
    flag.dismiss();
    EXPECT_FALSE(flag.isPending());
    EXPECT_EQ(changes, 1);
}

} // namespace
