#include "whatsapp_test_support.h"

#include "shared/logging/scoped_log_capture.h"
#include "support/wait_until.h"
#include "whatsapp/application/chat_service.h"
#include "whatsapp/application/whatsapp_send_action.h"
#include "whatsapp/domain/meta_api_errors.h"
#include "whatsapp/infrastructure/sqlite_chat_repository.h"

#include <QCoro/QCoroSignal>

#include <stdexcept>

using namespace tallyra;
using test::runTask;

namespace {

constexpr qint64 kClient = 7;
constexpr qint64 kOtherClient = 8;

// The cloud API's text send as the service sees it: each call kept, answered with `answer` or by
// throwing `failure`. With `hold` set a send waits until `release` is renamed, so the test can look
// at what was stored while the request is out.
struct FakeTextSend {
    struct Call {
        QString accessToken;
        QString phoneNumberId;
        QString text;
        QString to;
    };
    QList<Call> calls;
    QString answer = QStringLiteral("wamid.HBgMNTQ5");
    std::function<void()> failure;
    bool hold = false;
    QObject release;

    ChatService::SendText function()
    {
        return [this](QString accessToken, QString phoneNumberId, QString text, QString to) {
            return send(std::move(accessToken), std::move(phoneNumberId), std::move(text), std::move(to));
        };
    }

    QCoro::Task<QString> send(QString accessToken, QString phoneNumberId, QString text, QString to)
    {
        calls.append({accessToken, phoneNumberId, text, to});
        if (hold) {
            auto released = qCoro(&release, &QObject::objectNameChanged);
            co_await std::move(released);
        }
        if (failure)
            failure();
        co_return answer;
    }
};

// The service over a real database file, its repository the SQLite one and its send the fake.
class ChatServiceTest : public ::testing::Test {
protected:
    test::WhatsAppRig rig;
    std::shared_ptr<SqliteChatRepository> chats = std::make_shared<SqliteChatRepository>();
    FakeTextSend provider;
    ChatService service{chats, rig.db, provider.function(), rig.clock};

