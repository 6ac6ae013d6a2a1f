#include "app_test_support.h"
#include "app/account_identity.h"
#include "app/providers.h"
#include "app/router/router.h"
#include "app/router/router_frame.h"
#include "app/shell/app_shell.h"
#include "design_system/feedback/feedback_dialog.h"
#include "reports/export/clients_list_pdf.h"
#include "settings/application/studio_settings_service.h"
#include "settings/presentation/studio_data_page.h"
#include "settings/settings_module.h"
#include "shared/application/cached_future.h"
#include "support/pdf_text.h"
#include "support/run_task.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace tallyra;
using test::runTask;

namespace studio_data_route {

// The application with the settings page open on "Estudio", the account's server played by a
// loopback server.
struct SettingsFixture {
    test::TempHome home;
    test::LoopbackHttpServer account;
    std::unique_ptr<Providers> providers;
    Router router;
    QWidget window;
    RouterFrame* frame = nullptr;

    SettingsFixture()
    {
        providers = std::make_unique<Providers>(test::overridesFor(home, account));
        Providers* root = providers.get();
        Router* routerPointer = &router;
        frame = new RouterFrame(router, [root, routerPointer] { return ShellDependencies::from(*root, *routerPointer); },
                                PageContext{&router, root}, &window);
        window.resize(1280, 900);
        frame->resize(1280, 900);
        window.show();
    }

    StudioDataPage* openStudio()
    {
        router.go(QStringLiteral("/settings"));
        StudioDataPage* page = nullptr;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                page = qobject_cast<StudioDataPage*>(frame->currentPage());
                return page && page->shownState() == 2;
            },
            10000));
        return page;
    }

    // Types the name, saves, and closes the outcome dialog; gives its message.
    QString saveName(StudioDataPage* page, const QString& name)
    {
        page->field(StudioDataPage::Field::name)->setText(name);
        page->saveButton()->click();
        FeedbackDialog* shown = nullptr;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                for (FeedbackDialog* dialog : window.findChildren<FeedbackDialog*>())
                    if (dialog->isVisible())
                        shown = dialog;
                return shown != nullptr;
            },
            15000));
        if (!shown)
            return {};
        const QString message = shown->findChild<QLabel*>(QStringLiteral("feedbackDialogMessage"))->text();
        shown->findChild<QAbstractButton*>(QStringLiteral("feedbackDialogAccept"))->click();
        static_cast<void>(QTest::qWaitFor([&] { return !page->isSaving(); }, 10000));
        return message;
    }

    int accountRequests() const
    {
        int count = 0;
        for (const test::ReceivedRequest& request : account.requests())
            if (request.path.startsWith("/api/me"))
                ++count;
        return count;
    }

    // The first page of a PDF made now, as the exports make it, with the studio's settings.
    QString pdfHeader()
    {
        const StudioSettings studio = runTask(providers->settings().studioSettings().get());
        return test::pdfText(renderClientsListPdf(QString(), QDateTime::currentDateTimeUtc(), std::nullopt, {}, studio), 1);
    }
};

} // namespace studio_data_route

using studio_data_route::SettingsFixture;

// On a fresh install with no account the studio's name is stored and heads the PDFs; nothing
// goes to the account.
TEST(StudioDataRouteTest, WithoutAnAccountTheStudioNameIsStoredAndHeadsThePdfs)
{
    SettingsFixture f;
    EXPECT_TRUE(f.pdfHeader().contains(QStringLiteral("Estudio Contable")));
    StudioDataPage* page = f.openStudio();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(f.saveName(page, QStringLiteral("Estudio Acosta & Asociados")),
              QStringLiteral("Los datos del estudio se guardaron correctamente."));
    EXPECT_EQ(f.accountRequests(), 0);
    EXPECT_EQ(runTask(f.providers->settings().studioSettingsService()->load()).name,
              QStringLiteral("Estudio Acosta & Asociados"));
    const QString header = f.pdfHeader();
    EXPECT_TRUE(header.contains(QStringLiteral("Estudio Acosta & Asociados"))) << header.toStdString();
    EXPECT_FALSE(header.contains(QStringLiteral("Estudio Contable")));
}

// With an account whose server fails, the name is stored all the same and the outcome says the
// account was not reached.
TEST(StudioDataRouteTest, WithAFailingAccountTheNameIsStoredAndTheFailureIsSaid)
{
    SettingsFixture f;
    runTask(f.providers->secureStore()->write(accountBearerTokenKey(), QStringLiteral("jwt-de-prueba")));
    f.account.setDefaultReply(test::LoopbackHttpServer::answer(500));
    StudioDataPage* page = f.openStudio();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(f.saveName(page, QStringLiteral("Estudio Acosta & Asociados")),
              QStringLiteral("Los datos del estudio se guardaron en esta computadora, pero no se pudieron sincronizar "
                             "con tu cuenta. El servidor de tu cuenta respondió con un error: no se sabe si recibió "
                             "el cambio."));
    EXPECT_GE(f.accountRequests(), 1);
    EXPECT_EQ(runTask(f.providers->settings().studioSettingsService()->load()).name,
              QStringLiteral("Estudio Acosta & Asociados"));
    EXPECT_TRUE(f.pdfHeader().contains(QStringLiteral("Estudio Acosta & Asociados")));
}
