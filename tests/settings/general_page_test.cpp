/*
 * Tests the general settings page, whose two feature switches refuse to be turned off while
 * something uses the feature. A harness joins the real preferences row, two notifiers and a page
 * whose cards receive check functions. A click that turns a switch off runs the check, which
 * yields either a blocker to list in a dialog or nothing, and in the second case the new value is
 * stored. The tests set the preference and the blocker, build the notifiers, click, and compare
 * the box, the dialog and the stored row.
 */
#include "settings_pages_support.h"
#include "settings_test_db.h"

#include "design_system/feedback/error_state.h"
#include "settings/application/feature_switch_notifier.h"
#include "settings/infrastructure/sqlite_app_preferences_repository.h"
#include "settings/presentation/general_page.h"

#include <QCheckBox>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tallyra::test {
namespace {

using Check = std::function<QCoro::Task<std::optional<SwitchOffBlocker>>()>;

// The two switches over the real preferences row, with checks the test decides.
struct GeneralPageHarness {
    // Declaration order matters: prefs takes the clock from `t`, and the notifiers' functions keep
    // a pointer to its database.
    SettingsTestDb t;
    std::shared_ptr<SqliteAppPreferencesRepository> prefs = std::make_shared<SqliteAppPreferencesRepository>(t.clock);
    FeatureSwitchNotifier groups{[p = prefs, db = &t.db] { return p->getEnableClientGroups(*db); },
                                 [p = prefs, db = &t.db](bool v) { return p->setEnableClientGroups(*db, v); }, false};
    FeatureSwitchNotifier subcategorias{[p = prefs, db = &t.db] { return p->getEnableSubcategorias(*db); },
                                        [p = prefs, db = &t.db](bool v) { return p->setEnableSubcategorias(*db, v); },
                                        true};
    std::optional<SwitchOffBlocker> groupsBlocker;
    std::optional<SwitchOffBlocker> subcategoriasBlocker;
    int groupsChecks = 0;
    int subcategoriasChecks = 0;
    // Declared last so that it is destroyed first, before the notifiers it was given pointers to
    // and the blockers and counters its checks reach through `this`.
    std::unique_ptr<GeneralPage> page;

    GeneralPageHarness()
    {
        Check groupsCheck = [this]() -> QCoro::Task<std::optional<SwitchOffBlocker>> {
            ++groupsChecks;
            // A copy goes out, so the test can still compare the dialog with the blocker it set.
            std::optional<SwitchOffBlocker> copy = groupsBlocker;
            co_return copy;
        };
        Check subCheck = [this]() -> QCoro::Task<std::optional<SwitchOffBlocker>> {
            ++subcategoriasChecks;
            std::optional<SwitchOffBlocker> copy = subcategoriasBlocker;
            co_return copy;
        };
        page = std::make_unique<GeneralPage>(clientGroupsCardConfig(&groups, groupsCheck),
                                             subcategoriasCardConfig(&subcategorias, subCheck));
        page->show();
    }

