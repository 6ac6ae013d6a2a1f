/*
 * Exercises the agency settings page from its route down to its widgets, over a throwaway home.
 * One test stores a certificate behind the page's back and expects the card to follow; the other
 * takes a certificate request through the wizard, leaves it, resumes it, discards it and then
 * switches the environment. Both find widgets by object name, count only visible ones, and wait on
 * them because the page updates asynchronously. The page is destroyed before the database is
 * closed, since it holds the providers' address.
 */
#include "app_test_support.h"

#include "app/providers.h"
#include "app/router/route_pages.h"
#include "app/router/router.h"
#include "arca/application/certificate_service.h"
#include "arca/application/csr_onboarding_service.h"
#include "arca/arca_fixtures.h"
#include "arca/arca_module.h"
#include "arca/presentation/arca_settings_page.h"
#include "arca/presentation/cert_tutorial_dialog.h"
#include "design_system/feedback/confirm_dialog.h"
#include "settings/application/preference_notifier.h"
#include "settings/settings_module.h"
#include "schema/tallyra_database.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/wait_until.h"
#include "vault/vault_module.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace tallyra;

// The vault is set up and the certificate stored only after the page is showing "no certificate",
// so the change must reach a page that is already open.
TEST(ArcaSettingsRouteTest, TheAgencyPageFollowsTheStudiosCertificateRecords)
{
    test::TempHome home;
    Providers providers(test::overridesFor(home));
    Router router;
    const std::optional<RouteMatch> match = matchRoute(QStringLiteral("/settings/arca"));
    ASSERT_TRUE(match);
    std::unique_ptr<QWidget> page(buildRoutePage(*match, PageContext{&router, &providers}));
    ASSERT_NE(qobject_cast<ArcaSettingsPage*>(page.get()), nullptr);
    page->resize(1200, 800);
    page->show();
    // Returns the first visible widget with that name, or null. A hidden card can remain in the
    // tree, so finding it by name alone would prove nothing. isVisible() also needs the ancestors
    // to be shown, hence page->show() beforehand.
    const auto shown = [&page](const char* name) {
        for (QWidget* child : page->findChildren<QWidget*>(QLatin1String(name))) {
            if (child->isVisible())
                return child;
        }
        // The cast gives both returns the type QWidget*, which the lambda's deduced return type
        // requires.
        return static_cast<QWidget*>(nullptr);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("noCertCard") != nullptr; }, 30000));
    EXPECT_NE(shown("sandboxStrip"), nullptr) << "production is off by default";

    // A certificate stored by any screen shows on the card without a reload by hand.
    test::runTask(providers.vault().state().initialize());
    test::runTask(providers.vault().state().setup(SecretText::fromString(u"maestra-1234")));
    // With no request in progress, the card expected below can come only from the certificate.
    EXPECT_FALSE(test::runTask(providers.arca().csrOnboarding()->getInProgressRequest()));
    const QString certificate = arca_test::makeCertificatePem(
        {.subject = {{QStringLiteral("CN"), QStringLiteral("estudio")},
                     {QStringLiteral("serialNumber"), QStringLiteral("CUIT 20123456786")}}});
    test::runTask(providers.arca().certificateService()->loadAndValidate(
        certificate, arca_test::pkcs8Pem(arca_test::sharedRsaKey())));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("certStatusCard") != nullptr; }, 30000));
    // The cast gives null for a null pointer as well as for another widget type, so the next check
    // covers both.
    auto* cuit = qobject_cast<QLabel*>(shown("cuitValue"));
    ASSERT_NE(cuit, nullptr);
    EXPECT_EQ(cuit->text(), QStringLiteral("20-12345678-6"));
    // The page goes first so that nothing on it can still use the database when it closes.
    page.reset();
    providers.database().close();
}

