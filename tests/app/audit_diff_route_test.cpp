/*
 * Follows one client edit from the services to the dialog that explains it. The client is created
 * and updated through the service, its page is built from the route, and the history is opened by
 * clicking as a user would. Each step waits for the widget the next one needs, because the page
 * fills in while the event loop runs. The dialog's rows are then compared with the values the test
 * wrote.
 */
#include "app_test_support.h"
#include "app/providers.h"
#include "app/router/route_pages.h"
#include "app/router/router.h"
#include "audit/presentation/audit_diff_dialog.h"
#include "audit/presentation/audit_timeline.h"
#include "categories/application/categoria_service.h"
#include "categories/categories_module.h"
#include "categories/application/categoria_providers.h"
#include "client/application/client_service.h"
#include "client/client_module.h"
#include "client/presentation/client_page.h"
#include "shared/domain/cuit.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace tallyra;

// A client's edit as its page shows it: the history's diff names each changed field in Spanish,
// the categorías by name, the author in Spanish, and keeps the stored JSON one click away.
TEST(AuditDiffRouteTest, TheClientHistoryShowsTheEditFieldByFieldInSpanish)
{
    // Declared before the providers that are set up from it, so it is destroyed after them.
    test::TempHome home;
    Providers providers(test::overridesFor(home));
    const QList<Categoria> categorias =
        test::runTask(providers.categories().categoriaProviders().categoriaService().listCategorias());
    // The edit moves the client from one categoría to another, so two are needed; stopping here
    // also keeps at(1) within range.
    ASSERT_GE(categorias.size(), 2);
    const Categoria& first = categorias.at(0);
    const Categoria& second = categorias.at(1);

    NewClientInput input;
    input.businessName = QStringLiteral("Gonzalez Ana");
    input.categoriaId = first.id();
    input.cuit = Cuit::parse(QStringLiteral("20-12345678-6"));
    const qint64 id = test::runTask(providers.clients().service()->createClient(input));
    // Starting from the stored client sends the untouched fields back as they were, so only the
    // two set below should count as changed.
    ClientUpdateInput edit = updateInputOf(test::runTask(providers.clients().service()->getClient(id)));
    edit.businessName = QStringLiteral("González, Ana");
    edit.categoriaId = second.id();
    test::runTask(providers.clients().service()->updateClient(edit));

    // The page receives pointers to the router and the providers; both are declared before the
    // widget and so outlive it.
    Router router;
    const std::optional<RouteMatch> match = matchRoute(QStringLiteral("/clients/%1").arg(id));
    ASSERT_TRUE(match.has_value());
    std::unique_ptr<QWidget> widget(buildRoutePage(*match, PageContext{&router, &providers}));
    auto* page = qobject_cast<ClientPage*>(widget.get());
    ASSERT_NE(page, nullptr);
    widget->resize(1200, 900);
    widget->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->data().has_value(); }, test::kPatienceMs));

    QToolButton* toggle = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (toggle = page->findChild<QToolButton*>(QStringLiteral("historyToggle"))) != nullptr; },
        test::kPatienceMs));
    QTest::mouseClick(toggle, Qt::LeftButton);
    QToolButton* diffButton = nullptr;
    // Waits for exactly one diff button: none yet, or more than one, keeps it waiting until the
    // time runs out. The pointer is looked up afresh on each try, so none is kept from an earlier
    // state of the list.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto buttons = page->findChildren<QToolButton*>(QStringLiteral("auditTimelineDiff"));
            diffButton = buttons.size() == 1 ? buttons.first() : nullptr;
            return diffButton != nullptr;
        },
        test::kPatienceMs));
    QTest::mouseClick(diffButton, Qt::LeftButton);
    AuditDiffDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (dialog = page->findChild<AuditDiffDialog*>()) != nullptr && dialog->isVisible(); },
        test::kPatienceMs));
    // A visible dialog may still be looking up names, so its rows are read only once that has
    // ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isNaming(); }, test::kPatienceMs));

    EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("auditDiffSubtitle"))->text().endsWith(
        QStringLiteral(" · sistema")));
    QStringList changed;
    QStringList shown;
    // Unchanged fields have rows too, so every row goes into `shown` and only the marked ones into
    // `changed`.
    for (const QWidget* row : dialog->findChildren<QWidget*>(QStringLiteral("auditDiffRow"))) {
        const QString label = row->findChild<QLabel*>(QStringLiteral("auditDiffRowLabel"))->text();
        shown << label + QStringLiteral(": ") + row->findChild<QLabel*>(QStringLiteral("auditDiffRowBefore"))->text()
                     + QStringLiteral(" → ") + row->findChild<QLabel*>(QStringLiteral("auditDiffRowAfter"))->text();
        if (row->property("changed").toBool())
            changed << label;
    }
    // The comparison covers order as well as content: Razón social must come before Categoría, and
    // a third marked row would fail.
    EXPECT_EQ(changed, (QStringList{QStringLiteral("Razón social"), QStringLiteral("Categoría")}))
        << shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Razón social: Gonzalez Ana → González, Ana")));
    // Passing both names in one arg() call fills them in together, so a percent sign in the first
    // is not taken for a placeholder.
    EXPECT_TRUE(shown.contains(QStringLiteral("Categoría: %1 → %2").arg(first.nombre(), second.nombre())))
        << shown.join(QLatin1Char('\n')).toStdString();
    // The CUIT was not edited, so its row shows the same value on both sides.
    EXPECT_TRUE(shown.contains(QStringLiteral("CUIT: 20-12345678-6 → 20-12345678-6")));
    // No row may show the field names used in the stored data, in its label or in its values.
    for (const QString& line : std::as_const(shown))
        EXPECT_FALSE(line.contains(QStringLiteral("whatsappConsentState")) || line.contains(QStringLiteral("businessName")))
            << line.toStdString();

    dialog->findChild<QPushButton*>(QStringLiteral("auditDiffRawToggle"))->click();
    auto* raw = dialog->findChild<QWidget*>(QStringLiteral("auditDiffAfter"));
    ASSERT_NE(raw, nullptr);
    // findChild also returns hidden widgets, so finding the panel does not prove that the click
    // revealed it.
    EXPECT_TRUE(raw->isVisible());
    // The key that was barred from the rows above must appear here, since this panel shows the
    // stored text itself.
    EXPECT_TRUE(raw->findChild<QLabel*>(QStringLiteral("auditDiffPayload"))->text().contains(QStringLiteral("businessName")));
}