    // Kept out of the constructor so that a test can first store a preference for the notifiers to
    // load.
    void build()
    {
        runTask(groups.build());
        runTask(subcategorias.build());
    }
};

TEST(GeneralPageTest, RefusalTextsFollowWhatUsesTheFeature)
{
    const QList<LinkedAccountView> one = {{7, QStringLiteral("Hija SA"), QStringLiteral("Madre SA")}};
    const SwitchOffBlocker single = linkedAccountsBlocker(one);
    EXPECT_EQ(single.text,
              QStringLiteral("Hay 1 cuenta secundaria vinculada. Desvinculala antes de deshabilitar esta función."));
    ASSERT_EQ(single.groups.size(), 1);
    EXPECT_EQ(single.groups[0].links[0].subtitle, QStringLiteral("secundaria de Madre SA"));
    EXPECT_EQ(single.groups[0].links[0].path, QStringLiteral("/clients/7"));
    // The count picks the wording: 1 gives "cuenta secundaria vinculada" and "Desvinculala", 3
    // gives the plural forms.
    const SwitchOffBlocker three = linkedAccountsBlocker({one[0], one[0], one[0]});
    EXPECT_EQ(three.text, QStringLiteral("Hay 3 cuentas secundarias vinculadas. Desvinculalas antes de deshabilitar "
                                         "esta función."));

    // Only flows use subcategorías: only their group shows.
    const SwitchOffBlocker flowsOnly = subcategoriasBlocker({}, {{4, QStringLiteral("Recordatorio"),
                                                                  flowSubcategoriaSummary({})}});
    ASSERT_EQ(flowsOnly.groups.size(), 1);
    EXPECT_EQ(flowsOnly.groups[0].heading, QStringLiteral("Flujos con filtro por subcategoría (1)"));
    // An empty list of names falls back to a general phrase, while the names A and B give "A, B".
    EXPECT_EQ(flowsOnly.groups[0].links[0].subtitle, QStringLiteral("filtro por subcategoría"));
    EXPECT_EQ(flowsOnly.groups[0].links[0].path, QStringLiteral("/settings/flows/4"));
    EXPECT_EQ(flowSubcategoriaSummary({QStringLiteral("A"), QStringLiteral("B")}), QStringLiteral("A, B"));
    const SwitchOffBlocker both = subcategoriasBlocker({{1, QStringLiteral("Cli"), QString()}}, {{2, QStringLiteral("F"), QStringLiteral("A")}});
    ASSERT_EQ(both.groups.size(), 2);
    EXPECT_EQ(both.groups[0].heading, QStringLiteral("Clientes con subcategoría asignada (1)"));
}

TEST(GeneralPageTest, SwitchingOffWhileInUseShowsTheListAndKeepsTheSwitchOn)
{
    GeneralPageHarness h;
    // Client groups start off, so the row is switched on before build() loads it.
    runTask(h.prefs->setEnableClientGroups(h.t.db, true));
    h.build();
    QCheckBox* box = h.page->clientGroupsCard()->switchBox();
    ASSERT_TRUE(box->isChecked());
    h.groupsBlocker = linkedAccountsBlocker({{7, QStringLiteral("Hija SA"), QStringLiteral("Madre SA")}});

    QSignalSpy navigation(h.page.get(), &GeneralPage::navigateRequested);
    // The click asks to switch off; the blocker set above must bring up the dialog and leave both
    // the box and the stored row on.
    box->click();
    QDialog* dialog = waitForDialog(h.page.get(), QStringLiteral("blockerDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialogTitle(dialog), QStringLiteral("No se puede desactivar"));
    EXPECT_EQ(dialogText(dialog), h.groupsBlocker->text);
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(runTask(h.prefs->getEnableClientGroups(h.t.db)));

    // A name leads to its account and closes the dialog.
    auto* link = dialog->findChild<QPushButton*>(QStringLiteral("blockerLink"));
    ASSERT_NE(link, nullptr);
    link->click();
    // Lets events posted by the click run before the dialog is looked for again.
    QCoreApplication::processEvents();
    EXPECT_EQ(shownDialog(h.page.get()), nullptr);
    ASSERT_EQ(navigation.size(), 1);
    EXPECT_EQ(navigation[0][0].toString(), QStringLiteral("/clients/7"));
}

TEST(GeneralPageTest, SwitchingOffWithNothingInUseStoresAtOnceAndSwitchingOnNeverChecks)
{
    GeneralPageHarness h;
    h.build();
    QCheckBox* box = h.page->subcategoriasCard()->switchBox();
    ASSERT_TRUE(box->isChecked()); // on by default

    // No blocker is set, so the check returns nullopt and the change goes through without a
    // dialog.
    box->click();
    EXPECT_TRUE(waitUntil([&] { return !box->isChecked(); }));
    EXPECT_EQ(h.subcategoriasChecks, 1);
    EXPECT_FALSE(runTask(h.prefs->getEnableSubcategorias(h.t.db)));
    EXPECT_EQ(shownDialog(h.page.get()), nullptr);

    box->click();
    // Waits on the stored row, because the write may end after the click returns.
    EXPECT_TRUE(waitUntil([&] { return runTask(h.prefs->getEnableSubcategorias(h.t.db)); }));
    EXPECT_TRUE(box->isChecked());
    // Still the one from switching off: switching on added no check.
    EXPECT_EQ(h.subcategoriasChecks, 1);

    // The client-links switch, off by default, turns on without a check.
    QCheckBox* groups = h.page->clientGroupsCard()->switchBox();
    EXPECT_FALSE(groups->isChecked());
    groups->click();
    EXPECT_TRUE(waitUntil([&] { return runTask(h.prefs->getEnableClientGroups(h.t.db)); }));
    EXPECT_EQ(h.groupsChecks, 0);
}

TEST(GeneralPageTest, AnUnreadablePreferenceShowsTheErrorStateInPlaceOfTheSwitch)
{
    SettingsTestDb t;
    FeatureSwitchNotifier broken([]() -> QCoro::Task<bool> {
        // The co_return after it is not reached, but it makes the lambda a coroutine, so the error
        // comes out of the task and not out of the call that creates it.
        throw StateError(QStringLiteral("sin base"));
        co_return false;
    }, [](bool) -> QCoro::Task<void> { co_return; }, false);
    FeatureSwitchNotifier fine([]() -> QCoro::Task<bool> { co_return true; },
                               [](bool) -> QCoro::Task<void> { co_return; }, true);
    Check none = []() -> QCoro::Task<std::optional<SwitchOffBlocker>> { co_return std::nullopt; };
    GeneralPage page(clientGroupsCardConfig(&broken, none), subcategoriasCardConfig(&fine, none));
    page.show();
    // build() passes the error on to its caller, while the card shows it as well.
    EXPECT_THROW(runTask(broken.build()), StateError);
    runTask(fine.build());
    EXPECT_FALSE(page.clientGroupsCard()->switchBox()->isVisible());
    auto* error = page.clientGroupsCard()->findChild<ErrorState*>();
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(childText(error, "errorStateMessage"), QStringLiteral("No se pudo cargar la configuración."));
    // The failure stays in its own card.
    EXPECT_TRUE(page.subcategoriasCard()->switchBox()->isVisible());
}

} // namespace
} // namespace tallyra::test
