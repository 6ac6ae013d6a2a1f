/*
 * Drives the floating WhatsApp chat panel through its real widgets, against a client store and
 * chat table in the rig's database and a loopback HTTP server that answers the sends. A test
 * stores a client, seeds messages where it needs them, opens the panel, then clicks and compares
 * widget texts, snack bars, table rows and recorded requests. Chat messages take the whole path
 * through the module's service, while the welcome message ends in a fixture callback whose answer
 * the test picks. Time comes from the rig's clock, so the 24-hour window can be opened or run out
 * without waiting. One further test checks the delivery marks as plain functions, without a panel.
 */
#include "whatsapp_test_support.h"

#include "client/application/client_consent_service.h"
#include "client/infrastructure/sqlite_client_repository.h"
#include "design_system/feedback/snack_bar.h"
#include "shared/logging/scoped_log_capture.h"
#include "support/wait_until.h"
#include "whatsapp/application/chat_repository.h"
#include "whatsapp/domain/canonical_template_spec.h"
#include "whatsapp/presentation/chat_history_view.h"
#include "whatsapp/presentation/floating_chat_panel.h"
#include "whatsapp/whatsapp_module_internals.h"

#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

using namespace tallyra;
using tallyra::test::LoopbackHttpServer;
using tallyra::test::runTask;
using tallyra::test::waitUntil;

namespace {

// Holds copies of the message and kind, so a test can still compare them after the snack bar
// itself has been dismissed.
struct Snack {
    QString message;
    SnackBarKind kind;
};

// Member order matters here: later members are built from earlier ones and destroyed before them.
// The rig comes first because the services and the panel's callbacks use its database, clock and
// module.
class ChatPanelTest : public ::testing::Test {
protected:
    test::WhatsAppRig rig;
    std::shared_ptr<SqliteClientRepository> clients = std::make_shared<SqliteClientRepository>();
    // Built from clients, rig.db and rig.clock, so it has to stay declared below both of them.
    std::shared_ptr<ClientConsentService> consent = std::make_shared<ClientConsentService>(clients, rig.db, rig.clock);
    QWidget window;
    // Declared after window, which is also its Qt parent. The panel is therefore destroyed first
    // and takes itself off the parent's child list; in the reverse order the window would delete
    // it and the unique_ptr would delete it a second time.
    std::unique_ptr<FloatingChatPanel> panel;
    // Counts the calls of the callback handed to the panel in open(), the signal by which the page
    // learns that the stored consent changed.
    int consentChanges = 0;
    // What the welcome send was asked, and what it answers.
    QStringList welcomeBodies;
    // Replaceable per test, even while a panel is open, because the dependency looks it up at each
    // send. It may also throw, which stands for a send that breaks off without an outcome.
    std::function<WelcomeSendOutcome()> welcomeAnswer = [] {
        return WelcomeSendOutcome{WelcomeSendOutcome::Kind::sent, {}};
    };
    // An empty optional makes the name lookup throw, whereas a string of blanks is a lookup that
    // succeeds with an unusable name. The welcome tests need both cases.
    std::optional<QString> studioName = QStringLiteral("Estudio Contable Ibáñez & Asociados");

    ChatPanelTest() { window.resize(1200, 800); }

    // Returns the client as read back by its new id rather than the object built here, so tests
    // hold the id that messages and later lookups need.
    Client storeClient(WhatsAppConsentState state, bool withPhone = true)
    {
        ClientFields fields{
            .businessName = QStringLiteral("Ferretería Industrial Los Hermanos Gutiérrez S.A."),
            .categoriaId = 1,
            .whatsappConsentState = state,
        };
        if (withPhone)
            fields.phone = PhoneNumber::parse(QStringLiteral("+54 9 11 2345-6789"));
        const qint64 id = runTask(clients->createClient(rig.db, Client(fields)));
        return runTask(clients->getClient(rig.db, id));
    }

