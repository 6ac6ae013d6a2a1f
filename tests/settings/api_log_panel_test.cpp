/*
 * Drives the API log panel as a user would, over a real repository and test database, and checks
 * what it shows. A test writes calls through the repository, opens the panel and waits on the
 * event loop until the list reaches the expected size, because the panel follows the table
 * asynchronously. Filters, day presets, clearing the log and theme changes are then worked through
 * the panel's own widgets. Where the stored rows matter, they are counted with SQL as well, so
 * that a stale list cannot pass for a correct one.
 */
#include "settings_pages_support.h"
#include "design_system/design_test_support.h"
#include "settings_test_db.h"

#include "design_system/components/glyphs.h"
#include "settings/api_log/sqlite_api_log_repository.h"
#include "settings/application/api_log_service.h"
#include "settings/presentation/api_log_panel.h"
#include "shared/domain/local_day_range.h"
#include "shared/presentation/date_preset_bar.h"
#include "shared/scoped_time_zone.h"
#include "support/snack_bar_reading.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace tallyra::test {
namespace {

// Builds a GET call at 09:minute UTC on 1 March 2026. Tests give each call its own minute so that
// the newest-first order is settled; a test that cares about the time overwrites the timestamp.
ApiLogEntry call(int minute, std::optional<int> status, QString url, QString source = QStringLiteral("meta-cloud-api"))
{
    ApiLogEntry entry;
    entry.timestamp = QDateTime(QDate(2026, 3, 1), QTime(9, minute, 0), Qt::UTC);
    entry.source = source;
    entry.method = QStringLiteral("GET");
    entry.url = url;
    entry.responseStatus = status;
    entry.durationMs = 12;
    return entry;
}

// Holds what one panel needs. Members are destroyed in reverse order, so the panel goes first,
// while the repository and database it reads from still exist; keep it declared last.
struct ApiLogHarness {
    SettingsTestDb t;
    std::shared_ptr<SqliteApiLogRepository> repo = std::make_shared<SqliteApiLogRepository>();
    std::unique_ptr<ApiLogPanel> panel;