// A request generated in the wizard and left for the agency shows on the page (to resume or
// discard), and it is made for the environment the page shows.
TEST(ArcaSettingsRouteTest, ARequestInProgressShowsOnThePageForTheEnvironmentShown)
{
    test::TempHome home;
    Providers providers(test::overridesFor(home));
    test::runTask(providers.vault().state().initialize());
    test::runTask(providers.vault().state().setup(SecretText::fromString(u"maestra-1234")));
    Router router;
    const std::optional<RouteMatch> match = matchRoute(QStringLiteral("/settings/arca"));
    ASSERT_TRUE(match);
    std::unique_ptr<QWidget> page(buildRoutePage(*match, PageContext{&router, &providers}));
    // A typed view of the widget that page owns; it must not be used after page.reset().
    auto* arcaPage = qobject_cast<ArcaSettingsPage*>(page.get());
    ASSERT_NE(arcaPage, nullptr);
    page->resize(1200, 800);
    page->show();
    const auto shown = [&page](const char* name) {
        for (QWidget* child : page->findChildren<QWidget*>(QLatin1String(name))) {
            if (child->isVisible())
                return child;
        }
        return static_cast<QWidget*>(nullptr);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("configureCertButton") != nullptr; }, 30000));
    ASSERT_NE(shown("sandboxStrip"), nullptr);
    // Fixes the environment the page shows before the wizard opens; the stored request is compared
    // with the same value further down.
    EXPECT_EQ(arcaPage->shownEnvironment(), ArcaEnvironment::homo);

    // The wizard as the user opens it: generate, then leave it with the request saved.
    qobject_cast<QAbstractButton*>(shown("configureCertButton"))->click();
    CertTutorialDialog* wizard = nullptr;
    // The && order guards the null pointer. The wizard first checks for a saved request, and the
    // test clicks only once that check has ended.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (wizard = page->findChild<CertTutorialDialog*>()) != nullptr && !wizard->isCheckingRequest(); },
        30000));
    wizard->findChild<QAbstractButton*>(QStringLiteral("generateCard"))->click();
    // An ASSERT inside a lambda leaves only the lambda, so a missing field is reported while the
    // test carries on. keyClicks sends key events, which pass through the field's validation and
    // editing signals as real typing does.
    const auto type = [&](const char* name, const QString& text) {
        auto* field = wizard->findChild<QLineEdit*>(QLatin1String(name));
        ASSERT_NE(field, nullptr) << name;
        QTest::keyClicks(field, text);
    };
    type("cuitField", QStringLiteral("20123456786"));
    type("studioNameField", QStringLiteral("Estudio Perez"));
    type("certNameField", QStringLiteral("contador"));
    QPushButton* next = nullptr;
    // The button is picked by its text among the visible ones, because steps that are not on
    // screen may have their own.
    for (QPushButton* button : wizard->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Siguiente") && button->isVisible())
            next = button;
    ASSERT_NE(next, nullptr);
    next->click();
    // Reaching step 2 means the request was generated. If that fails, the wizard's own message is
    // printed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->branch() == CertWizardBranch::generate && wizard->step() == 2; },
                                test::kPatienceMs))
        << wizard->errorMessage().toStdString();
    wizard->findChild<QAbstractButton*>(QStringLiteral("wizardClose"))->click();

    // Read from the service and not from the page, to show that closing the wizard left the
    // request stored.
    const std::optional<CsrOnboardingRecord> stored =
        test::runTask(providers.arca().csrOnboarding()->getInProgressRequest());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->environment, ArcaEnvironment::homo) << "the page shows MODO HOMOLOGACIÓN";

    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("pendingRequestCard") != nullptr; }, 30000));
    EXPECT_EQ(shown("noCertCard"), nullptr);
    auto* text = qobject_cast<QLabel*>(shown("pendingRequestText"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text().contains(QStringLiteral("20-12345678-6"))) << text->text().toStdString();
    EXPECT_TRUE(text->text().contains(QStringLiteral("homologación"))) << text->text().toStdString();

    // "Continuar solicitud" takes the wizard back to the request.
    qobject_cast<QAbstractButton*>(shown("resumeRequestButton"))->click();
    // The pointer is looked up afresh because the earlier dialog was closed. The visibility and
    // branch checks make sure this is the reopened wizard, already on the saved request.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            wizard = page->findChild<CertTutorialDialog*>();
            return wizard && wizard->isVisible() && !wizard->isCheckingRequest()
                   && wizard->branch() == CertWizardBranch::resume;
        },
        30000));
    wizard->findChild<QAbstractButton*>(QStringLiteral("wizardClose"))->click();
    // The page has to finish its own handling of the wizard before its next button is clicked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !arcaPage->isOpeningWizard(); }, 30000));

    // "Descartar solicitud" asks first, then the page is back to no certificate.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("discardRequestButton") != nullptr; }, 30000));
    qobject_cast<QAbstractButton*>(shown("discardRequestButton"))->click();
    QDialog* question = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (question = page->findChild<QDialog*>(QStringLiteral("discardRequestDialog"))) != nullptr; },
        30000));
    question->findChild<QPushButton*>(QStringLiteral("confirmAccept"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("noCertCard") != nullptr; }, 30000));
    EXPECT_EQ(shown("pendingRequestCard"), nullptr);
    // The card disappearing is not enough: the stored record must be gone too.
    EXPECT_FALSE(test::runTask(providers.arca().csrOnboarding()->getInProgressRequest()));

    // With production switched on, a new request is for production.
    test::runTask(providers.settings().arcaProductionEnabled().set(true));
    // There is no wait here, so the page must already follow the switch when the set task ends.
    EXPECT_EQ(arcaPage->shownEnvironment(), ArcaEnvironment::prod);
    ASSERT_EQ(shown("sandboxStrip"), nullptr);
    page.reset();
    providers.database().close();
}