    // The callbacks capture the fixture and a raw module pointer and read the fixture's fields
    // when called. That holds because the panel is destroyed before the fields above it, and it
    // lets a test change studioName or welcomeAnswer after opening.
    FloatingChatPanelDeps deps()
    {
        FloatingChatPanelDeps d;
        WhatsAppModule* whatsApp = rig.module.get();
        d.chat.service = whatsApp->chatService();
        d.chat.credentials = &whatsApp->credentials();
        // The spelled-out reference return type is needed: a deduced one would drop the reference
        // and return a CachedFuture by value instead of the module's own entry.
        d.chat.history = [whatsApp](qint64 clientId) -> CachedFuture<QList<ChatMessage>>& {
            return whatsApp->chatHistory(clientId);
        };
        d.chat.clock = rig.clock;
        d.consent.consent = consent;
        // The throw happens inside a coroutine, so it travels in the task and reaches the section
        // when it awaits the name, not at the call itself.
        d.consent.studioName = [this]() -> QCoro::Task<QString> {
            if (!studioName)
                throw StateError(QStringLiteral("studio_settings ilegible"));
            // A copy: co_return of the member itself would move out of it.
            QString name = *studioName;
            co_return name;
        };
        // The text is recorded before the answer is produced, so a send that throws still leaves
        // an entry, and an empty list proves that the section refused before getting here.
        d.consent.sendWelcome = [this](Client, QStringList values) -> QCoro::Task<WelcomeSendOutcome> {
            welcomeBodies << canonicalMessageText(CanonicalTemplate::bienvenidaOptin, values);
            co_return welcomeAnswer();
        };
        return d;
    }

    // Can be called again within one test: the new panel replaces the old one, and child() then
    // searches the new one. With expand set to false the launcher stays closed and no history is
    // awaited.
    FloatingChatPanel* open(const Client& client, bool expand = true)
    {
        panel = std::make_unique<FloatingChatPanel>(
            client, [this] { ++consentChanges; }, deps(), &window);
        // A child widget counts as visible only once its window is shown, so this must come before
        // the isVisible() check below.
        window.show();
        // The panel of a client without a phone stays hidden; the visibility check skips the click
        // and the wait for a history that never appears.
        if (expand && panel->isVisible()) {
            QTest::mouseClick(child<QToolButton>(QStringLiteral("chatLauncher")), Qt::LeftButton);
            settle();
        }
        return panel.get();
    }

