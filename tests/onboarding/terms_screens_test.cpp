/*
 * Drives the terms prompt and the terms page as real widgets, finding their parts by object name
 * and checking the texts a user would read. sourcesOf takes the terms, the stored acceptance and
 * the service from the rig's module and adds a clock set to kNow, so stored and shown dates are
 * predictable; two tests swap one source to force a failure. Loading is asynchronous, so every
 * test shows the screen and waits for a named part to appear before it clicks or measures. Server
 * replies must be set before the load or retry that fetches them.
 */
#include "onboarding_test_support.h"

#include "onboarding/application/terms_service.h"
#include "onboarding/domain/onboarding_errors.h"
#include "onboarding/presentation/terms_acceptance_modal.h"
#include "onboarding/presentation/terms_page.h"
#include "platform/clock.h"
#include "shared/scoped_time_zone.h"
#include "support/wait_until.h"
#include "onboarding/onboarding_module_internals.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>

using namespace tallyra;
using test::LoopbackHttpServer;
using test::runTask;
using test::waitUntil;

namespace {

// The instant the screens' clock reports. An acceptance made through the prompt is stored with it,
// so a test can compare the whole record and not only the version.
const QDateTime kNow(QDate(2026, 3, 2), QTime(15, 0), Qt::UTC);

// The result points into the rig's module, so the rig has to outlive any screen built from it; the
// tests declare the rig first for that reason.
TermsScreenSources sourcesOf(test::OnboardingRig& rig)
{
    TermsScreenSources sources;
    sources.currentTerms = &rig.module->currentTerms(QStringLiteral("tallyra"));
    sources.localAcceptance = &rig.module->localTermsAcceptance();
    sources.service = rig.module->termsService();
    sources.clock = std::make_shared<ManualClock>(kNow);
    return sources;
}

// Returns null when no descendant has both this name and this type. Callers that dereference the
// result at once rely on the part having been created by then.
template <typename T = QWidget>
T* child(QWidget& screen, const char* name)
{
    return screen.findChild<T*>(QLatin1String(name));
}

// Asks whether the part would be visible within the screen, which depends on the hide state of the
// part and its parents up to the screen. A part that does not exist counts as not shown.
bool shows(QWidget& screen, const char* name)
{
    QWidget* widget = child(screen, name);
    return widget && widget->isVisibleTo(&screen);
}

// Every store of an acceptance fails, as a locked or full database would.
class FailingRepository final : public TermsAcceptanceRepository {
public:
    QCoro::Task<void> save(TermsAcceptance) override
    {
        throw StateError(QStringLiteral("database is locked"));
        // Never reached, but its presence makes this function a coroutine: the error then travels
        // inside the task to whoever awaits it, as from a real repository, instead of leaving the
        // plain call.
        co_return;
    }
    QCoro::Task<std::optional<TermsAcceptance>> load() override { co_return std::nullopt; }
};

TEST(TermsPromptTest, AcceptingNeedsTheTickAndStoresTheShownVersion)
{
    test::OnboardingRig rig;
    // A default reply, so the terms can be fetched any number of times.
    rig.server.setDefaultReply(LoopbackHttpServer::answer(200, test::OnboardingRig::termsBody(QStringLiteral("2026.2"))));
    int completions = 0;
    TermsAcceptanceModal prompt(sourcesOf(rig), [&completions] { ++completions; });
    prompt.resize(900, 700);
    prompt.show();
    // The check box only appears once the terms have loaded, so this marks the end of the load.
    ASSERT_TRUE(waitUntil([&] { return shows(prompt, "termsPromptCheck"); }));
    EXPECT_EQ(child<QLabel>(prompt, "termsPromptIntro")->text(),
              QStringLiteral("Para seguir usando la aplicación necesitamos que aceptes la nueva versión 2026.2. Leé el "
                             "texto y marcá la casilla."));
    auto* check = child<QCheckBox>(prompt, "termsPromptCheck");
    auto* accept = child<QPushButton>(prompt, "termsPromptAccept");
    EXPECT_EQ(check->text(), QStringLiteral("Acepto la versión 2026.2 de los términos."));
    // The button is enabled without the tick: pressing it early is answered with an explanation,
    // checked next, and stores nothing.
    EXPECT_TRUE(accept->isEnabled());

    accept->click();
    EXPECT_EQ(child<QLabel>(prompt, "termsPromptErrorText")->text(),
              QStringLiteral("Marcá la casilla para aceptar los nuevos términos."));
    EXPECT_EQ(runTask(rig.module->termsService()->getLocalAcceptance()), std::nullopt);

    bool finished = false;
    // Connected before the click, so the signal cannot be missed however quickly the save ends.
    QObject::connect(&prompt, &TermsAcceptanceModal::acceptFinished, [&finished] { finished = true; });
    check->setChecked(true);
    accept->click();
    // A second press is impossible while saving.
    EXPECT_TRUE(prompt.isSaving());
    EXPECT_FALSE(accept->isEnabled());
    EXPECT_FALSE(check->isEnabled());
    // The message from the earlier press is cleared as soon as a save begins.
    EXPECT_FALSE(shows(prompt, "termsPromptErrorText"));
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(prompt.isSaving());
    // The stored record pairs the version shown on screen with the time of the injected clock.
    EXPECT_EQ(runTask(rig.module->termsService()->getLocalAcceptance()),
              (TermsAcceptance{QStringLiteral("2026.2"), kNow}));
}

TEST(TermsPromptTest, AFailedLoadOffersARetryThatFetchesAgain)
{
    test::OnboardingRig rig;
    // The one scripted failure meets the first load; the retry then gets the default reply.
    rig.server.script({LoopbackHttpServer::answer(503)});
    rig.server.setDefaultReply(LoopbackHttpServer::answer(200, test::OnboardingRig::termsBody(QStringLiteral("2026.2"))));
    TermsAcceptanceModal prompt(sourcesOf(rig), [] {});
    prompt.resize(900, 700);
    prompt.show();
    ASSERT_TRUE(waitUntil([&] { return shows(prompt, "termsPromptError"); }));
    // Without a loaded text there is nothing to accept, so the button stays hidden.
    EXPECT_FALSE(shows(prompt, "termsPromptAccept"));
    child<QPushButton>(prompt, "termsPromptRetry")->click();
    ASSERT_TRUE(waitUntil([&] { return shows(prompt, "termsPromptCheck"); }));
    // One request for the failed load and one for the click: the prompt does not retry by itself.
    EXPECT_EQ(rig.server.requests().size(), 2);
}

TEST(TermsPromptTest, AFailedSaveKeepsThePromptWithTheBoxTicked)
{
    test::OnboardingRig rig;
    rig.server.setDefaultReply(LoopbackHttpServer::answer(200, test::OnboardingRig::termsBody(QStringLiteral("2026.2"))));
    TermsScreenSources sources = sourcesOf(rig);
    // Only the storage is replaced. The terms still load from the rig's server through
    // currentTerms, so the prompt gets as far as the save before anything fails.
    sources.service =
        std::make_shared<TermsService>(std::make_shared<FailingRepository>(), internals(*rig.module).termsApi());
    int completions = 0;
    TermsAcceptanceModal prompt(sources, [&completions] { ++completions; });
    prompt.show();
    ASSERT_TRUE(waitUntil([&] { return shows(prompt, "termsPromptCheck"); }));
    bool finished = false;
    QObject::connect(&prompt, &TermsAcceptanceModal::acceptFinished, [&finished] { finished = true; });
    child<QCheckBox>(prompt, "termsPromptCheck")->setChecked(true);
    child<QPushButton>(prompt, "termsPromptAccept")->click();
    // acceptFinished also fires after a failed save; only the completion callback tells success
    // apart, so it must not have run.
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(child<QLabel>(prompt, "termsPromptErrorText")->text(),
              QStringLiteral("No pudimos guardar tu aceptación. Reintentá en un momento."));
    // The tick and the enabled button survive the failure, so another try takes a single press.
    EXPECT_TRUE(child<QCheckBox>(prompt, "termsPromptCheck")->isChecked());
    EXPECT_TRUE(child<QPushButton>(prompt, "termsPromptAccept")->isEnabled());
}

TEST(TermsPageTest, TheAcceptanceLineFollowsTheStoredVersion)
{
    struct Case {
        const char* name;
        // The version stored before the page opens, or nullopt to store nothing.
        std::optional<QString> accepted;
        QString text;
        bool mismatch;
    };
    // The page shows its dates in local time: read in the studio's zone, 2 March 2026 at 15:00 UTC is
    // 2 March and the publication (1 March at 12:30 in Argentina) 1 March. East of UTC they are a day later.
    const test::ScopedTimeZone zone("America/Argentina/Buenos_Aires");
    const Case cases[] = {
        {"never accepted", std::nullopt, QStringLiteral("Todavía no aceptaste estos términos."), false},
        {"this version", QStringLiteral("2026.2"), QStringLiteral("Aceptaste esta versión el 2 mar 2026."), false},
        {"an older version", QStringLiteral("2026.1"),
         QStringLiteral("Aceptaste la versión 2026.1 el 2 mar 2026. Hay una versión nueva - vas a tener que "
                        "aceptarla cuando aparezca el aviso."),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each row, so an acceptance stored by one case cannot reach the next.
        test::OnboardingRig rig;
        rig.server.setDefaultReply(
            LoopbackHttpServer::answer(200, test::OnboardingRig::termsBody(QStringLiteral("2026.2"))));
        if (c.accepted)
            runTask(rig.module->termsService()->accept(kNow, *c.accepted));
        TermsPage page(sourcesOf(rig));
        page.resize(900, 700);
        page.show();
        // The label is looked up before the load ends, so it exists from construction and only its
        // text changes later.
        auto* line = child<QLabel>(page, "termsAcceptanceText");
        // Waits for the header and the text together, since the terms and the stored acceptance
        // come from separate sources and either may arrive last. On a timeout the text that was
        // there is printed.
        ASSERT_TRUE(waitUntil([&] { return shows(page, "termsHeaderCard") && line->text() == c.text; }))
            << line->text().toStdString();
        // Having accepted nothing is not a mismatch; only a stored version other than the current
        // one is, here 2026.1 against 2026.2.
        EXPECT_EQ(page.showsMismatch(), c.mismatch);
        EXPECT_EQ(child<QLabel>(page, "termsHeaderVersion")->text(),
                  QStringLiteral("Versión 2026.2 · publicada el 1 mar 2026"));
        EXPECT_TRUE(child<QTextBrowser>(page, "termsText")->toPlainText().contains(QStringLiteral("Términos")));
    }
}

// A server that got the request and answered nothing in time is slow, not missing: the page does
// not send the user to check a connection that works.
TEST(TermsPageTest, ATimedOutLoadIsToldAsASlowServer)
{
    test::OnboardingRig rig;
    // A source whose loader fails straight away with the timeout error, so the test need not wait
    // for a real one. It is declared before the page, which keeps a pointer to it.
    CachedFuture<CurrentTerms> late([]() -> QCoro::Task<CurrentTerms> {
        throw OnboardingTimeoutError();
        co_return CurrentTerms{};
    });
    TermsScreenSources sources = sourcesOf(rig);
    sources.currentTerms = &late;
    TermsPage page(sources);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return shows(page, "termsPageError"); }));
    EXPECT_EQ(child<QLabel>(page, "termsPageErrorTitle")->text(), QStringLiteral("El servidor tardó demasiado"));
    EXPECT_EQ(child<QLabel>(page, "termsPageErrorText")->text(),
              QStringLiteral("No pudimos cargar los términos a tiempo. Reintentá en unos minutos."));
    // The error's own message differs from the page's text: the page words the cause for its own
    // context and does not print the message.
    EXPECT_EQ(OnboardingTimeoutError().message(),
              QStringLiteral("El servidor tardó demasiado en responder. Reintentá en unos minutos."));
}

