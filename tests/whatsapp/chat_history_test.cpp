/*
 * Checks how WhatsApp messages are stored and read per client, how long free text may be sent
 * after a client's last message, and what a send leaves behind. Storage tests call the repository
 * on the rig's database; send tests go through the chat service, with a loopback server in the
 * provider's place and the rig's clock for the time. A send needs an inbound message less than a
 * day old, so those tests store one first. After a send the rows, the requests received and the
 * log lines are compared, since a failure must leave its trace in each of them.
 */
#include "whatsapp_test_support.h"

#include "shared/logging/scoped_log_capture.h"
#include "whatsapp/application/chat_repository.h"
#include "whatsapp/application/chat_service.h"
#include "whatsapp/domain/meta_api_errors.h"
#include "whatsapp/whatsapp_module_internals.h"

#include <QTimeZone>

using namespace tallyra;
using tallyra::test::LoopbackHttpServer;
using tallyra::test::runTask;

namespace {

// Times within one fixed day in UTC, so that neither the local time zone nor the day of the run
// matters.
QDateTime utc(int h, int m, int s = 0, int ms = 0)
{
    return QDateTime(QDate(2026, 3, 2), QTime(h, m, s, ms), QTimeZone::utc());
}

// A complete text message in which only the arguments vary. The creation time equals the message's
// time until a test sets it apart.
ChatMessage message(QString wamid, ChatDirection direction, QDateTime at, qint64 clientId = 7)
{
    ChatMessage m;
    m.wamid = std::move(wamid);
    m.direction = direction;
    m.type = ChatMessageType::text;
    m.timestamp = at;
    m.createdAt = at;
    m.clientId = clientId;
    m.body = QStringLiteral("Hola, te paso el extracto de marzo.");
    m.deliveryStatus = QStringLiteral("sent");
    return m;
}

class ChatHistoryTest : public ::testing::Test {
protected:
    test::WhatsAppRig rig;
    // Taken from the rig's module, so it has to be declared after the rig.
    std::shared_ptr<ChatRepository> chats = internals(*rig.module).chatRepository();

    // These wrappers run the repository's tasks to their end, and an exception in a task comes out
    // of the call.
    qint64 upsert(const ChatMessage& m) { return runTask(chats->upsert(rig.db, m)); }
    QList<ChatMessage> history(qint64 clientId = 7) { return runTask(chats->getHistoryByClient(rig.db, clientId)); }
    std::optional<QDateTime> lastInbound(qint64 clientId = 7)
    {
        return runTask(chats->getLastInboundAt(rig.db, clientId));
    }
    // Counts the rows of all clients, so a row stored under the wrong client is noticed too.
    qint64 rowCount()
    {
        return std::get<qint64>(rig.query(QStringLiteral("SELECT COUNT(*) FROM whatsapp_chat_messages")).scalar());
    }

    // A message to client 7, the default client of the helpers above, so a stored inbound message
    // opens the window for it.
    ChatService::TextMessage textTo(WhatsAppConsentState consent = WhatsAppConsentState::optedIn)
    {
        return ChatService::TextMessage{test::kAccessToken,
                                        7,
                                        consent,
                                        QStringLiteral("1098765"),
                                        QStringLiteral("¿Te llegó la factura?"),
                                        QStringLiteral("541123456789")};
    }
};

} // namespace