    template <typename T>
    T* child(const QString& name)
    {
        // Searches the whole subtree by object name. A miss is recorded as a failure but does not
        // stop the test, and the null pointer goes back to the caller.
        T* found = panel->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    // The history shown and the window line read.
    void settle()
    {
        // An ASSERT leaves just this function, so a failure here is recorded while the calling
        // test carries on. The tab is null until the chat has been opened once.
        ClientChatTab* tab = panel->chatTab();
        ASSERT_NE(tab, nullptr);
        // Index 0 is the page shown until the history has been read; leaving it means that either
        // the messages or the empty page is on screen.
        ASSERT_TRUE(waitUntil([&] {
            auto* stack = tab->findChild<QStackedWidget*>(QStringLiteral("chatHistoryStack"));
            return stack->currentIndex() != 0;
        }));
        QCoreApplication::processEvents();
    }

    // Waits for a snack bar, copies it and dismisses it. Without the dismissal the next call would
    // find the same one still current and a test would compare a stale message. If none appears
    // the result is empty, which callers assert on before reading it.
    std::optional<Snack> takeSnack()
    {
        SnackBarHost* host = SnackBarHost::of(&window);
        waitUntil([&] { return host->current() != nullptr; }, 30000);
        if (!host->current())
            return std::nullopt;
        Snack snack{host->current()->request().message, host->current()->request().kind};
        host->dismissCurrent();
        return snack;
    }

    // Counts all rows whatever the client or direction, so a test that seeded one inbound message
    // starts from 1, not 0.
    qint64 chatRows()
    {
        return std::get<qint64>(rig.query(QStringLiteral("SELECT COUNT(*) FROM whatsapp_chat_messages")).scalar());
    }

    // Writes straight to the repository, bypassing the service, to set how much of the 24-hour
    // window is left. Tests call it before open() so that the first history read includes the row.
    void inboundMinutesAgo(qint64 clientId, int minutes)
    {
        ChatMessage in;
        // The id is derived from the age, so 90 gives "wamid.in.90"; two messages seeded with the
        // same age would share an id.
        in.wamid = QStringLiteral("wamid.in.%1").arg(minutes);
        in.direction = ChatDirection::inbound;
        in.timestamp = rig.clock->nowUtc().addSecs(-60 * minutes);
        in.createdAt = in.timestamp;
        in.clientId = clientId;
        in.body = QStringLiteral("Hola, ¿me mandás el saldo?");
        runTask(internals(*rig.module).chatRepository()->upsert(rig.db, in));
    }

    // Replaces whatever the input held and clicks the real button, so a disabled button swallows
    // the click. A test that wants to get past the button calls the composer's send() directly.
    void typeAndSend(const QString& text)
    {
        auto* input = child<QPlainTextEdit>(QStringLiteral("chatInput"));
        input->setPlainText(text);
        QTest::mouseClick(child<QToolButton>(QStringLiteral("chatSend")), Qt::LeftButton);
    }
};

} // namespace

TEST_F(ChatPanelTest, AClientWithoutPhoneGetsNoPanel)
{
    // Consent is given, so the missing phone is the one thing that can keep the panel hidden.
    open(storeClient(WhatsAppConsentState::optedIn, false), false);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(panel->findChildren<ClientChatTab*>().isEmpty());
}

TEST_F(ChatPanelTest, LauncherOpensTheCardAndClosingDropsTheSettings)
{
    const Client client = storeClient(WhatsAppConsentState::notAsked);
    open(client, false);
    auto* launcher = child<QToolButton>(QStringLiteral("chatLauncher"));
    EXPECT_EQ(launcher->toolTip(), QStringLiteral("Abrir chat de WhatsApp con ") + client.businessName());
    // Anchored to the bottom-right corner of the page.
    EXPECT_EQ(panel->geometry().bottomRight(), window.rect().bottomRight());
    // The history is not read before the chat opens.
    EXPECT_EQ(panel->chatTab(), nullptr);

    QTest::mouseClick(launcher, Qt::LeftButton);
    settle();
    EXPECT_TRUE(panel->expanded());
    EXPECT_EQ(child<QFrame>(QStringLiteral("chatCard"))->size(), QSize(420, 620));
    // Checked again because the card is far larger than the launcher: growing has to move the left
    // and top edges and keep the corner in place.
    EXPECT_EQ(panel->geometry().bottomRight(), window.rect().bottomRight());
    EXPECT_EQ(child<QLabel>(QStringLiteral("chatHeaderConsent"))->text(), labelOf(WhatsAppConsentState::notAsked));
    auto* settings = child<QToolButton>(QStringLiteral("chatSettings"));
    EXPECT_EQ(settings->toolTip(), QStringLiteral("Configuración"));
    // The consent section is created on first use, so it is null until the settings have been
    // opened.
    EXPECT_EQ(panel->consentSection(), nullptr);

    QTest::mouseClick(settings, Qt::LeftButton);
    ASSERT_NE(panel->consentSection(), nullptr);
    EXPECT_TRUE(panel->consentSection()->isVisible());
    EXPECT_EQ(settings->toolTip(), QStringLiteral("Cerrar configuración"));

    QTest::mouseClick(child<QToolButton>(QStringLiteral("chatClose")), Qt::LeftButton);
    EXPECT_FALSE(panel->expanded());
    EXPECT_TRUE(launcher->isVisible());
    // Closing with the settings open must not bring them back on reopening. The section is hidden
    // rather than deleted, which is why the last check can still ask it for its visibility.
    QTest::mouseClick(launcher, Qt::LeftButton);
    EXPECT_TRUE(panel->expanded());
    EXPECT_FALSE(panel->settingsShown());
    EXPECT_FALSE(panel->consentSection()->isVisible());
}

TEST_F(ChatPanelTest, WithoutInboundMessagesTheWindowIsClosedAndTheHistoryEmpty)
{
    // Consent is given and a phone is stored, so the absence of any inbound message is what closes
    // the window.
    open(storeClient(WhatsAppConsentState::optedIn));
    EXPECT_EQ(child<QStackedWidget>(QStringLiteral("chatHistoryStack"))->currentWidget()->objectName(),
              QStringLiteral("chatHistoryEmpty"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("chatSyncLine"))->text(), QStringLiteral("Sin sincronizar aún"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("chatWindowLine"))->text(),
              QStringLiteral("Pasaron más de 24h desde el último mensaje del cliente. Solo podés enviar templates."));
    auto* input = child<QPlainTextEdit>(QStringLiteral("chatInput"));
    EXPECT_FALSE(input->isEnabled());
    EXPECT_EQ(input->placeholderText(), QStringLiteral("Ventana de servicio cerrada"));
    // The grey send icon does nothing.
    input->setPlainText(QStringLiteral("Hola"));
    // Goes around the disabled button on purpose: setPlainText() works on a disabled input too, so
    // the composer itself has to refuse while the window is closed.
    panel->chatTab()->composer()->send();
    QCoreApplication::processEvents();
    EXPECT_FALSE(child<QToolButton>(QStringLiteral("chatSend"))->isEnabled());
    EXPECT_TRUE(rig.server.requests().isEmpty());
    EXPECT_EQ(chatRows(), 0);
}

TEST_F(ChatPanelTest, HistoryShowsBubblesOldestFirstWithTheirMarks)
{
    const Client client = storeClient(WhatsAppConsentState::optedIn);
    // The middle row has neither body nor status, which is how a message whose content cannot be
    // shown is stored; the model must give a placeholder for it, not an empty bubble.
    const struct {
        const char* wamid;
        ChatDirection direction;
        std::optional<QString> body;
        std::optional<QString> status;
    } stored[] = {
        {"w.1", ChatDirection::outbound, QStringLiteral("Te paso el extracto de noviembre."), QStringLiteral("read")},
        {"w.2", ChatDirection::inbound, std::nullopt, std::nullopt},
        {"w.3", ChatDirection::outbound, QStringLiteral("¿Pudiste verlo?"), QStringLiteral("failed")},
    };
    int minute = 0;
    for (const auto& s : stored) {
        ChatMessage m;
        m.wamid = QLatin1String(s.wamid);
        m.direction = s.direction;
        // Three days back plus 1, 2 and 3 minutes: distinct, rising times that make the expected
        // order unambiguous.
        m.timestamp = rig.clock->nowUtc().addDays(-3).addSecs(60 * ++minute);
        m.createdAt = m.timestamp;
        m.clientId = client.id();
        m.body = s.body;
        m.deliveryStatus = s.status;
        runTask(internals(*rig.module).chatRepository()->upsert(rig.db, m));
    }
    open(client);
    ChatHistoryModel* model = panel->chatTab()->model();
    // An assert, because the index() calls below rely on the three rows being there.
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->index(0).data().toString(), QStringLiteral("Te paso el extracto de noviembre."));
    EXPECT_EQ(model->index(1).data().toString(), QStringLiteral("[Mensaje no compatible]"));
    EXPECT_EQ(model->index(2).data().toString(), QStringLiteral("¿Pudiste verlo?"));

