/*
 * Runs the preference notifiers against a fake store whose reads and writes can be made to fail or
 * wait. A recorder connected to a notifier's change signal turns the shown states into strings, so
 * a test can compare the whole sequence and not just the final value. load() reads the store,
 * while set() and toggle() show the new value before the save has ended and go back if it fails.
 * The fake is also read directly, to tell what was stored from what was shown.
 */
#include "fake_preferences.h"

#include "settings/application/preference_notifiers.h"
#include "shared/logging/scoped_log_capture.h"
#include "support/qt_printers.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tallyra;
using tallyra::test::FakePreferences;
using tallyra::test::Gate;
using tallyra::test::runTask;
using tallyra::test::StoreDown;

namespace {

// A bool argument takes this exact match over the template below, so switches show as "true" or
// "false" and codeOf() serves the enum choices.
QString text(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
template <typename T>
QString text(T value)
{
    return codeOf(value);
}

// Records every state a notifier shows, in order: "data:<value>" or "error:<failure>".
template <typename T>
void recordInto(PreferenceNotifier<T>& notifier, QStringList& steps)
{
    // `steps` is held by reference, so it must live until the last change has been signalled. The
    // error is asked for first, and the value is dereferenced only once loading is ruled out too;
    // a loading state leaves no step.
    QObject::connect(&notifier, &PreferenceNotifierBase::changed, &notifier, [&notifier, &steps] {
        if (notifier.hasError())
            steps.append(QStringLiteral("error:") + exceptionText(notifier.error()));
        else if (!notifier.isLoading())
            steps.append(QStringLiteral("data:") + text(*notifier.value()));
    });
}

struct FailedSetCase {
    const char* name;
    std::function<void(FakePreferences&)> seed; // stored value, read failures
    // False means set() is called on a notifier that is still loading: it has no earlier value to
    // go back to, so the fallback must appear.
    bool load;
    std::function<QStringList(std::shared_ptr<FakePreferences>, bool load)> run;
    QStringList expected;
};

// Builds the notifier, optionally loads it, makes the store refuse writes, sets `next` and
// gives the steps shown; the failure must reach the caller.
template <typename N, typename T>
QStringList failedSet(std::shared_ptr<FakePreferences> store, bool load, T next)
{
    N notifier(store, store->database);
    QStringList steps;
    recordInto<T>(notifier, steps);
    // Recording has already started and writes still work here, so the outcome of the load is the
    // first step and only the save meets the refusal.
    if (load)
        notifier.load();
    store->failWrites = true;
    EXPECT_THROW(runTask(notifier.set(next)), StoreDown);
    EXPECT_FALSE(notifier.hasError()); // the error state was shown, then the old value came back
    return steps;
}

} // namespace

TEST(PreferenceNotifier, LoadsOnceAndChangesAtOnce)
{
    auto store = std::make_shared<FakePreferences>();
    // The stored value differs from the fallback, warm, so the step "data:cool" can only come from
    // the load.
    store->palette = Palette::cool;
    PaletteNotifier notifier(store, store->database);
    EXPECT_TRUE(notifier.isLoading());
    EXPECT_EQ(notifier.valueOrFallback(), Palette::warm);

    QStringList steps;
    recordInto<Palette>(notifier, steps);
    notifier.load();
    // The second load adds no step: the recorded list goes straight from cool to warm.
    notifier.load();
    runTask(notifier.set(Palette::warm));

    EXPECT_EQ(steps, QStringList({"data:cool", "data:warm"}));
    EXPECT_EQ(store->palette, Palette::warm);
    EXPECT_EQ(store->writes, 1);
}

TEST(PreferenceNotifier, AFailedSaveShowsTheErrorThenThePreviousValueOrTheFallbackAndRethrows)
{
    // Without a finished load the stored value plays no part. In the second case the store holds
    // cool, yet the failed set(cool) ends in warm, the fallback. A failed load counts the same:
    // the theme shows error, dark, error, then system.
    const std::vector<FailedSetCase> cases = {
        {"palette loaded warm", [](FakePreferences& s) { s.palette = Palette::warm; }, true,
         [](auto store, bool load) { return failedSet<PaletteNotifier>(store, load, Palette::cool); },
         {"data:warm", "data:cool", "error:StoreDown: disk full", "data:warm"}},
        {"palette not loaded yet", [](FakePreferences& s) { s.palette = Palette::cool; }, false,
         [](auto store, bool load) { return failedSet<PaletteNotifier>(store, load, Palette::cool); },
         {"data:cool", "error:StoreDown: disk full", "data:warm"}},
        {"theme whose load failed", [](FakePreferences& s) { s.failReads = true; }, true,
         [](auto store, bool load) { return failedSet<ThemeModeNotifier>(store, load, ThemeModeChoice::dark); },
         {"error:StoreDown: read failed", "data:dark", "error:StoreDown: disk full", "data:system"}},
        {"ui size loaded large", [](FakePreferences& s) { s.uiSize = UiSize::large; }, true,
         [](auto store, bool load) { return failedSet<UiSizeNotifier>(store, load, UiSize::small); },
         {"data:large", "data:small", "error:StoreDown: disk full", "data:large"}},
        {"production loaded on", [](FakePreferences& s) { s.arca = true; }, true,
         [](auto store, bool load) { return failedSet<ArcaProductionEnabledNotifier>(store, load, false); },
         {"data:true", "data:false", "error:StoreDown: disk full", "data:true"}},
        {"pagos not loaded", [](FakePreferences& s) { s.pagos = true; }, false,
         [](auto store, bool load) { return failedSet<ShowRevertedDeletedPagosNotifier>(store, load, true); },
         {"data:true", "error:StoreDown: disk full", "data:false"}},
    };
    for (const FailedSetCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = std::make_shared<FakePreferences>();
        c.seed(*store);
        EXPECT_EQ(c.run(store, c.load), c.expected);
    }
}

TEST(PreferenceNotifier, ALoadThatEndsAfterAChangeDoesNotHideTheChange)
{
    auto store = std::make_shared<FakePreferences>();
    Gate gate;
    // The gate holds the read open, so the order of load and change is fixed by the test and not
    // by timing.
    store->readGate = &gate;
    ShowRevertedDeletedCtaCteNotifier notifier(store, store->database);
    notifier.load();
    ASSERT_TRUE(gate.hasWaiter());

    runTask(notifier.set(true));
    // The late result is false and the shown value is already true. If the load were applied on
    // arrival, the switch would jump back although true is stored.
    gate.release(); // the load read false before the change was saved
    EXPECT_EQ(notifier.value(), std::optional<bool>(true));
    EXPECT_TRUE(store->ctaCte);
}

TEST(NavSidebarCollapsedNotifier, TogglesLogsAndNeverFailsTowardsTheCaller)
{
    const QString logger = QStringLiteral("tallyra.app.nav_sidebar");
    auto store = std::make_shared<FakePreferences>();
    NavSidebarCollapsedNotifier notifier(store, store->database);
    notifier.load();

    {
        ScopedLogCapture capture;
        runTask(notifier.toggle());
        EXPECT_EQ(notifier.value(), std::optional<bool>(true));
        EXPECT_TRUE(store->navCollapsed);
        const QList<LogRecord> records = capture.recordsOf(logger);
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0].level, LogLevel::info);
        EXPECT_EQ(records[0].message, QStringLiteral("nav sidebar toggle: false → true"));
    }
    {
        // The rail is collapsed by the first toggle, so this one shows false at once and returns
        // to true when the save fails. Unlike set() in the cases above, it shows no error step and
        // throws nothing; the failure is only logged.
        store->failWrites = true;
        ScopedLogCapture capture;
        QStringList steps;
        recordInto<bool>(notifier, steps);
        EXPECT_NO_THROW(runTask(notifier.toggle()));
        EXPECT_EQ(steps, QStringList({"data:false", "data:true"}));
        EXPECT_TRUE(store->navCollapsed);
        const QList<LogRecord> records = capture.recordsOf(logger);
        ASSERT_EQ(records.size(), 2);
        EXPECT_EQ(records[1].level, LogLevel::warning);
        EXPECT_EQ(records[1].message, QStringLiteral("nav sidebar toggle persist failed"));
        EXPECT_EQ(records[1].errorText(), QStringLiteral("StoreDown: disk full"));
    }
}

TEST(NavSidebarCollapsedNotifier, AFailedLoadShowsTheRailExpanded)
{
    auto store = std::make_shared<FakePreferences>();
    store->failReads = true;
    // Stored as true, so that the false expected below can only be the fallback for a failed read.
    store->navCollapsed = true;
    NavSidebarCollapsedNotifier notifier(store, store->database);
    ScopedLogCapture capture;
    notifier.load();
    EXPECT_EQ(notifier.status(), PreferenceNotifierBase::Status::data);
    EXPECT_EQ(notifier.value(), std::optional<bool>(false));
    const QList<LogRecord> records = capture.recordsOf(QStringLiteral("tallyra.app.nav_sidebar"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].message, QStringLiteral("failed to load nav sidebar collapsed pref"));
}