    QDateTime now() const { return rig.clock->nowUtc(); }
    // A message the client wrote `secondsAgo` before now.
    void inbound(qint64 secondsAgo, qint64 clientId = kClient, ChatDirection direction = ChatDirection::inbound)
    {
        ChatMessage m;
        m.wamid = QStringLiteral("wamid.in.%1.%2.%3").arg(clientId).arg(secondsAgo).arg(codeOf(direction));
        m.direction = direction;
        m.timestamp = now().addSecs(-secondsAgo);
        m.createdAt = m.timestamp;
        m.clientId = clientId;
        m.body = QStringLiteral("Hola, ¿me mandás el extracto?");
        m.deliveryStatus = QStringLiteral("read");
        runTask(chats->upsert(rig.db, m));
    }
    QList<ChatMessage> history(qint64 clientId = kClient)
    {
        return runTask(chats->getHistoryByClient(rig.db, clientId));
    }
    QList<ChatMessage> outbound()
    {
        QList<ChatMessage> out;
        for (const ChatMessage& m : history())
            if (m.direction == ChatDirection::outbound)
                out.append(m);
        return out;
    }
    static ChatService::TextMessage text(const QString& body = QStringLiteral("¿Te llegó la factura?"),
                                         WhatsAppConsentState consent = WhatsAppConsentState::optedIn)
    {
        return ChatService::TextMessage{test::kAccessToken,        kClient, consent,
                                        QStringLiteral("1098765"), body,    QStringLiteral("5491123456789")};
    }
    // Runs a send to its end: empty when it went, else the failure's type name.
    QString sendAndName(ChatService::TextMessage message)
    {
        try {
            runTask(service.sendText(std::move(message)));
            return {};
        } catch (const Error& error) {
            return error.typeName();
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
    }
};

} // namespace

// The row is written "sending" before the request leaves, outbound, and the same row becomes "sent"
// under the provider's id once it answers.
TEST_F(ChatServiceTest, AFreeTextIsStoredOutboundBeforeItLeavesAndMarkedSentWithTheProvidersId)
{
    inbound(3600);
    provider.hold = true;
    QCoro::Task<void> sending = service.sendText(text());
    ASSERT_TRUE(test::waitUntil([&] { return provider.calls.size() == 1; }));

    QList<ChatMessage> mine = outbound();
    ASSERT_EQ(mine.size(), 1);
    const ChatMessage pending = mine.first();
    EXPECT_EQ(pending.deliveryStatus, QStringLiteral("sending"));
    EXPECT_EQ(pending.type, ChatMessageType::text);
    EXPECT_EQ(pending.body, QStringLiteral("¿Te llegó la factura?"));
    EXPECT_EQ(pending.clientId, kClient);
    EXPECT_EQ(pending.timestamp, now());
    EXPECT_TRUE(pending.wamid.startsWith(QStringLiteral("local."))) << pending.wamid.toStdString();

    provider.release.setObjectName(QStringLiteral("answered"));
    runTask(std::move(sending));
    const FakeTextSend::Call& call = provider.calls.first();
    EXPECT_EQ(call.accessToken, test::kAccessToken);
    EXPECT_EQ(call.phoneNumberId, QStringLiteral("1098765"));
    EXPECT_EQ(call.text, QStringLiteral("¿Te llegó la factura?"));
    EXPECT_EQ(call.to, QStringLiteral("5491123456789"));

    const QList<ChatMessage> all = history();
    ASSERT_EQ(all.size(), 2);
    const ChatMessage& sent = all.last();
    EXPECT_EQ(sent.id, pending.id);
    EXPECT_EQ(sent.direction, ChatDirection::outbound);
    EXPECT_EQ(sent.deliveryStatus, QStringLiteral("sent"));
    EXPECT_EQ(sent.wamid, QStringLiteral("wamid.HBgMNTQ5"));
    EXPECT_EQ(sent.body, pending.body);
    // A message of the studio's own opens no window: the client's last word is still the one before.
    EXPECT_EQ(runTask(service.lastInboundAt(kClient)), now().addSecs(-3600));
}

// Free text goes only while the client's own last message is under a day old and the consent is not
// revoked; a refusal stores nothing and asks nothing of the provider.
TEST_F(ChatServiceTest, OnlyTheClientsOwnRecentMessageOpensTheWindowAndARevokedConsentClosesIt)
{
    struct Case {
        const char* name;
        std::function<void()> history;
        WhatsAppConsentState consent;
        QString refusal; // empty: sent
    };
    const QString outside = QStringLiteral("OutsideServiceWindowException");
    const Case cases[] = {
        {"no message from the client", [] {}, WhatsAppConsentState::optedIn, outside},
        {"the client wrote 23 h 59 min ago", [this] { inbound(24 * 3600 - 60); }, WhatsAppConsentState::optedIn, {}},
        {"the client wrote exactly a day ago", [this] { inbound(24 * 3600); }, WhatsAppConsentState::optedIn, outside},
        {"only the studio wrote, a minute ago", [this] { inbound(60, kClient, ChatDirection::outbound); },
         WhatsAppConsentState::optedIn, outside},
        {"another client wrote a minute ago", [this] { inbound(60, kOtherClient); }, WhatsAppConsentState::optedIn,
         outside},
        {"never asked, inside the window", [this] { inbound(60); }, WhatsAppConsentState::notAsked, {}},
        {"revoked, inside the window", [this] { inbound(60); }, WhatsAppConsentState::revoked,
         QStringLiteral("RevokedConsentException")},
        {"revoked, no window", [] {}, WhatsAppConsentState::revoked, QStringLiteral("RevokedConsentException")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.exec(QStringLiteral("DELETE FROM whatsapp_chat_messages"));
        provider.calls.clear();
        c.history();
        const qsizetype before = history().size();
        const qsizetype outboundBefore = outbound().size();
        EXPECT_EQ(sendAndName(text(QStringLiteral("Hola"), c.consent)), c.refusal);
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(provider.calls.size(), 1);
            ASSERT_EQ(outbound().size(), outboundBefore + 1);
            EXPECT_EQ(outbound().last().deliveryStatus, QStringLiteral("sent"));
        } else {
            EXPECT_TRUE(provider.calls.isEmpty());
            EXPECT_EQ(history().size(), before);
        }
    }
}

// A send that fails leaves its row "failed", outbound, with the text kept, and raises the
// provider's own error for the screen to tell.
TEST_F(ChatServiceTest, AFailedSendLeavesItsRowFailedAndRaisesTheSameError)
{
    struct Case {
        const char* name;
        std::function<void()> failure;
        QString raised;
    };
    const Case cases[] = {
        {"an expired token", [] { throw InvalidAccessTokenError(); }, QStringLiteral("InvalidAccessTokenError")},
        {"no connection", [] { throw NetworkUnavailableError(QStringLiteral("refused")); },
         QStringLiteral("NetworkUnavailableError")},
        {"a refusal of the provider", [] { throw GenericMetaError(131026); }, QStringLiteral("GenericMetaError")},
    };
    inbound(600);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedLogCapture logs;
        provider.failure = c.failure;
        const qsizetype before = outbound().size();
        EXPECT_EQ(sendAndName(text(QString::fromLatin1(c.name))), c.raised);
        const QList<ChatMessage> mine = outbound();
        ASSERT_EQ(mine.size(), before + 1);
        EXPECT_EQ(mine.last().deliveryStatus, QStringLiteral("failed"));
        EXPECT_EQ(mine.last().body, QString::fromLatin1(c.name));
        EXPECT_EQ(logs.recordsOf(QStringLiteral("ChatService")).size(), 1);
        // Each failed send keeps its own row: the next one is written at a later instant.
        rig.clock->advanceSeconds(1);
    }
}