    // Outbound bubbles sit on the right, inbound ones on the left, none wider than 400.
    QListView* list = panel->chatTab()->list();
    // bubbleRect() works out the layout from the option and the index without painting, so a
    // hand-made rectangle as wide as the viewport is enough.
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, list->viewport()->width(), 100);
    const QRect out = ChatBubbleDelegate::bubbleRect(option, model->index(0));
    const QRect in = ChatBubbleDelegate::bubbleRect(option, model->index(1));
    EXPECT_GT(out.left(), in.left());
    EXPECT_LE(out.width(), ChatBubbleDelegate::kMaxBubbleWidth);
    // Allows a margin of under 20 pixels: with a viewport 420 wide, the right edge has to lie
    // beyond 400.
    EXPECT_GT(out.right(), option.rect.width() - 20);
}

// Uses no fixture, since both functions depend on their arguments alone. The upper-case "READ" row
// fixes that matching is case-sensitive, and the row without a status fixes that a missing one
// gives the unknown mark in grey instead of failing.
TEST(ChatDeliveryMarks, EachStatusHasItsMarkAndColour)
{
    const QColor grey(0x9E, 0x9E, 0x9E);
    const struct {
        std::optional<QString> status;
        DeliveryMark mark;
        QColor colour;
    } cases[] = {
        {QStringLiteral("sending"), DeliveryMark::sending, grey},
        {QStringLiteral("sent"), DeliveryMark::sent, grey},
        {QStringLiteral("delivered"), DeliveryMark::delivered, grey},
        {QStringLiteral("read"), DeliveryMark::read, QColor(0x21, 0x96, 0xF3)},
        {QStringLiteral("failed"), DeliveryMark::failed, QColor(0xE5, 0x39, 0x35)},
        {QStringLiteral("READ"), DeliveryMark::unknown, grey},
        {std::nullopt, DeliveryMark::unknown, grey},
    };
    for (const auto& c : cases) {
        // Names the status in a failure message, as the rows share the same two expectations.
        SCOPED_TRACE(c.status.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(deliveryMarkOf(c.status), c.mark);
        EXPECT_EQ(deliveryMarkColor(c.mark), c.colour);
    }
}

TEST_F(ChatPanelTest, InsideTheWindowASendStoresTheMessageAndReloadsTheHistory)
{
    const Client client = storeClient(WhatsAppConsentState::optedIn);
    // 90 minutes used out of 24 hours leaves 22 h 30 min, the figure expected in the window line
    // below.
    inboundMinutesAgo(client.id(), 90);
    rig.link();
    // Loads the linked credentials before the panel opens. The composer refuses to send while they
    // are not loaded, as the refusal test shows.
    runTask(rig.module->credentials().get());
    open(client);
    EXPECT_EQ(child<QLabel>(QStringLiteral("chatWindowLine"))->text(),
              QStringLiteral("Ventana abierta: 22h 30m restantes"));
    auto* input = child<QPlainTextEdit>(QStringLiteral("chatInput"));
    EXPECT_TRUE(input->isEnabled());
    EXPECT_EQ(input->placeholderText(), QStringLiteral("Escribí tu mensaje..."));

    // Only blanks: nothing happens.
    typeAndSend(QStringLiteral("   \n "));
    QCoreApplication::processEvents();
    // The one row is the seeded inbound message; text that is blank after trimming is dropped
    // without a row or a request.
    EXPECT_EQ(chatRows(), 1);

    // The id in this reply is what the stored message must carry as its wamid afterwards.
    rig.server.setDefaultReply(LoopbackHttpServer::answer(200, R"({"messages":[{"id":"wamid.OK1"}]})"));
    typeAndSend(QStringLiteral("  Ya te lo mando, gracias.  "));
    // Two rows, the seeded one and the sent one, can show up here only after the history has been
    // read again, so this also waits for the reload.
    ASSERT_TRUE(waitUntil([&] { return panel->chatTab()->model()->rowCount() == 2; }));
    const ChatMessage last = panel->chatTab()->model()->messages().last();
    // Typed with two spaces on either side: the trimmed text is what gets stored.
    EXPECT_EQ(last.body, QStringLiteral("Ya te lo mando, gracias."));
    EXPECT_EQ(last.wamid, QStringLiteral("wamid.OK1"));
    EXPECT_EQ(last.deliveryStatus, QStringLiteral("sent"));
    EXPECT_TRUE(input->toPlainText().isEmpty());
    EXPECT_FALSE(panel->chatTab()->composer()->sending());
    // Exactly one request also proves that the earlier blank text sent none, and the assert guards
    // the index used below.
    ASSERT_EQ(rig.server.requests().size(), 1);
    // The stored number is +54 9 11 2345-6789, but the request carries 541123456789: the mobile 9
    // after the country code is left out.
    EXPECT_TRUE(rig.server.requests()[0].body.contains("541123456789"));
    EXPECT_EQ(rig.server.requests()[0].header("authorization"), "Bearer " + test::kAccessToken.toUtf8());
}

// Three sends on one panel, each stopped at a later point: missing credentials, a rejection by the
// server, and a window that has run out. The order matters, because each step relies on the rows
// and credentials left by the one before.
TEST_F(ChatPanelTest, SendRefusalsAndFailuresEndInTheirSnackBars)
{
    const Client client = storeClient(WhatsAppConsentState::optedIn);
    inboundMinutesAgo(client.id(), 30);
    open(client);

    // No credentials loaded: nothing sent, nothing stored.
    typeAndSend(QStringLiteral("Hola"));
    std::optional<Snack> snack = takeSnack();
    ASSERT_TRUE(snack);
    EXPECT_EQ(snack->message, QStringLiteral("WhatsApp no está configurado. Revisá los ajustes de conexión."));
    EXPECT_EQ(chatRows(), 1);

    rig.link();
    runTask(rig.module->credentials().get());
    // Started after the first refusal, so the records checked below belong to the failed send and
    // not to the missing credentials.
    ScopedLogCapture logs;
    rig.server.setDefaultReply(
        LoopbackHttpServer::answer(400, R"({"error":{"code":131047,"message":"Re-engagement"}})"));
    typeAndSend(QStringLiteral("Hola"));
    snack = takeSnack();
    ASSERT_TRUE(snack);
    EXPECT_TRUE(snack->message.startsWith(QStringLiteral("No se pudo enviar el mensaje: ")))
        << snack->message.toStdString();
    EXPECT_EQ(snack->kind, SnackBarKind::error);
    EXPECT_FALSE(panel->chatTab()->composer()->sending());
    // The failed row waits for the next reload; the typed text stays.
    EXPECT_EQ(panel->chatTab()->model()->rowCount(), 1);
    EXPECT_EQ(child<QPlainTextEdit>(QStringLiteral("chatInput"))->toPlainText(), QStringLiteral("Hola"));
    // Reading a single scalar is enough: the first refusal stored nothing, so this is the one
    // outbound row. A rejected message is kept and marked, not removed.
    EXPECT_EQ(std::get<QString>(rig.query(QStringLiteral("SELECT delivery_status FROM whatsapp_chat_messages "
                                                         "WHERE direction = 'outbound'"))
                                    .scalar()),
              QStringLiteral("failed"));
    EXPECT_FALSE(logs.recordsOf(QStringLiteral("tallyra.screen_write")).isEmpty());

    // The window ran out while typing.
    rig.clock->advanceSeconds(24 * 3600);
    // The inbound message was 30 minutes old and the clock moved 24 hours, so it is now 24 h 30
    // min old. The click still gets through to the composer, so the age has to be judged against
    // the clock at send time, not just when the chat was opened.
    typeAndSend(QStringLiteral("Hola"));
    snack = takeSnack();
    ASSERT_TRUE(snack);
    EXPECT_EQ(snack->message, QStringLiteral("La ventana de 24h se cerró. Usá un template para contactar al cliente."));
    EXPECT_FALSE(panel->chatTab()->composer()->windowOpen());
}

// The window is open and the credentials are loaded, so the revocation alone causes the refusal,
// and it must come before any request goes out.
TEST_F(ChatPanelTest, RevokedConsentIsRefusedOnRed)
{
    const Client client = storeClient(WhatsAppConsentState::revoked);
    inboundMinutesAgo(client.id(), 30);
    rig.link();
    runTask(rig.module->credentials().get());
    open(client);
    typeAndSend(QStringLiteral("Hola"));
    const std::optional<Snack> snack = takeSnack();
    ASSERT_TRUE(snack);
    EXPECT_EQ(snack->message, QStringLiteral("El cliente se dio de baja. No se puede enviar mensajes."));
    EXPECT_EQ(snack->kind, SnackBarKind::error);
    EXPECT_TRUE(rig.server.requests().isEmpty());
}

TEST_F(ChatPanelTest, ConsentButtonsFollowTheState)
{
    const struct {
        WhatsAppConsentState state;
        bool optOutShown;
        bool welcomeEnabled;
    } cases[] = {
        {WhatsAppConsentState::notAsked, true, false},
        {WhatsAppConsentState::optedIn, true, true},
        {WhatsAppConsentState::revoked, false, false},
    };
    // Each round stores a new client and builds a new panel, so no button state carries over from
    // the previous round.
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.state).toStdString());
        open(storeClient(c.state));
        panel->setSettingsShown(true);
        auto* optOut = child<QPushButton>(QStringLiteral("consentOptOut"));
        auto* welcome = child<QPushButton>(QStringLiteral("consentWelcome"));
        EXPECT_EQ(optOut->isVisible(), c.optOutShown);
        // Holds for the revoked row as well: that button is hidden, not disabled, and Qt keeps the
        // two states apart.
        EXPECT_TRUE(optOut->isEnabled());
        EXPECT_TRUE(welcome->isVisible());
        EXPECT_EQ(welcome->isEnabled(), c.welcomeEnabled);
    }
}