    // Creates the panel only here, so a test can first fill the table or set the clock. It returns
    // once the state has left its starting value, which does not yet promise the rows: call
    // shows() next.
    void open()
    {
        panel = std::make_unique<ApiLogPanel>(std::make_shared<ApiLogService>(repo, t.db), t.clock);
        panel->resize(900, 700);
        panel->show();
        waitUntil([&] { return panel->shownState() >= 1; });
    }
    // Waits for the list to show `count` calls (or the empty state for 0).
    bool shows(int count)
    {
        // Both the state and the count are checked: 2 is the empty state and 3 the list. Waiting
        // for the exact count also rides out the moment when the list still shows the rows of the
        // previous filter.
        return waitUntil([&] {
            return count == 0 ? panel->shownState() == 2
                              : panel->shownState() == 3 && panel->shownEntries().size() == count;
        });
    }
    void choose(QComboBox* box, const QString& text)
    {
        // findText gives -1 for a text that is not there, which would clear the selection, so an
        // entry that is loaded later has to be waited for before it is chosen.
        const int index = box->findText(text);
        box->setCurrentIndex(index);
        // Qt emits activated only when the user picks an entry, not when code sets the index, so
        // it is emitted by hand to reach the panel's handler.
        Q_EMIT box->activated(index);
    }
};

TEST(ApiLogPanelTest, EmptyLogAndFiltersThatMatchNothingShowTheirOwnEmptyStates)
{
    ApiLogHarness h;
    h.open();
    ASSERT_TRUE(h.shows(0));
    EXPECT_EQ(h.panel->emptyTitle()->text(), QStringLiteral("Todavía no hay llamadas registradas."));
    // isVisibleTo asks whether the button would show if the panel did, so the answer does not
    // depend on the state of the window itself.
    EXPECT_FALSE(h.panel->emptyClearButton()->isVisibleTo(h.panel.get()));
    EXPECT_FALSE(h.panel->clearFiltersButton()->isVisibleTo(h.panel.get()));

    // Written while the panel is open and with no reload asked for: the list has to pick the row
    // up by itself.
    runTask(h.repo->log(h.t.db, call(1, 200, QStringLiteral("https://graph.example/templates"))));
    ASSERT_TRUE(h.shows(1));

    // The URL text waits for a pause in typing; only the last text counts.
    h.panel->urlField()->setText(QStringLiteral("x"));
    h.panel->urlField()->setText(QStringLiteral("nada"));
    EXPECT_TRUE(h.panel->urlDebounce()->isActive());
    EXPECT_EQ(h.panel->urlDebounce()->interval(), 250);
    // The timer is still running, so neither x nor nada has reached the filter yet.
    EXPECT_FALSE(h.panel->filter().textQuery());
    // After the real interval has been checked, the timer is restarted at 0 ms so that the test
    // need not sit through the 250.
    h.panel->urlDebounce()->setInterval(0);
    h.panel->urlDebounce()->start();
    ASSERT_TRUE(waitUntil([&] { return h.panel->filter().textQuery().has_value(); }));
    EXPECT_EQ(*h.panel->filter().textQuery(), QStringLiteral("nada"));
    ASSERT_TRUE(h.shows(0));
    EXPECT_EQ(h.panel->emptyTitle()->text(), QStringLiteral("Sin llamadas para estos filtros."));
    EXPECT_TRUE(h.panel->clearFiltersButton()->isVisibleTo(h.panel.get()));

    h.panel->emptyClearButton()->click();
    EXPECT_TRUE(h.panel->urlField()->text().isEmpty());
    // Clearing must also stop the timer: emptying the field is itself a text change, and a delayed
    // run would apply the text once more after the filter was reset.
    EXPECT_FALSE(h.panel->urlDebounce()->isActive());
    EXPECT_EQ(h.panel->filter(), ApiLogFilter());
    EXPECT_TRUE(h.shows(1));
}

TEST(ApiLogPanelTest, StatusAndSourceChoicesNarrowAndWidenTheList)
{
    ApiLogHarness h;
    runTask(h.repo->log(h.t.db, call(1, 201, QStringLiteral("https://a/1"))));
    runTask(h.repo->log(h.t.db, call(2, 404, QStringLiteral("https://a/2"))));
    // Each row has a status class of its own, and only this one comes from another source, so
    // either filter alone brings the list down to one row.
    runTask(h.repo->log(h.t.db, call(3, 500, QStringLiteral("https://a/3"), QStringLiteral("otra"))));
    h.open();
    ASSERT_TRUE(h.shows(3));

    h.choose(h.panel->statusBox(), QStringLiteral("4xx"));
    ASSERT_TRUE(h.shows(1));
    EXPECT_EQ(h.panel->shownEntries()[0].responseStatus, 404);
    h.choose(h.panel->statusBox(), QStringLiteral("Todos"));
    ASSERT_TRUE(h.shows(3));

    // The source names are read from the table and may arrive after the rows. The comparison is
    // with 0 because index 0 belongs to Todas and a missing text gives -1.
    ASSERT_TRUE(waitUntil([&] { return h.panel->sourceBox()->findText(QStringLiteral("otra")) > 0; }));
    EXPECT_EQ(h.panel->sourceBox()->itemText(0), QStringLiteral("Todas"));
    h.choose(h.panel->sourceBox(), QStringLiteral("otra"));
    ASSERT_TRUE(h.shows(1));
    h.choose(h.panel->sourceBox(), QStringLiteral("Todas"));
    ASSERT_TRUE(h.shows(3));
    // Todas must leave the source unset; a filter on the word itself would match no row.
    EXPECT_FALSE(h.panel->filter().source());
}

TEST(ApiLogPanelTest, ADayPresetCoversTheWholeLocalDayUpToItsLastSecond)
{
    ApiLogHarness h;
    // The clock's local day, and calls at its first and last second and just after it.
    const QDate today = h.t.clock->nowLocal().date();
    const QDateTime start = localDayStartUtc(today);
    const QDateTime end = localDayEndUtc(today);
    // With the day ending at 23:59:59.999, the four times are 00:00:00.000, 23:59:59.000,
    // 00:00:00.000 of the next day and 23:59:59.999 of the day before. The first two belong to
    // today, the others miss it by one millisecond.
    for (const QDateTime& at : {start, end.addMSecs(-999), end.addMSecs(1), start.addMSecs(-1)}) {
        ApiLogEntry entry = call(0, 200, QStringLiteral("https://a"));
        entry.timestamp = at;
        runTask(h.repo->log(h.t.db, entry));
    }
    h.open();
    // All four rows show before the preset is pressed, so the two that go missing later were
    // removed by the filter.
    ASSERT_TRUE(h.shows(4));
    ASSERT_TRUE(pressButton(h.panel->dateBar(), QStringLiteral("Hoy")));
    EXPECT_EQ(h.panel->filter().dateFrom(), std::optional<QDateTime>(start));
    EXPECT_EQ(h.panel->filter().dateTo(), std::optional<QDateTime>(end));
    ASSERT_TRUE(h.shows(2));
    // Newest first: the call in the last second stands above the one at midnight.
    EXPECT_EQ(h.panel->shownEntries()[0].timestamp, end.addMSecs(-999));
    EXPECT_EQ(h.panel->shownEntries()[1].timestamp, start);
}

// "Hoy" in Buenos Aires late in the evening and just after midnight is the studio's calendar day,
// from its 00:00 to its last millisecond, whatever the UTC date of the clock.
TEST(ApiLogPanelTest, TodayIsTheStudiosDayOnEitherSideOfMidnight)
{
    // Sets the zone for this test's scope, so the result does not depend on the machine. Buenos
    // Aires is three hours behind UTC, which makes its midnight 03:00 UTC.
    const test::ScopedTimeZone zone("America/Argentina/Buenos_Aires");
    const auto utc = [](int month, int day, int hour, int minute, int second = 0, int ms = 0) {
        return QDateTime(QDate(2026, month, day), QTime(hour, minute, second, ms), Qt::UTC);
    };
    // In the first case 01:30 UTC on 1 July is still 22:30 on 30 June, so the day runs from 30
    // June 03:00 to 1 July 02:59:59.999 UTC. Two hours later the local date has changed and both
    // ends move on by one day.
    const struct {
        const char* name;
        QDateTime now;
        QDateTime from;
        QDateTime to;
    } cases[] = {
        {"22:30 of 30 June", utc(7, 1, 1, 30), utc(6, 30, 3, 0), utc(7, 1, 2, 59, 59, 999)},
        {"00:30 of 1 July", utc(7, 1, 3, 30), utc(7, 1, 3, 0), utc(7, 2, 2, 59, 59, 999)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApiLogHarness h;
        // The clock is set before the panel opens, so the panel sees no other time than the one
        // under test.
        h.t.clock->set(c.now);
        h.open();
        ASSERT_TRUE(h.shows(0));
        ASSERT_TRUE(pressButton(h.panel->dateBar(), QStringLiteral("Hoy")));
        EXPECT_EQ(h.panel->filter().dateFrom(), std::optional<QDateTime>(c.from));
        EXPECT_EQ(h.panel->filter().dateTo(), std::optional<QDateTime>(c.to));
    }
}

TEST(ApiLogPanelTest, BadgesAndSubtitlesOfEachKindOfCall)
{
    struct Case {
        std::optional<int> status;
        std::optional<QString> error;
        QString text;
        ApiLogPanel::BadgeTone tone;
    };
    // The status decides when there is one: 2xx is a success, 302 is muted, and 404 and 500 are
    // errors. Without a status, an error text gives ERR, and with neither there is only a muted
    // dash.
    const Case cases[] = {
        {std::nullopt, QStringLiteral("timeout"), QStringLiteral("ERR"), ApiLogPanel::BadgeTone::error},
        {201, std::nullopt, QStringLiteral("201"), ApiLogPanel::BadgeTone::success},
        {302, std::nullopt, QStringLiteral("302"), ApiLogPanel::BadgeTone::muted},
        {404, std::nullopt, QStringLiteral("404"), ApiLogPanel::BadgeTone::error},
        {500, std::nullopt, QStringLiteral("500"), ApiLogPanel::BadgeTone::error},
        {std::nullopt, std::nullopt, QStringLiteral("-"), ApiLogPanel::BadgeTone::muted},
    };
    for (const Case& c : cases) {
        ApiLogEntry entry = call(0, c.status, QStringLiteral("https://a"));
        entry.error = c.error;
        EXPECT_EQ(ApiLogPanel::badgeText(entry), c.text);
        EXPECT_EQ(ApiLogPanel::badgeTone(entry), c.tone) << c.text.toStdString();
    }
    ApiLogEntry noDuration = call(5, 200, QStringLiteral("https://a"));
    // An absent duration shows as a dash before the unit, not as 0 ms. The expected time is
    // converted with toLocalTime, so the check holds in any zone.
    noDuration.durationMs.reset();
    EXPECT_EQ(ApiLogPanel::subtitle(noDuration),
              noDuration.timestamp.toLocalTime().toString(QStringLiteral("HH:mm:ss")) +
                  QStringLiteral(" · meta-cloud-api · - ms"));

    // A failed call opens to its sections, the error last.
    ApiLogHarness h;
    ApiLogEntry failed = call(0, std::nullopt, QStringLiteral("https://a"));
    // No response body is set, so the one bodySection found further down is the request's.
    failed.requestBody = QStringLiteral("{\"a\":1}");
    failed.error = QStringLiteral("timeout");
    runTask(h.repo->log(h.t.db, failed));
    h.open();
    ASSERT_TRUE(h.shows(1));
    auto* header = h.panel->rowsHost()->findChild<QPushButton*>(QStringLiteral("apiLogTileHeader"));
    ASSERT_NE(header, nullptr);
    auto* details = h.panel->rowsHost()->findChild<QWidget*>(QStringLiteral("tileDetails"));
    // findChild walks the object tree whether or not a widget is shown, so the details can be
    // found while the tile is still closed.
    EXPECT_FALSE(details->isVisible());
    header->click();
    EXPECT_TRUE(details->isVisible());
    ASSERT_NE(details->findChild<QLabel*>(QStringLiteral("errorSection")), nullptr);
    EXPECT_EQ(details->findChild<QLabel*>(QStringLiteral("errorSection"))->text(), QStringLiteral("timeout"));
    EXPECT_EQ(details->findChild<QLabel*>(QStringLiteral("bodySection"))->text(), QStringLiteral("{\"a\":1}"));
}

TEST(ApiLogPanelTest, VaciarAsksFirstAndRemovesEveryCallOnlyWhenConfirmed)
{
    ApiLogHarness h;
    runTask(h.repo->log(h.t.db, call(1, 200, QStringLiteral("https://a/1"))));
    runTask(h.repo->log(h.t.db, call(2, 200, QStringLiteral("https://a/2"))));
    h.open();
    ASSERT_TRUE(h.shows(2));

    h.panel->emptyLogButton()->click();
    QDialog* dialog = waitForDialog(h.panel.get(), QStringLiteral("clearLogDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialogTitle(dialog), QStringLiteral("Vaciar logs"));
    closeDialog(dialog, QStringLiteral("Cancelar"));
    // Counted in the table itself, since a list that had merely not refreshed yet would also still
    // show two calls.
    EXPECT_EQ(h.t.query(QStringLiteral("SELECT COUNT(*) FROM api_logs")).scalar(), db::SqlValue(qint64(2)));

    h.panel->emptyLogButton()->click();
    dialog = waitForDialog(h.panel.get(), QStringLiteral("clearLogDialog"));
    ASSERT_NE(dialog, nullptr);
    closeDialog(dialog, QStringLiteral("Vaciar"));
    ASSERT_TRUE(h.shows(0));
    EXPECT_EQ(h.t.query(QStringLiteral("SELECT COUNT(*) FROM api_logs")).scalar(), db::SqlValue(qint64(0)));
    EXPECT_EQ(h.panel->emptyTitle()->text(), QStringLiteral("Todavía no hay llamadas registradas."));
}


// A refused delete is told on the screen and the calls stay listed.
TEST(ApiLogPanelTest, AVaciarThatFailsSaysSoAndKeepsEveryCall)
{
    ApiLogHarness h;
    runTask(h.repo->log(h.t.db, call(1, 200, QStringLiteral("https://a/1"))));
    runTask(h.repo->log(h.t.db, call(2, 500, QStringLiteral("https://a/2"))));
    // The trigger runs for each row about to be deleted and aborts the statement, which undoes it
    // as a whole. It needs rows to fire, so the calls are logged first; on an empty table the
    // delete would succeed.
    h.t.exec(QStringLiteral("CREATE TRIGGER keep_api_logs BEFORE DELETE ON api_logs "
                            "BEGIN SELECT RAISE(ABORT, 'kept'); END"));
    h.open();
    ASSERT_TRUE(h.shows(2));

    h.panel->emptyLogButton()->click();
    QDialog* dialog = waitForDialog(h.panel.get(), QStringLiteral("clearLogDialog"));
    ASSERT_NE(dialog, nullptr);
    closeDialog(dialog, QStringLiteral("Vaciar"));
    QStringList shown;
    ASSERT_TRUE(waitUntil([&] {
        // Messages are gathered over the polls, and the size check that follows makes sure the
        // failure was told once.
        shown << takeSnackBars(h.panel.get());
        return !shown.isEmpty();
    }));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.at(0).startsWith(QStringLiteral("No se pudieron vaciar los logs: "))) << shown.at(0).toStdString();
    // The button has to come back after the failure so that the user can try again.
    EXPECT_TRUE(h.panel->emptyLogButton()->isEnabled());
    EXPECT_EQ(h.t.query(QStringLiteral("SELECT COUNT(*) FROM api_logs")).scalar(), db::SqlValue(qint64(2)));
    EXPECT_TRUE(h.shows(2));
}

// One combination of theme and text size; larger text is what puts the heights under strain.
struct ApiLogThemeCase {
    Brightness brightness;
    InterfaceSize size;
};

class ApiLogPanelThemed : public ::testing::TestWithParam<ApiLogThemeCase> {};

// The empty state's message shows all its lines and a drawn 48-point icon; a call's row is as
// tall as its badge, title and subtitle need, though the theme gives every button the minimum
// height of one line.
TEST_P(ApiLogPanelThemed, TheEmptyStateAndTheRowsShowTheirWholeText)
{
    // Applied before the panel is built, so its widgets take their fonts and sizes from this theme
    // from the start.
    applyTheme(GetParam().brightness, ThemePalette::warm, GetParam().size);
    ApiLogHarness h;
    h.open();
    ASSERT_TRUE(h.shows(0));
    auto* message = h.panel->findChild<QLabel*>(QStringLiteral("apiLogEmptyMessage"));
    ASSERT_NE(message, nullptr);
    ASSERT_TRUE(message->isVisible());
    // The layout settles over a few turns of the event loop, more on a busy machine.
    waitUntil([&] { return message->height() >= message->heightForWidth(message->width()); });
    // heightForWidth gives the height the wrapped text needs at the label's present width;
    // anything less would cut off the last line.
    EXPECT_GE(message->height(), message->heightForWidth(message->width()));
    EXPECT_GT(message->height(), message->fontMetrics().height()); // more than one line
    auto* icon = h.panel->findChild<QLabel*>(QStringLiteral("apiLogEmptyIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->pixmap().deviceIndependentSize().toSize(), QSize(48, 48));

    // The URL carries 300 extra letters, far more than a 900-pixel panel can show on one line, so
    // the title is tested with a text that does not fit.
    runTask(
        h.repo->log(h.t.db, call(1, 200, QStringLiteral("https://graph.example/") + QString(300, QLatin1Char('x')))));
    ASSERT_TRUE(h.shows(1));
    auto* header = h.panel->rowsHost()->findChild<QPushButton*>(QStringLiteral("apiLogTileHeader"));
    ASSERT_NE(header, nullptr);
    const char* const names[] = {"tileTitle", "tileSubtitle", "statusBadge"};
    // The result is not used: if the layout never settles, the checks below fail and name the
    // label that is too short or runs past the header.
    waitUntil([&] {
        for (const char* name : names) {
            const auto* label = header->findChild<QLabel*>(QString::fromLatin1(name));
            if (!label || label->height() < label->sizeHint().height()
                || label->geometry().bottom() > header->rect().bottom())
                return false;
        }
        return true;
    });
    for (const char* name : names) {
        auto* label = header->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr) << name;
        EXPECT_GE(label->height(), label->sizeHint().height()) << name;
        EXPECT_LE(label->geometry().bottom(), header->rect().bottom()) << name;
    }
}

std::string apiLogThemeName(const ::testing::TestParamInfo<ApiLogThemeCase>& info)
{
    // Test names must be unique and made of letters, digits or underscores, so each pair gets its
    // own word, such as LightNormal for light with the medium size.
    return std::string(info.param.brightness == Brightness::light ? "Light" : "Dark")
        + (info.param.size == InterfaceSize::large ? "Large" : "Normal");
}

INSTANTIATE_TEST_SUITE_P(Themes, ApiLogPanelThemed,
                         ::testing::Values(ApiLogThemeCase{Brightness::light, InterfaceSize::medium},
                                           ApiLogThemeCase{Brightness::light, InterfaceSize::large},
                                           ApiLogThemeCase{Brightness::dark, InterfaceSize::medium},
                                           ApiLogThemeCase{Brightness::dark, InterfaceSize::large}),
                         apiLogThemeName);

// A theme change while the log is shown colours the rows already there, an opened one included.
TEST(ApiLogPanelTest, AThemeChangeColoursTheShownRowsAndKeepsThemOpen)
{
    // Starts from light so that the later switch to dark is a real change, whatever theme an
    // earlier test left behind.
    applyTheme(Brightness::light);
    ApiLogHarness h;
    ApiLogEntry failed = call(1, 500, QStringLiteral("https://graph.example/messages"));
    failed.responseBody = QStringLiteral("{\"error\":\"upstream\"}");
    failed.error = QStringLiteral("Respuesta inesperada");
    runTask(h.repo->log(h.t.db, failed));
    h.open();
    ASSERT_TRUE(h.shows(1));
    auto* header = h.panel->rowsHost()->findChild<QPushButton*>(QStringLiteral("apiLogTileHeader"));
    ASSERT_NE(header, nullptr);
    QTest::mouseClick(header, Qt::LeftButton);
    auto* body = h.panel->rowsHost()->findChild<QLabel*>(QStringLiteral("bodySection"));
    auto* error = h.panel->rowsHost()->findChild<QLabel*>(QStringLiteral("errorSection"));
    auto* badge = header->findChild<QLabel*>(QStringLiteral("statusBadge"));
    ASSERT_TRUE(body && error && badge);
    // Heights above 16 pixels show that the opened sections have been laid out; the pixel read at
    // the end needs boxes of their real size.
    ASSERT_TRUE(waitUntil([&] { return body->isVisible() && body->height() > 16 && error->height() > 16; }));

    applyTheme(Brightness::dark);
    // Read after the switch, so the expected colours below are the dark ones.
    const Theme& dark = Theme::current();
    // Lets the events queued by the theme change run before any colour is read.
    QApplication::processEvents();
    EXPECT_TRUE(body->isVisible());
    EXPECT_EQ(badge->palette().color(QPalette::WindowText), dark.scheme().error);
    for (const auto& [box, background] :
         {std::pair<QLabel*, QColor>{body, dark.tokens().surfaceSunken}, {error, dark.tokens().dangerContainer}}) {
        // The style sheet carries the alpha with two decimals.
        const QColor fill = box->palette().color(box->backgroundRole());
        // One hundredth of alpha is 2.55 steps of 255, so rounding to two decimals can move it by
        // a little over one step; a difference of 2 is allowed for that.
        EXPECT_TRUE(near(fill, background, 1) && std::abs(fill.alpha() - background.alpha()) <= 2)
            << box->objectName().toStdString() << " " << fill.name(QColor::HexArgb).toStdString();
        EXPECT_EQ(box->palette().color(box->foregroundRole()), dark.scheme().onSurface)
            << box->objectName().toStdString();
    }
    auto* searchIcon = h.panel->findChild<QLabel*>(QStringLiteral("apiLogUrlIcon"));
    ASSERT_NE(searchIcon, nullptr);
    // The expected icon is drawn again with the same size, colour and pixel ratio; with another
    // ratio the images would differ in size and never be equal.
    EXPECT_EQ(searchIcon->pixmap().toImage(),
              glyphPixmap(Glyph::search, 18, dark.tokens().textMuted, h.panel->devicePixelRatioF()).toImage());
    // Between the border and the text the opaque box shows the dark background.
    const QColor shown = grabImage(body).pixelColor(4, body->height() / 2);
    EXPECT_TRUE(near(shown, dark.tokens().surfaceSunken)) << shown.name().toStdString();
    // The theme is shared by the whole process, so light is put back for the tests that follow.
    applyTheme(Brightness::light);
}

} // namespace
} // namespace tallyra::test
