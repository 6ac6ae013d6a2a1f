/*
 * Shows the real connection screen and plays the user on it, clicking buttons found by object name
 * while a loopback server answers the requests behind them. The rig wires the screen to the
 * module's own services but replaces the sign-up session, the URL opener and the phone info timer.
 * Replies must be scripted before the action that uses them, and opening the screen already loads
 * the link. A sign-up then runs from the click to a request for the URL, the page, the session's
 * `finished` signal and a finalising request. Tests compare what the screen shows with the
 * settings, token and credentials left in the module.
 */
#include "manual_timer.h"
#include "whatsapp_test_support.h"

#include "platform/url_opener.h"
#include "support/wait_until.h"
#include "whatsapp/application/whatsapp_settings_repository.h"
#include "whatsapp/presentation/phone_info_block.h"
#include "whatsapp/presentation/sign_up_page.h"
#include "whatsapp/presentation/whatsapp_banners.h"
#include "whatsapp/presentation/whatsapp_connection_screen.h"
#include "whatsapp/presentation/whatsapp_panel.h"
#include "whatsapp/presentation/whatsapp_phone_info_notifier.h"
#include "whatsapp/whatsapp_module_internals.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QUrlQuery>

using namespace tallyra;
using test::LoopbackHttpServer;
using test::runTask;

namespace {

// The sign-up as the test plays it: opened or not, and finished when the test says so.
class ScriptedSignUp final : public SignUpSession {
public:
    // Answers both `start` and `reopen`, so false plays a browser that cannot be opened.
    bool opens = true;
    QList<QUrl> started;
    bool start(const QUrl& url) override
    {
        started.append(url);
        return opens;
    }
    bool reopen() override { return opens; }
};

// Keeps the addresses instead of opening a browser, and reports success so the screen carries on
// as if one had opened.
class OpenerLog final : public UrlOpener {
public:
    QList<QUrl> opened;
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
};

// Builds the server's answer about a link. The token is an optional last key, since the server may
// answer with or without it. `status` is pasted in without escaping, so it must be plain text.
QByteArray linkBody(const char* status, bool withToken)
{
    QByteArray body = QByteArrayLiteral(R"({"status":")") + status
        + R"(","wabaId":"WABA-77","phoneNumberId":"1098765","displayName":"Estudio Contable Pérez & Asociados",)"
          R"("connectedAt":"2026-03-02T11:00:00Z")";
    if (withToken)
        body += QByteArrayLiteral(R"(,"accessToken":")") + test::kAccessToken.toUtf8() + '"';
    return body + '}';
}

// `screen` is declared last and so destroyed first, while the members and the module its callbacks
// point into still exist. Keep it below anything those callbacks use.
struct ScreenRig : test::WhatsAppRig {
    // A watching pointer only: the session belongs to whoever took it from the factory, and this
    // turns null when it is destroyed.
    QPointer<ScriptedSignUp> signUp;
    // Copied into the session when it is created, so a test must set it before clicking connect.
    bool signUpOpens = true;
    std::shared_ptr<OpenerLog> opener = std::make_shared<OpenerLog>();
    std::shared_ptr<test::ManualTimer::State> timer = std::make_shared<test::ManualTimer::State>();
    // Counts the screen's requests to drop cached templates, which shows whether a link was really
    // cleared.
    int templatesDropped = 0;
    std::unique_ptr<WhatsAppConnectionScreen> screen;

    // By default the server knows no link, so a test that scripts nothing starts with the connect
    // card. Reloads after an abandoned sign-up get the same answer.
    ScreenRig()
    {
        server.setDefaultReply(LoopbackHttpServer::answer(404, "{}"));
    }