TEST_F(ChatPanelTest, ConfirmedOptOutStoresTheRevocationAndReloadsThePage)
{
    const Client client = storeClient(WhatsAppConsentState::optedIn);
    open(client);
    panel->setSettingsShown(true);
    WhatsAppConsentSection* section = panel->consentSection();

    // Cancels first and confirms second on the same section, which also shows that a cancelled
    // dialog leaves the opt-out ready to be started again.
    for (const bool confirm : {false, true}) {
        // Returns before the user has answered; the dialog turns up later through the event loop,
        // hence the wait below.
        section->optOut();
        QDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            // Searched from the window, not through child(), which looks only inside the panel.
            // The visibility check keeps a closed dialog from the cancelled round from being taken
            // for the new one.
            dialog = window.findChild<QDialog*>(QStringLiteral("consentOptOutDialog"));
            return dialog && dialog->isVisible();
        }));
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("confirmText"))->text(),
                  QStringLiteral("¿Confirmar que ") + client.businessName()
                      + QStringLiteral(" ya no quiere recibir mensajes de WhatsApp?"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(confirm ? QStringLiteral("confirmAccept")
                                                                  : QStringLiteral("confirmCancel")),
                          Qt::LeftButton);
        if (!confirm) {
            // The dialog may be deleted once it closes. QPointer turns null in that case, where
            // the raw pointer would dangle during the wait.
            QPointer<QDialog> gone = dialog;
            waitUntil([&] { return !gone || !gone->isVisible(); });
            EXPECT_EQ(runTask(clients->getClient(rig.db, client.id())).whatsappConsentState(),
                      WhatsAppConsentState::optedIn);
        }
    }
    // A count of exactly 1 after both rounds shows that confirming reported the change once and
    // cancelling did not report it.
    ASSERT_TRUE(waitUntil([&] { return consentChanges == 1; }));
    const Client stored = runTask(clients->getClient(rig.db, client.id()));
    EXPECT_EQ(stored.whatsappConsentState(), WhatsAppConsentState::revoked);
    EXPECT_EQ(stored.whatsappConsentMethod(), WhatsAppConsentMethod::manual);
    // Can be compared exactly because the stored date comes from the rig's clock, which this test
    // does not advance.
    EXPECT_EQ(stored.whatsappConsentDate(), rig.clock->nowUtc());

    // The page's reload hands the panel the new state.
    panel->setClient(stored);
    EXPECT_FALSE(child<QPushButton>(QStringLiteral("consentOptOut"))->isVisible());
    EXPECT_FALSE(child<QPushButton>(QStringLiteral("consentWelcome"))->isEnabled());
    EXPECT_EQ(child<QLabel>(QStringLiteral("chatHeaderConsent"))->text(), labelOf(WhatsAppConsentState::revoked));
    // Taking in a new client must refresh the texts and buttons without closing the chat the user
    // has open.
    EXPECT_TRUE(panel->expanded());
}