// Once the provider took the message it counts as sent, whatever happens to its row: telling the
// user it failed would invite a second copy to the client.
TEST_F(ChatServiceTest, AMessageTheProviderTookIsNeverReportedFailed)
{
    inbound(600);
    // The provider took both but gave no id for either.
    provider.answer = QStringLiteral("wamid.unknown");
    EXPECT_EQ(sendAndName(text(QStringLiteral("Primero"))), QString());
    rig.clock->advanceSeconds(5);
    EXPECT_EQ(sendAndName(text(QStringLiteral("Segundo"))), QString());
    QList<ChatMessage> mine = outbound();
    ASSERT_EQ(mine.size(), 2);
    for (const ChatMessage& m : mine) {
        EXPECT_EQ(m.deliveryStatus, QStringLiteral("sent")) << m.body->toStdString();
        EXPECT_NE(m.wamid, QStringLiteral("wamid.unknown"));
    }
    EXPECT_NE(mine[0].wamid, mine[1].wamid);

    // The row cannot be marked once the message left: the send still stands, and the cause is logged.
    provider.answer = QStringLiteral("wamid.HBgMTERCERO");
    rig.exec(QStringLiteral("CREATE TRIGGER refuse_marks BEFORE UPDATE ON whatsapp_chat_messages "
                            "BEGIN SELECT RAISE(ABORT, 'disk refused'); END"));
    ScopedLogCapture logs;
    rig.clock->advanceSeconds(5);
    EXPECT_EQ(sendAndName(text(QStringLiteral("Tercero"))), QString());
    EXPECT_EQ(provider.calls.size(), 3);
    mine = outbound();
    ASSERT_EQ(mine.size(), 3);
    EXPECT_EQ(mine.last().deliveryStatus, QStringLiteral("sending"));
    const QList<LogRecord> lines = logs.recordsOf(QStringLiteral("ChatService"));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last().level, LogLevel::warning);
}

// A template sent elsewhere (a welcome, a statement) joins the history as the studio's own sent
// message, under its id; recorded again it stays one row, and one without an id gets its own.
TEST_F(ChatServiceTest, ATemplateSentElsewhereIsKeptAsTheStudiosSentMessage)
{
    const QDateTime sentAt = now().addSecs(-120);
    SentMessageRecord record{kClient,
                             QStringLiteral("welcome"),
                             QStringLiteral("bienvenida"),
                             QStringLiteral("5491123456789"),
                             QStringLiteral("wamid.TPL1"),
                             QStringLiteral("wamid.TPL1"),
                             QStringLiteral("¡Bienvenido al estudio!"),
                             sentAt};
    runTask(service.recordSent(record));
    runTask(service.recordSent(record));
    SentMessageRecord unnamed = record;
    unnamed.messageId.reset();
    unnamed.wamid = storedMessageId(std::nullopt);
    runTask(service.recordSent(unnamed));
    unnamed.wamid = storedMessageId(std::nullopt);
    runTask(service.recordSent(unnamed));

    const QList<ChatMessage> all = history();
    ASSERT_EQ(all.size(), 3);
    for (const ChatMessage& m : all) {
        EXPECT_EQ(m.direction, ChatDirection::outbound);
        EXPECT_EQ(m.type, ChatMessageType::text);
        EXPECT_EQ(m.deliveryStatus, QStringLiteral("sent"));
        EXPECT_EQ(m.body, QStringLiteral("¡Bienvenido al estudio!"));
        EXPECT_EQ(m.timestamp, sentAt);
        EXPECT_EQ(m.clientId, kClient);
    }
    EXPECT_EQ(all.first().wamid, QStringLiteral("wamid.TPL1"));
    // The studio's template opens no window for free text.
    EXPECT_EQ(runTask(service.lastInboundAt(kClient)), std::nullopt);
    EXPECT_EQ(sendAndName(text()), QStringLiteral("OutsideServiceWindowException"));
    EXPECT_TRUE(provider.calls.isEmpty());
}