    // Builds and shows the screen, then waits for its first load to end. Replies for that load
    // must be scripted before the call; replies for later steps after it, or the load would
    // consume them.
    WhatsAppConnectionScreen& open()
    {
        // The callbacks copy this bare pointer into the module, so the module has to outlive the
        // screen.
        CachedFuture<WhatsAppCredentials>* credentials = &module->credentials();
        WhatsAppConnectionScreenDeps deps;
        deps.connection = module->connectionService();
        deps.loadCredentials = [credentials] { return credentials->get(); };
        deps.invalidateCredentials = [credentials] { credentials->invalidate(); };
        deps.invalidateTemplates = [this] { ++templatesDropped; };
        deps.signUpSession = [this] {
            auto session = std::make_unique<ScriptedSignUp>();
            session->opens = signUpOpens;
            // Taken before the return hands ownership to the screen, as it is the test's only way
            // to reach the session later.
            signUp = session.get();
            return session;
        };
        deps.phoneInfo = [this] {
            PhoneInfoDeps info;
            info.service = module->linkedPhoneInfo();
            info.timer = std::make_unique<test::ManualTimer>(timer);
            return new WhatsAppPhoneInfoNotifier(std::move(info));
        };
        deps.urlOpener = opener;
        deps.businessBase = QUrl(QStringLiteral("https://business.example.test"));
        screen = std::make_unique<WhatsAppConnectionScreen>(std::move(deps));
        screen->resize(900, 640);
        // Really shown, because Qt reports a child as visible only when its parents are, and tests
        // check `isVisible()` on the sign-up page.
        screen->show();
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and this
        // function returns a reference.
        EXPECT_TRUE(settle());
        return *screen;
    }

    // Loading and busy are the two passing states; any other one counts as settled. It returns at
    // once if the work has not yet started, so after a click the tests first wait for a page or
    // banner to appear or go.
    bool settle()
    {
        return test::waitUntil([&] {
            return screen->shown() != WhatsAppConnectionScreen::Shown::loading
                && screen->shown() != WhatsAppConnectionScreen::Shown::busy;
        });
    }
    // Searches the whole tree on each call and gives null when nothing matches. Widgets come and
    // go with the state, so tests look them up again instead of keeping pointers.
    template <typename T>
    T* child(const char* name) const
    {
        return screen->findChild<T*>(QString::fromLatin1(name));
    }
    SignUpPage* page() const { return screen->findChild<SignUpPage*>(); }
    // Empty when there is no error banner, so comparing with an empty string checks for its
    // absence.
    QString banner() const
    {
        auto* found = child<WhatsAppBanner>("whatsAppErrorBanner");
        return found ? found->textLabel()->text() : QString();
    }
};

TEST(ConnectionScreenTest, WithoutALinkItShowsTheConnectCard)
{
    ScreenRig rig;
    WhatsAppConnectionScreen& screen = rig.open();
    EXPECT_EQ(screen.shown(), WhatsAppConnectionScreen::Shown::notConnected);
    ASSERT_NE(rig.child<QWidget>("whatsAppNotConnectedCard"), nullptr);
    EXPECT_EQ(rig.child<QPushButton>("whatsAppConnectButton")->text(), QStringLiteral("Conectar WhatsApp Business"));
    // A missing link is a normal state, not an error, so no banner goes with it.
    EXPECT_EQ(rig.child<QWidget>("whatsAppErrorBanner"), nullptr);
    EXPECT_EQ(rig.templatesDropped, 0);
}

TEST(ConnectionScreenTest, ALinkedAccountShowsItsIdsPhoneInfoAndBilling)
{
    ScreenRig rig;
    rig.link();
    // The order follows the requests: first the link, then the phone info that the screen asks for
    // once it knows the account.
    rig.server.script({LoopbackHttpServer::answer(200, linkBody("active", false)),
                       LoopbackHttpServer::answer(200, R"({"quality_rating":"YELLOW","messaging_limit_tier":"TIER_1K"})")});
    WhatsAppConnectionScreen& screen = rig.open();
    EXPECT_EQ(screen.shown(), WhatsAppConnectionScreen::Shown::connected);
    EXPECT_EQ(rig.child<QLabel>("whatsAppName")->text(), QStringLiteral("Estudio Contable Pérez & Asociados"));
    EXPECT_EQ(rig.child<QLabel>("whatsAppWabaId")->text(), QStringLiteral("WABA-77"));
    EXPECT_EQ(rig.child<QLabel>("whatsAppPhoneNumberId")->text(), QStringLiteral("1098765"));
    // The phone info has its own request, which may still be running when the screen has settled,
    // so its label is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return rig.child<QLabel>("phoneInfoTier") != nullptr; }));
    EXPECT_EQ(rig.child<QLabel>("phoneInfoTier")->text(), QStringLiteral("Tier 1K / día"));
    EXPECT_EQ(rig.child<QWidget>("phoneInfoQualityDot")->toolTip(), QStringLiteral("Calidad media"));

    rig.child<QPushButton>("whatsAppBillingButton")->click();
    ASSERT_EQ(rig.opener->opened.size(), 1);
    // The asset in the billing address is the WABA id of the link, WABA-77, and not the phone
    // number id.
    EXPECT_EQ(rig.opener->opened.front(),
              QUrl(QStringLiteral("https://business.example.test/billing_hub/payment_methods?asset_id=WABA-77")));
}

