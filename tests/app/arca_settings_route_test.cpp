#include "app_test_support.h"

#include "app/providers.h"
#include "app/router/route_pages.h"
#include "app/router/router.h"
#include "arca/application/certificate_service.h"
#include "arca/application/csr_onboarding_service.h"
#include "arca/arca_fixtures.h"
#include "arca/arca_module.h"
#include "arca/presentation/arca_settings_page.h"
#include "schema/tallyra_database.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "vault/vault_module.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

using namespace tallyra;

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
    const auto shown = [&page](const char* name) {
        for (QWidget* child : page->findChildren<QWidget*>(QLatin1String(name))) {
            if (child->isVisible())
                return child;
        }
        return static_cast<QWidget*>(nullptr);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("noCertCard") != nullptr; }, 5000));
    EXPECT_NE(shown("sandboxStrip"), nullptr) << "production is off by default";

    // A certificate stored by any screen shows on the card without a reload by hand.
    test::runTask(providers.vault().state().initialize());
    test::runTask(providers.vault().state().setup(QStringLiteral("maestra-1234")));
    EXPECT_FALSE(test::runTask(providers.arca().csrOnboarding()->getInProgressRequest()));
    const QString certificate = arca_test::makeCertificatePem(
        {.subject = {{QStringLiteral("CN"), QStringLiteral("estudio")},
                     {QStringLiteral("serialNumber"), QStringLiteral("CUIT 20123456786")}}});
    test::runTask(providers.arca().certificateService()->loadAndValidate(
        certificate, arca_test::pkcs8Pem(arca_test::sharedRsaKey())));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("certStatusCard") != nullptr; }, 5000));
    auto* cuit = qobject_cast<QLabel*>(shown("cuitValue"));
    ASSERT_NE(cuit, nullptr);
    EXPECT_EQ(cuit->text(), QStringLiteral("20-12345678-6"));
    page.reset();
    providers.database().close();
}