TEST_F(ChatPanelTest, AFailedOptOutIsLoggedAndShownOnAnErrorSnackBar)
{
    // Stored before the trigger below exists. The trigger aborts updates on clients, so reading
    // still works and the failure strikes when the revocation is written.
    const Client client = storeClient(WhatsAppConsentState::optedIn);
    open(client);
    panel->setSettingsShown(true);
    // The store refuses the write.
    rig.exec(QStringLiteral(
        "CREATE TRIGGER no_writes BEFORE UPDATE ON clients BEGIN SELECT RAISE(ABORT, 'solo lectura'); END"));
    ScopedLogCapture logs;
    panel->consentSection()->optOut();
    QDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = window.findChild<QDialog*>(QStringLiteral("consentOptOutDialog"));
        return dialog && dialog->isVisible();
    }));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("confirmAccept")), Qt::LeftButton);
    const std::optional<Snack> snack = takeSnack();
    ASSERT_TRUE(snack);
    EXPECT_EQ(snack->message, QStringLiteral("No se pudo registrar el opt-out. Probá de nuevo."));
    EXPECT_EQ(snack->kind, SnackBarKind::error);
    // The callback must stay silent on a failed write, or the page would reload as if the consent
    // had changed.
    EXPECT_EQ(consentChanges, 0);
    const QList<LogRecord> lines = logs.recordsOf(QStringLiteral("tallyra.screen_write"));
    ASSERT_FALSE(lines.isEmpty());
    // The trigger's own message has to reach the log, while the snack bar above shows a fixed text
    // without the cause.
    EXPECT_TRUE(lines.last().errorText().contains(QStringLiteral("solo lectura")));
    // Both buttons are back.
    EXPECT_TRUE(waitUntil([&] { return child<QPushButton>(QStringLiteral("consentOptOut"))->isEnabled(); }));
    EXPECT_TRUE(child<QPushButton>(QStringLiteral("consentWelcome"))->isEnabled());
}