// A 404 removes a link that is gone on the server; a failed read never does.
TEST(ConnectionScreenTest, OnlyADefiniteNotFoundClearsTheLocalLink)
{
    ScreenRig rig;
    rig.link();
    // The first of three loads of the same link: a server error, an unreadable success, and a
    // definite 404.
    rig.server.script({LoopbackHttpServer::answer(500, "boom")});
    WhatsAppConnectionScreen& screen = rig.open();
    EXPECT_EQ(rig.banner(),
              QStringLiteral("No se pudo completar la conexión con WhatsApp. Empezá la conexión de nuevo; si se "
                             "repite, revisá tu conexión a internet."));
    EXPECT_TRUE(runTask(internals(*rig.module).settingsRepository()->load()).enabled);
    EXPECT_EQ(runTask(internals(*rig.module).tokenStorage()->readAccessToken()), test::kAccessToken);

    // A 200 is not enough: a body that cannot be read as a link says nothing about whether it
    // exists, so the local data stays.
    rig.server.script({LoopbackHttpServer::answer(200, "<html>maintenance</html>")});
    screen.reload();
    ASSERT_TRUE(rig.settle());
    EXPECT_TRUE(runTask(internals(*rig.module).settingsRepository()->load()).enabled);

    rig.server.script({LoopbackHttpServer::answer(404, "{}")});
    screen.reload();
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(screen.shown(), WhatsAppConnectionScreen::Shown::notConnected);
    EXPECT_EQ(rig.banner(), QString());
    // Compared with a default-built value, so every stored field has to be back at its initial
    // state, not just the enabled flag.
    EXPECT_EQ(runTask(internals(*rig.module).settingsRepository()->load()), WhatsAppPersistedSettings{});
    EXPECT_EQ(runTask(internals(*rig.module).tokenStorage()->readAccessToken()), std::nullopt);
    // One drop after three loads: neither of the failed ones touched the templates.
    EXPECT_EQ(rig.templatesDropped, 1);
    // Without a link the module's message port answers through its "logging" provider.
    EXPECT_EQ(runTask(internals(*rig.module).messagePort()->sendMessage(QStringLiteral("54911"), QStringLiteral("x")))
                  .provider,
              QStringLiteral("logging"));
}