TEST_F(ChatHistoryTest, UpsertKeepsIdAndCreationAndReplacesTheRest)
{
    ChatMessage first = message(QStringLiteral("wamid.A"), ChatDirection::outbound, utc(10, 0, 5, 900));
    // One second away from the message's time, so that the two times cannot be mixed up unnoticed.
    first.createdAt = utc(10, 0, 6);
    const qint64 id = upsert(first);
    // Whole seconds: the 900 ms are dropped.
    ChatMessage stored = first.copyWith(id, QStringLiteral("sent"));
    stored.timestamp = utc(10, 0, 5);
    EXPECT_EQ(history(), QList<ChatMessage>{stored});

    // The same wamid makes this the same message. Nearly everything else differs, and the body is
    // cleared, to show that an empty value also replaces an old one.
    ChatMessage changed = message(QStringLiteral("wamid.A"), ChatDirection::inbound, utc(11, 0));
    changed.type = ChatMessageType::button;
    changed.body.reset();
    changed.buttonPayload = QStringLiteral("SI_QUIERO");
    changed.deliveryStatus = QStringLiteral("read");
    changed.ownerUserId = QStringLiteral("u-1");
    changed.createdAt = utc(12, 0);
    EXPECT_EQ(upsert(changed), id);
    ChatMessage expected = changed.copyWith(id, QStringLiteral("read"));
    // The second write passes 12:00:00 as creation time, but the 10:00:06 of the first one stays.
    expected.createdAt = utc(10, 0, 6);
    EXPECT_EQ(history(), QList<ChatMessage>{expected});
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(ChatHistoryTest, HistoryIsTheClientsOwnOldestFirstAndSameSecondByRowId)
{
    const qint64 late = upsert(message(QStringLiteral("w.late"), ChatDirection::outbound, utc(12, 0)));
    // Both fall in 9:00:00 once the milliseconds are dropped. The row stored first comes first,
    // although its 100 ms are later than the other's 50 and its wamid sorts after the other's.
    const qint64 sameSecondA = upsert(message(QStringLiteral("w.b"), ChatDirection::outbound, utc(9, 0, 0, 100)));
    const qint64 sameSecondB = upsert(message(QStringLiteral("w.a"), ChatDirection::inbound, utc(9, 0, 0, 50)));
    // This one and the message without a client are the earliest, at 8:00, so they would head the
    // list if they were let in.
    upsert(message(QStringLiteral("w.other"), ChatDirection::outbound, utc(8, 0), 8));
    ChatMessage orphan = message(QStringLiteral("w.orphan"), ChatDirection::inbound, utc(8, 0));
    orphan.clientId.reset();
    upsert(orphan);

    QList<qint64> ids;
    for (const ChatMessage& m : history())
        ids.append(m.id);
    EXPECT_EQ(ids, (QList<qint64>{sameSecondA, sameSecondB, late}));
    EXPECT_TRUE(history(99).isEmpty());
}

TEST_F(ChatHistoryTest, AnUnknownStoredCodeFailsTheWholeRead)
{
    upsert(message(QStringLiteral("w.1"), ChatDirection::outbound, utc(9, 0)));
    // The second statement also puts the direction right again, so that only the type is unknown
    // in that round.
    for (const char* sql : {"UPDATE whatsapp_chat_messages SET direction = 'sideways'",
                            "UPDATE whatsapp_chat_messages SET direction = 'outbound', type = 'sticker'"}) {
        // The table's own checks would refuse these values, so they are switched off to get them
        // in.
        rig.exec(QStringLiteral("PRAGMA ignore_check_constraints = ON"));
        rig.exec(QLatin1String(sql));
        EXPECT_THROW(history(), ArgumentError) << sql;
    }
    // Caught by hand because the text is checked as well; reaching the line after the call means
    // that nothing was thrown.
    try {
        chatMessageTypeFromCode(u"sticker");
        ADD_FAILURE();
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unknown ChatMessageType code: sticker"));
    }
    EXPECT_EQ(toString(ChatDirection::outbound), QStringLiteral("ChatDirection.outbound"));
}

TEST_F(ChatHistoryTest, LastInboundIsTheLatestInboundOfTheClient)
{
    EXPECT_EQ(lastInbound(), std::nullopt);
    // The latest message of all at 15:00 is outbound, and only inbound ones count.
    upsert(message(QStringLiteral("w.out"), ChatDirection::outbound, utc(15, 0)));
    EXPECT_EQ(lastInbound(), std::nullopt);
    upsert(message(QStringLiteral("w.in1"), ChatDirection::inbound, utc(9, 30, 12, 700)));
    // Stored after the one at 9:30 but earlier in time, so the answer cannot be just the last row.
    // The later one at 14:00 belongs to client 8.
    upsert(message(QStringLiteral("w.in2"), ChatDirection::inbound, utc(8, 0)));
    upsert(message(QStringLiteral("w.in.other"), ChatDirection::inbound, utc(14, 0), 8));
    EXPECT_EQ(lastInbound(), utc(9, 30, 12));
    // A timestamp stored as text still counts by the integer it spells.
    rig.exec(QStringLiteral("UPDATE whatsapp_chat_messages SET message_timestamp = ? WHERE wamid = 'w.in2'"),
             {QString::number(utc(10, 0).toSecsSinceEpoch())});
    // The message moved from 8:00 to 10:00 overtakes the one at 9:30:12.
    EXPECT_EQ(lastInbound(), utc(10, 0));
}

// What remains is the last inbound time plus 24 hours, less the present. An empty remaining value
// stands for a closed window.
TEST(ServiceWindow, OpenForLessThanADay)
{
    const QDateTime now = utc(12, 0);
    const qint64 minute = 60'000;
    const struct {
        const char* name;
        std::optional<QDateTime> last;
        std::optional<qint64> remaining;
        QString text;
    } cases[] = {
        {"no inbound", std::nullopt, std::nullopt, {}},
        {"90 minutes ago", now.addSecs(-90 * 60), (22 * 60 + 30) * minute, QStringLiteral("22h 30m")},
        {"23h59m ago", now.addSecs(-(23 * 60 + 59) * 60), minute, QStringLiteral("1m")},
        {"40 minutes before the end", now.addSecs(-(23 * 60 + 20) * 60), 40 * minute, QStringLiteral("40m")},
        {"exactly 24h ago", now.addSecs(-24 * 3600), std::nullopt, {}},
        {"a week ago", now.addDays(-7), std::nullopt, {}},
        {"in the future", now.addSecs(3600), 25 * 60 * minute, QStringLiteral("25h 0m")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both functions have to agree: open exactly when there is a remaining time.
        EXPECT_EQ(service_window::isOpen(c.last, now), c.remaining.has_value());
        EXPECT_EQ(service_window::remainingMs(c.last, now), c.remaining);
        if (c.remaining) {
            EXPECT_EQ(service_window::remainingText(*c.remaining), c.text);
        }
    }
}

TEST(ChatMessageValue, TextFormsAndCopy)
{
    ChatMessage m = message(QStringLiteral("wamid.X"), ChatDirection::outbound, utc(9, 5));
    m.id = 4;
    EXPECT_EQ(m.toString(),
              QStringLiteral("ChatMessage(id=4, wamid=wamid.X, direction=outbound, type=text, clientId=7, "
                             "ts=2026-03-02T09:05:00Z)"));
    // The delivery status is taken as given, so an empty one clears the sent of the original,
    // while the body, which is not passed, is kept.
    const ChatMessage copy = m.copyWith(9, std::nullopt, QStringLiteral("wamid.Y"));
    EXPECT_EQ(copy.id, 9);
    EXPECT_EQ(copy.wamid, QStringLiteral("wamid.Y"));
    EXPECT_EQ(copy.deliveryStatus, std::nullopt);
    EXPECT_EQ(copy.body, m.body);
    EXPECT_NE(qHash(copy), qHash(m));
    EXPECT_EQ(RevokedConsentException().toString(),
              QStringLiteral("RevokedConsentException: Client has revoked WhatsApp consent"));
    EXPECT_EQ(OutsideServiceWindowException().toString(),
              QStringLiteral("OutsideServiceWindowException: La ventana de 24h está cerrada. Usá un template para "
                             "contactar al cliente."));
}

TEST_F(ChatHistoryTest, SendRefusesOutsideTheWindowOrWithoutConsentBeforeStoringAnything)
{
    auto service = rig.module->chatService();
    // Nothing has been stored yet, so there is no inbound message and the window is closed.
    EXPECT_THROW(runTask(service->sendText(textTo())), OutsideServiceWindowException);
    // An open window does not help a client who revoked the consent.
    upsert(message(QStringLiteral("w.in"), ChatDirection::inbound, rig.clock->nowUtc().addSecs(-60)));
    EXPECT_THROW(runTask(service->sendText(textTo(WhatsAppConsentState::revoked))), RevokedConsentException);
    // The only row is the inbound one stored above: a refused send writes nothing and, as the next
    // check shows, calls no server.
    EXPECT_EQ(rowCount(), 1);
    EXPECT_TRUE(rig.server.requests().isEmpty());
}

TEST_F(ChatHistoryTest, ASuccessfulSendLeavesOneSentRowWithTheProvidersId)
{
    ScopedLogCapture logs;
    // An hour old by the rig's clock, which keeps the window open.
    upsert(message(QStringLiteral("w.in"), ChatDirection::inbound, rig.clock->nowUtc().addSecs(-3600)));
    rig.server.setDefaultReply(LoopbackHttpServer::answer(200, R"({"messages":[{"id":"wamid.HBgM5491"}]})"));
    // A client never asked for consent may still get free text inside the window.
    runTask(rig.module->chatService()->sendText(textTo(WhatsAppConsentState::notAsked)));

    const QList<ChatMessage> all = history();
    ASSERT_EQ(all.size(), 2);
    // The history runs oldest first, so the message just sent comes after the inbound one of an
    // hour before.
    const ChatMessage& sent = all.last();
    // The row ends up with the id from the server's answer, and there is no second row left from
    // before the answer came.
    EXPECT_EQ(sent.wamid, QStringLiteral("wamid.HBgM5491"));
    EXPECT_EQ(sent.deliveryStatus, QStringLiteral("sent"));
    EXPECT_EQ(sent.direction, ChatDirection::outbound);
    EXPECT_EQ(sent.body, QStringLiteral("¿Te llegó la factura?"));
    EXPECT_EQ(sent.timestamp, rig.clock->nowUtc());
    ASSERT_EQ(rig.server.requests().size(), 1);
    EXPECT_EQ(rig.server.requests()[0].path, "/v22.0/1098765/messages");
    EXPECT_TRUE(rig.server.requests()[0].body.contains("541123456789"));
    const QList<LogRecord> lines = logs.recordsOf(QStringLiteral("ChatService"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].message, QStringLiteral("ChatService.sendText: sent wamid=wamid.HBgM5491 to 541123456789"));
}

TEST_F(ChatHistoryTest, AFailedSendLeavesOneFailedRowAndRaisesTheProvidersError)
{
    ScopedLogCapture logs;
    upsert(message(QStringLiteral("w.in"), ChatDirection::inbound, rig.clock->nowUtc().addSecs(-3600)));
    rig.server.setDefaultReply(LoopbackHttpServer::answer(401, R"({"error":{"code":190,"message":"expired"}})"));
    // The server's 401 with code 190 becomes this exception, which reaches the caller even though
    // the failure is also stored.
    EXPECT_THROW(runTask(rig.module->chatService()->sendText(textTo())), InvalidAccessTokenError);

    const QList<ChatMessage> all = history();
    ASSERT_EQ(all.size(), 2);
    // Without an id from the provider the row gets a local one, made of the prefix and the clock's
    // milliseconds since the epoch.
    EXPECT_EQ(all.last().wamid, QStringLiteral("local.") + QString::number(rig.clock->nowUtc().toMSecsSinceEpoch()));
    EXPECT_EQ(all.last().deliveryStatus, QStringLiteral("failed"));
    const QList<LogRecord> lines = logs.recordsOf(QStringLiteral("ChatService"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].level, LogLevel::warning);
    // Only the fixed beginning is compared; the rest comes from the error.
    EXPECT_TRUE(lines[0].message.startsWith(QStringLiteral("ChatService.sendText: failed to send — ")));
    // The token never reaches the log.
    EXPECT_FALSE(lines[0].message.contains(test::kAccessToken));
}