TEST_F(ChatPanelTest, WelcomeRefusalsBeforeTheSendChangeNothing)
{
    const Client client = storeClient(WhatsAppConsentState::optedIn);
    open(client);
    panel->setSettingsShown(true);
    WhatsAppConsentSection* section = panel->consentSection();

    // Blanks count as no name, so the section has to trim the name before checking it.
    studioName = QStringLiteral("   ");
    section->sendWelcome();
    std::optional<Snack> snack = takeSnack();
    ASSERT_TRUE(snack);
    EXPECT_EQ(snack->message,
              QStringLiteral("Configurá el nombre del estudio en Ajustes antes de enviar el mensaje de bienvenida."));

    // Now the lookup itself throws, which must give a different message from a name that is not
    // set.
    studioName.reset();
    section->sendWelcome();
    snack = takeSnack();
    ASSERT_TRUE(snack);
    EXPECT_EQ(snack->message, QStringLiteral("No se pudieron obtener los datos del estudio."));

    // Takes the phone off a copy of the fields and hands it to the section alone; the stored
    // client is unchanged. The studio name is made valid again so that the phone is the one
    // remaining reason to refuse.
    ClientFields noPhone = client.fields();
    noPhone.phone.reset();
    section->setClient(Client(noPhone));
    studioName = QStringLiteral("Estudio");
    section->sendWelcome();
    snack = takeSnack();
    ASSERT_TRUE(snack);
    EXPECT_EQ(snack->message, QStringLiteral("El cliente no tiene número de teléfono cargado."));
    // Covers all three attempts: none of them got as far as the send callback.
    EXPECT_TRUE(welcomeBodies.isEmpty());
}