// The three causes call for different advice: check the connection, contact support if it
// persists, or simply wait. After each failure the same page must recover through its retry
// button.
TEST(TermsPageTest, AFailedLoadIsToldByItsCauseAndRetried)
{
    struct Case {
        const char* name;
        LoopbackHttpServer::Reply reply;
        QString title;
        QString text;
    };
    const Case cases[] = {
        {"offline", LoopbackHttpServer::closeConnection(), QStringLiteral("Sin conexión"),
         QStringLiteral("No pudimos cargar los términos. Verificá tu conexión y reabrí Ajustes.")},
        {"not found", LoopbackHttpServer::answer(404), QStringLiteral("No encontramos los términos"),
         QStringLiteral("Reintentá en unos minutos. Si el problema persiste, contactá a soporte.")},
        {"server", LoopbackHttpServer::answer(503), QStringLiteral("No pudimos cargar los términos"),
         QStringLiteral("Reintentá en unos minutos.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::OnboardingRig rig;
        // Set as the default so that any fetch before the retry meets the same failure.
        rig.server.setDefaultReply(c.reply);
        TermsPage page(sourcesOf(rig));
        page.resize(900, 700);
        page.show();
        ASSERT_TRUE(waitUntil([&] { return shows(page, "termsPageError"); }));
        EXPECT_EQ(child<QLabel>(page, "termsPageErrorTitle")->text(), c.title);
        EXPECT_EQ(child<QLabel>(page, "termsPageErrorText")->text(), c.text);
        // The card is as wide as it may be and every line of its sentence shows.
        QApplication::processEvents();
        auto* card = child<QFrame>(page, "termsPageError");
        EXPECT_EQ(card->width(), card->maximumWidth());
        for (const char* name : {"termsPageErrorTitle", "termsPageErrorText"}) {
            auto* label = child<QLabel>(page, name);
            // heightForWidth gives the height the wrapped text needs at the label's present width;
            // a smaller label would cut off its last lines.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << name;
        }
        // The same read again, once asked: now the terms come.
        rig.server.setDefaultReply(LoopbackHttpServer::answer(200, test::OnboardingRig::termsBody(QStringLiteral("2026.2"))));
        // Counted before the click, so the growth checked below shows that the retry asked the
        // server again and did not reuse the failed result.
        const qsizetype asked = rig.server.requests().size();
        child<QPushButton>(page, "termsPageRetry")->click();
        ASSERT_TRUE(waitUntil([&] { return shows(page, "termsHeaderCard"); }));
        EXPECT_GT(rig.server.requests().size(), asked);
        // The publication date is left out of the comparison because this test does not fix the
        // time zone it is shown in.
        EXPECT_TRUE(child<QLabel>(page, "termsHeaderVersion")->text().startsWith(QStringLiteral("Versión 2026.2 · ")));
    }
}

} // namespace