TEST(ConnectionScreenTest, ASuccessfulSignUpLinksTheAccount)
{
    ScreenRig rig;
    WhatsAppConnectionScreen& screen = rig.open();
    // Scripted after `open()`, whose load has already used the default 404. The first reply is the
    // sign-up address and the second the finalised link, which brings the token.
    rig.server.script({LoopbackHttpServer::answer(200, R"({"url":"https://admin.example.test/signup"})"),
                       LoopbackHttpServer::answer(200, linkBody("active", true))});
    // Replaces the 404 for whatever follows the script, such as the phone info of the new link.
    rig.server.setDefaultReply(LoopbackHttpServer::answer(200, R"({"quality_rating":"GREEN"})"));
    rig.child<QPushButton>("whatsAppConnectButton")->click();
    // The session is created only after the click, so the pointer is tested before it is used.
    ASSERT_TRUE(test::waitUntil([&] { return rig.signUp && !rig.signUp->started.isEmpty(); }));
    EXPECT_EQ(rig.signUp->started.front(), QUrl(QStringLiteral("https://admin.example.test/signup")));
    ASSERT_NE(rig.page(), nullptr);
    EXPECT_TRUE(rig.page()->isVisible());
    Q_EMIT rig.signUp->finished(OAuthWebViewResult::success());
    ASSERT_TRUE(test::waitUntil([&] { return screen.shown() == WhatsAppConnectionScreen::Shown::connected; }));
    EXPECT_EQ(rig.banner(), QString());
    // The server's body held the token, but the screen's copy of the link must not: it is found in
    // the token storage alone.
    EXPECT_FALSE(screen.info()->accessToken.has_value());
    EXPECT_EQ(runTask(internals(*rig.module).tokenStorage()->readAccessToken()), test::kAccessToken);
    // The credentials come from a cache that was there before the sign-up, so a ready result shows
    // that it does not still hold the unlinked state.
    const WhatsAppCredentials credentials = runTask(rig.module->credentials().get());
    EXPECT_TRUE(credentials.isReady());
    EXPECT_TRUE(credentials.connectionVerified);
}

TEST(ConnectionScreenTest, AnUntrustedOrFailedSignUpReloadsAndExplains)
{
    ScreenRig rig;
    WhatsAppConnectionScreen& screen = rig.open();
    // Runs one sign-up from click to closed page. With a result the session reports it; with
    // `nullopt` the user closes the page by its button instead. Only the address is scripted, so
    // the reload afterwards meets the default 404.
    const auto runSignUp = [&](std::optional<OAuthWebViewResult> result) {
        rig.server.script({LoopbackHttpServer::answer(200, R"({"url":"https://admin.example.test/signup"})")});
        rig.child<QPushButton>("whatsAppConnectButton")->click();
        EXPECT_TRUE(test::waitUntil([&] { return rig.page() != nullptr && rig.page()->isVisible(); }));
        if (result)
            Q_EMIT rig.signUp->finished(*result);
        else
            rig.page()->findChild<QToolButton*>(QStringLiteral("signUpClose"))->click();
        // The page has to go first: settling is only meaningful once the screen has reacted.
        EXPECT_TRUE(test::waitUntil([&] { return rig.page() == nullptr; }));
        EXPECT_TRUE(rig.settle());
    };
    runSignUp(OAuthWebViewResult::error(QStringLiteral("untrusted_redirect_source")));
    EXPECT_EQ(rig.banner(), QStringLiteral("Error en la conexión: untrusted_redirect_source"));
    EXPECT_EQ(screen.shown(), WhatsAppConnectionScreen::Shown::notConnected);

    // Run after the failure on purpose: closing the page is no error, and the earlier banner must
    // not survive it.
    runSignUp(std::nullopt);
    EXPECT_EQ(rig.banner(), QString());

    runSignUp(OAuthWebViewResult::cancelled());
    EXPECT_EQ(rig.banner(), QString());
    EXPECT_EQ(runTask(internals(*rig.module).settingsRepository()->load()), WhatsAppPersistedSettings{});
}

TEST(ConnectionScreenTest, StartFailuresAndABrowserThatDoesNotOpen)
{
    ScreenRig rig;
    WhatsAppConnectionScreen& screen = rig.open();
    rig.server.script({LoopbackHttpServer::answer(500, "down")});
    rig.child<QPushButton>("whatsAppConnectButton")->click();
    ASSERT_TRUE(test::waitUntil([&] { return !rig.banner().isEmpty(); }));
    EXPECT_EQ(rig.banner(), QStringLiteral("No se pudo iniciar la conexión. Verificá tu conexión a internet."));
    // The address never arrived, so there is nothing to show a page for and the banner does the
    // explaining.
    EXPECT_EQ(rig.page(), nullptr);

    // Set before the click, as the session reads it on creation.
    rig.signUpOpens = false;
    rig.server.script({LoopbackHttpServer::answer(200, R"({"url":"https://admin.example.test/signup"})")});
    rig.child<QPushButton>("whatsAppConnectButton")->click();
    // Here the address did arrive, so the page stays open and reports the failure itself; the
    // banner of the first attempt is gone.
    ASSERT_TRUE(test::waitUntil([&] { return rig.page() != nullptr && rig.page()->showsFailure(); }));
    EXPECT_EQ(rig.banner(), QString());
    rig.page()->findChild<QPushButton*>(QStringLiteral("signUpFailureCancel"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return rig.page() == nullptr; }));
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(screen.shown(), WhatsAppConnectionScreen::Shown::notConnected);
}

TEST(ConnectionScreenTest, AFinalizeWhoseLinkIsNotActiveSavesItButShowsTheConnectCard)
{
    ScreenRig rig;
    WhatsAppConnectionScreen& screen = rig.open();
    // Two full sign-ups, each with an address and then a finalised link: the first is disconnected
    // but brings the token, the second is active without it. Any extra request in between would
    // shift the remaining replies.
    rig.server.script({LoopbackHttpServer::answer(200, R"({"url":"https://admin.example.test/signup"})"),
                       LoopbackHttpServer::answer(200, linkBody("disconnected", true)),
                       LoopbackHttpServer::answer(200, R"({"url":"https://admin.example.test/signup"})"),
                       LoopbackHttpServer::answer(200, linkBody("active", false))});
    const auto signUp = [&] {
        rig.child<QPushButton>("whatsAppConnectButton")->click();
        EXPECT_TRUE(test::waitUntil([&] { return rig.page() != nullptr && rig.page()->isVisible(); }));
        Q_EMIT rig.signUp->finished(OAuthWebViewResult::success());
        EXPECT_TRUE(test::waitUntil([&] { return rig.page() == nullptr; }));
        EXPECT_TRUE(rig.settle());
    };
    signUp();
    EXPECT_EQ(screen.shown(), WhatsAppConnectionScreen::Shown::notConnected);
    // The card shown follows the link's status, while the stored settings record that a link was
    // saved: the two may differ.
    EXPECT_TRUE(runTask(internals(*rig.module).settingsRepository()->load()).enabled);
    // A second finalise finds the token already delivered.
    signUp();
    EXPECT_EQ(rig.banner(),
              QStringLiteral("Error al guardar la conexión: ")
                  + QStringLiteral("No se pudo completar la conexión con WhatsApp. Empezá la conexión de nuevo; si se "
                                   "repite, revisá tu conexión a internet."));
}

TEST(ConnectionScreenTest, DisconnectAsksFirstAndUnlinks)
{
    ScreenRig rig;
    rig.link();
    rig.server.script({LoopbackHttpServer::answer(200, linkBody("active", false))});
    // Answers both the phone info request and the later DELETE, so the script needs only the link.
    rig.server.setDefaultReply(LoopbackHttpServer::answer(200, "{}"));
    WhatsAppConnectionScreen& screen = rig.open();
    ASSERT_EQ(screen.shown(), WhatsAppConnectionScreen::Shown::connected);
    // Opens the confirmation and presses the button with the given caption. The dialog must be
    // visible and not merely found, because one dismissed earlier may still exist in the window.
    const auto confirm = [&](const QString& button) {
        rig.child<QPushButton>("whatsAppDisconnectButton")->click();
        QDialog* dialog = nullptr;
        EXPECT_TRUE(test::waitUntil([&] {
            dialog = screen.window()->findChild<QDialog*>(QStringLiteral("whatsAppDisconnectDialog"));
            return dialog && dialog->isVisible();
        }));
        EXPECT_NE(dialog->findChild<QLabel*>(QStringLiteral("dialogText")), nullptr);
        for (QPushButton* candidate : dialog->findChildren<QPushButton*>()) {
            if (candidate->text() == button)
                candidate->click();
        }
    };
    confirm(QStringLiteral("Cancelar"));
    // Gives queued reactions to the cancel a chance to run; otherwise the checks below could pass
    // before anything had happened.
    QApplication::processEvents();
    EXPECT_EQ(screen.shown(), WhatsAppConnectionScreen::Shown::connected);
    for (const auto& request : rig.server.requests())
        EXPECT_NE(request.method, "DELETE");

    confirm(QStringLiteral("Desconectar"));
    ASSERT_TRUE(test::waitUntil([&] { return screen.shown() == WhatsAppConnectionScreen::Shown::notConnected; }));
    const auto& requests = rig.server.requests();
    // Counted rather than just found, so a repeated unlink request would fail as well.
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const test::ReceivedRequest& r) {
                                return r.method == "DELETE" && r.path == "/api/whatsapp/connection";
                            }),
              1);
    EXPECT_EQ(runTask(internals(*rig.module).tokenStorage()->readAccessToken()), std::nullopt);
    // Read through the cache that already served the linked account, so it has to be refreshed by
    // the disconnect.
    EXPECT_FALSE(runTask(rig.module->credentials().get()).enabled);
}

TEST(ConnectionScreenTest, ThePanelOpensOnDatosAndKeepsBothTabs)
{
    auto* datos = new QWidget;
    auto* templates = new QWidget;
    WhatsAppPanel panel(datos, templates);
    EXPECT_EQ(panel.currentTab(), WhatsAppPanel::Tab::datos);
    auto* templatesButton = panel.findChild<QPushButton*>(QStringLiteral("whatsAppTabTemplates"));
    ASSERT_NE(templatesButton, nullptr);
    EXPECT_EQ(templatesButton->text(), QStringLiteral("Templates"));
    EXPECT_EQ(panel.findChild<QPushButton*>(QStringLiteral("whatsAppTabDatos"))->text(), QStringLiteral("Datos"));
    templatesButton->click();
    EXPECT_EQ(panel.currentTab(), WhatsAppPanel::Tab::templates);
    // Both pages still share one parent after the switch: changing tabs does not take the hidden
    // one out of the panel.
    EXPECT_EQ(datos->parentWidget(), templates->parentWidget());
}

} // namespace