TEST_F(ChatPanelTest, WelcomeOutcomesAndErrorsAreShown)
{
    const Client client = storeClient(WhatsAppConsentState::optedIn);
    open(client);
    panel->setSettingsShown(true);
    WhatsAppConsentSection* section = panel->consentSection();

    // One row per outcome kind. Of these, just the failed one carries a detail, which must appear
    // in the text, and just that one is shown as an error.
    const struct {
        WelcomeSendOutcome outcome;
        QString text;
        SnackBarKind kind;
    } cases[] = {
        {{WelcomeSendOutcome::Kind::sent, {}},
         QStringLiteral("Mensaje de bienvenida enviado por WhatsApp."),
         SnackBarKind::plain},
        {{WelcomeSendOutcome::Kind::notApproved, {}},
         QStringLiteral("El template \"bienvenida_optin\" no está aprobado todavía."),
         SnackBarKind::plain},
        {{WelcomeSendOutcome::Kind::failed, QStringLiteral("Token vencido")},
         QStringLiteral("Error al enviar: Token vencido"),
         SnackBarKind::error},
        {{WelcomeSendOutcome::Kind::blockedByConsent, {}},
         QStringLiteral("Este cliente no tiene consentimiento de WhatsApp. Registralo desde el detalle del cliente."),
         SnackBarKind::plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Captures the loop variable by reference, which works because the answer is used while
        // the round waits for its snack bar, and the next round installs a new one.
        welcomeAnswer = [&] { return c.outcome; };
        section->sendWelcome();
        const std::optional<Snack> snack = takeSnack();
        ASSERT_TRUE(snack);
        EXPECT_EQ(snack->message, c.text);
        EXPECT_EQ(snack->kind, c.kind);
    }
    // The business name and the studio name are the two values filled into the template. The first
    // entry is enough, as the rounds use the same client and studio.
    EXPECT_EQ(welcomeBodies.first(),
              QStringLiteral("Hola Ferretería Industrial Los Hermanos Gutiérrez S.A., soy de Estudio Contable Ibáñez & "
                             "Asociados. A partir de ahora te voy a enviar información sobre tu cuenta por este medio. "
                             "¿Querés recibir estos mensajes?"));

    // A send that throws instead of answering: caught, logged, shown on red; the buttons come back.
    ScopedLogCapture logs;
    // The return type has to be written out: a lambda that only throws is deduced as void and
    // would not fit the std::function.
    welcomeAnswer = []() -> WelcomeSendOutcome { throw StateError(QStringLiteral("gate caído")); };
    section->sendWelcome();
    const std::optional<Snack> snack = takeSnack();
    ASSERT_TRUE(snack);
    EXPECT_TRUE(snack->message.startsWith(QStringLiteral("No se pudo enviar el mensaje de bienvenida: ")));
    EXPECT_FALSE(snack->message.contains(QStringLiteral("StateError"))) << "the cause goes to the log";
    EXPECT_EQ(snack->kind, SnackBarKind::error);
    EXPECT_FALSE(logs.recordsOf(QStringLiteral("tallyra.screen_write")).isEmpty());
    // The buttons must be usable again after the exception, so that the user can retry without
    // reopening the settings.
    EXPECT_TRUE(child<QPushButton>(QStringLiteral("consentWelcome"))->isEnabled());
    EXPECT_TRUE(child<QPushButton>(QStringLiteral("consentOptOut"))->isEnabled());
}
