/*
 * Drives the date widgets as a user would, by keys, clicks and dialogs, and checks the values and
 * signals that come out. Two kinds of QDateTime meet here: the widgets hold a calendar day as a
 * UTC value with that day's date, while clocks hold true instants, and dayBoundsToUtcInstants
 * turns the first kind into the second for a local zone. Tests that depend on "today" therefore
 * fix both the clock and the process's time zone before they build a widget. The harnesses keep
 * the clock, the widget and the record of its signals together.
 */
#include "design_system/components/glyphs.h"
#include "platform/clock.h"
#include "scoped_time_zone.h"
#include "shared/domain/date_functions.h"
#include "shared/domain/local_day_range.h"
#include "shared/presentation/date_field.h"
#include "shared/presentation/date_preset_bar.h"
#include "shared/presentation/month_year_picker.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace tallyra {
namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0)
{
    // Used both for true instants and for calendar days as the widgets hold them; only the context
    // tells which is meant.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), Qt::UTC);
}

constexpr const char* buenosAires = "America/Argentina/Buenos_Aires";

// A local time in Buenos Aires (UTC-3 all year), as the UTC instant a clock holds.
QDateTime buenosAiresTime(int year, int month, int day, int hour, int minute)
{
    // Local time is three hours behind UTC, so the hours are added: 23:30 on 5 March becomes 02:30
    // UTC on the 6th.
    return utc(year, month, day, hour, minute).addSecs(3 * 3600);
}

TEST(PeriodToStringTest, PadsTheMonthButNotTheYear)
{
    EXPECT_EQ(periodToString(2025, 3), s("2025-03"));
    EXPECT_EQ(periodToString(2025, 12), s("2025-12"));
    // The year is written as it is, so 987 gives a three-digit year, unlike the date texts that
    // pad it to "0987".
    EXPECT_EQ(periodToString(987, 1), s("987-01"));
}

TEST(LocalDayRangeTest, LocalDaysBecomeTheirTrueInstantsAroundMidnight)
{
    // The conversion reads the process's local zone, so the zone has to be set before the first
    // call and stay in place until the test ends.
    test::ScopedTimeZone zone(buenosAires);
    // The bar's values for the day 5 March 2025.
    const UtcInstantBounds bounds = dayBoundsToUtcInstants(utc(2025, 3, 5), utc(2025, 3, 5, 23, 59, 59));
    ASSERT_TRUE(bounds.from && bounds.to);
    // The bound's date and time are read as a local wall-clock time: 00:00 on the 5th in Buenos
    // Aires is 03:00 UTC.
    EXPECT_EQ(*bounds.from, utc(2025, 3, 5, 3, 0));
    // The whole last local second, up to its last millisecond.
    EXPECT_EQ(*bounds.to, utc(2025, 3, 6, 2, 59, 59, 999));

    const struct {
        QDateTime instant;
        bool inside;
    } events[] = {
        {utc(2025, 3, 5, 2, 59, 59, 999), false}, // 23:59:59.999 of the 4th, local
        {utc(2025, 3, 5, 3, 0), true},            // local midnight opening the 5th
        {utc(2025, 3, 6, 1, 30), true},           // 22:30 local: already the 6th in UTC
        {utc(2025, 3, 6, 2, 59, 59, 500), true},  // within the last local second
        {utc(2025, 3, 6, 3, 0), false},           // local midnight opening the 6th
    };
    for (const auto& e : events) {
        // Both ends are inclusive. That is why the upper bound stops at .999: ending at 03:00
        // exactly would let in the first instant of the 6th, and ending at 02:59:59.000 would lose
        // the event at 02:59:59.500.
        const bool inside = e.instant >= *bounds.from && e.instant <= *bounds.to;
        EXPECT_EQ(inside, e.inside) << e.instant.toString(Qt::ISODateWithMs).toStdString();
    }

    // A missing side stays open and does not disturb the other one: 23:59:59 on the 9th still
    // becomes 02:59:59.999 UTC on the 10th.
    const UtcInstantBounds open = dayBoundsToUtcInstants(std::nullopt, utc(2025, 3, 9, 23, 59, 59));
    EXPECT_FALSE(open.from);
    EXPECT_EQ(open.to, utc(2025, 3, 10, 2, 59, 59, 999));
}

// --- DateField --------------------------------------------------------------------------------

struct DateFieldHarness {
    // The order of the members matters. The field is given the clock's address, and edit and
    // changes are set up from the finished field, so clock comes first and field second.
    // Destruction runs the other way, so the clock outlives the field.
    ManualClock clock{utc(2025, 6, 1, 12, 0)};
    DateField field;
    QLineEdit* edit = field.findChild<QLineEdit*>(QStringLiteral("dateFieldEdit"));
    // Attached after the field is built, so the initial date is not among the recorded changes.
    QSignalSpy changes{&field, &DateField::dateChanged};

    explicit DateFieldHarness(std::optional<QDateTime> initial, const QDateTime& now = utc(2025, 6, 1, 12, 0))
        : clock(now), field(initial, QStringLiteral("Fecha de pago"), &clock)
    {
    }

    // Replaces the text as a user would, then leaves the field.
    void type(const QString& text)
    {
        // The old text is selected and deleted before typing, so an empty text leaves the field
        // cleared. The keys arrive one at a time and the field passes through unfinished texts
        // such as "08-04"; Return then ends the edit, which brings up the error message if there
        // is one.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    QCalendarWidget* openCalendar(QPointer<QDialog>& dialog)
    {
        // openPicker returns while the dialog is still open, so the test can pick a day and then
        // accept or reject it. The caller's QPointer becomes null by itself if the dialog is
        // deleted.
        dialog = field.openPicker();
        return dialog->findChild<QCalendarWidget*>(QStringLiteral("dateFieldCalendar"));
    }
};

TEST(DateFieldTest, StartsFromTheInitialDate)
{
    DateFieldHarness withDate(utc(2025, 3, 7));
    EXPECT_EQ(withDate.edit->text(), s("07-03-2025"));
    EXPECT_EQ(withDate.edit->placeholderText(), s("DD-MM-YYYY"));
    EXPECT_EQ(withDate.field.findChild<QLabel*>(QStringLiteral("dateFieldLabel"))->text(), s("Fecha de pago"));
    EXPECT_EQ(withDate.field.findChild<QAction*>(QStringLiteral("dateFieldPickerAction"))->toolTip(),
              s("Seleccionar fecha"));

    // Without an initial date the field has no value at all, rather than today's date.
    DateFieldHarness empty(std::nullopt);
    EXPECT_TRUE(empty.edit->text().isEmpty());
    EXPECT_FALSE(empty.field.date());
}

TEST(DateFieldTest, TypedTextsBecomeTheDateOrLeaveTheLastGoodOne)
{
    // In the rows that are not accepted the date stays at the initial 7 March 2025. An emptied
    // field is a case of its own: it keeps that date and announces nothing, yet counts as valid
    // and shows no error.
    const QString invalid = DateField::invalidDateMessage();
    const struct {
        const char* typed;
        QDateTime date;    // the value after typing
        int announcements; // dateChanged signals
        QString error;     // under the field once the user leaves it
    } cases[] = {
        {"08-04-2026", utc(2026, 4, 8), 1, {}},
        {"31-04-2025", utc(2025, 5, 1), 1, {}}, // a day April lacks carries over
        {"2025-03-08", utc(2025, 3, 7), 0, invalid},
        {"8-3-2025", utc(2025, 3, 7), 0, invalid},
        {"08-13-2025", utc(2025, 3, 7), 0, invalid},
        {"0a-03-2025", utc(2025, 3, 7), 0, invalid},
        {"", utc(2025, 3, 7), 0, {}},
    };
    for (const auto& c : cases) {
        // A fresh field for each row, so that a date accepted in one row cannot pass for the kept
        // date of the next.
        DateFieldHarness h(utc(2025, 3, 7));
        h.type(s(c.typed));
        EXPECT_EQ(h.field.date(), c.date) << c.typed;
        // The count also covers the unfinished texts on the way: typing "08-04-2026" must announce
        // one date, not one for each key.
        EXPECT_EQ(h.changes.count(), c.announcements) << c.typed;
        if (c.announcements == 1) {
            EXPECT_EQ(h.changes.first().first().toDateTime(), c.date) << c.typed;
        }
        EXPECT_EQ(h.field.errorText(), c.error) << c.typed;
        EXPECT_EQ(h.field.hasValidText(), c.error.isEmpty()) << c.typed;
    }
}

TEST(DateFieldTest, TheMessageGoesOnceTheTextReadsAsADate)
{
    DateFieldHarness h(utc(2025, 3, 7));
    // One-digit parts are refused here, although the same day written as "07-03-2025" would be
    // accepted. The same field then gets a good text, which must clear the message and set the
    // date.
    h.type(s("7-3-2025"));
    ASSERT_EQ(h.field.errorText(), DateField::invalidDateMessage());
    h.type(s("09-03-2025"));
    EXPECT_TRUE(h.field.errorText().isEmpty());
    EXPECT_EQ(h.field.date(), utc(2025, 3, 9));
}

TEST(DateFieldTest, PickerOpensOnTheCurrentDateOrOnTheLocalToday)
{
    test::ScopedTimeZone zone(buenosAires);
    QPointer<QDialog> dialog;

    DateFieldHarness withDate(utc(2025, 3, 7));
    // The day comes from the field's UTC date. Read as a local instant, midnight UTC on the 7th
    // would be 21:00 on the 6th and the calendar would open a day early.
    EXPECT_EQ(withDate.openCalendar(dialog)->selectedDate(), QDate(2025, 3, 7));

    // 23:30 on 5 March in Buenos Aires is already the 6th in UTC; the user's today is the 5th.
    DateFieldHarness empty(std::nullopt, buenosAiresTime(2025, 3, 5, 23, 30));
    QCalendarWidget* calendar = empty.openCalendar(dialog);
    EXPECT_EQ(calendar->selectedDate(), QDate(2025, 3, 5));
    EXPECT_EQ(calendar->minimumDate(), QDate(2000, 1, 1));
    EXPECT_EQ(calendar->maximumDate(), QDate(2100, 1, 1));
    EXPECT_EQ(calendar->locale(), QLocale(QLocale::Spanish, QLocale::Argentina));
}

TEST(DateFieldTest, APickedDayBecomesItsUtcMidnightAndCancelChangesNothing)
{
    DateFieldHarness h(utc(2025, 3, 7));
    QPointer<QDialog> dialog;
    // Selecting a day in the calendar is only a proposal; the field takes it over when the dialog
    // is accepted.
    h.openCalendar(dialog)->setSelectedDate(QDate(2024, 12, 31));
    dialog->reject();
    EXPECT_EQ(h.field.date(), utc(2025, 3, 7));
    EXPECT_EQ(h.changes.count(), 0);

    h.openCalendar(dialog)->setSelectedDate(QDate(2024, 12, 31));
    dialog->accept();
    // The picked day is taken as a calendar date and set to midnight UTC, without any shift for
    // the local zone.
    EXPECT_EQ(h.field.date(), utc(2024, 12, 31));
    EXPECT_EQ(h.edit->text(), s("31-12-2024"));
    ASSERT_EQ(h.changes.count(), 1); // setting the text does not announce it a second time
    EXPECT_EQ(h.changes.first().first().toDateTime(), utc(2024, 12, 31));
}

// --- DatePresetBar ----------------------------------------------------------------------------

struct BarHarness {
    // The bar receives the clock's address, so the clock has to be declared, and thus built,
    // before it.
    ManualClock clock;
    DatePresetBar bar;
    // Both signals write to one list, so a test can check that the lower bound is announced before
    // the upper one, which two separate spies would not show.
    QList<QPair<QString, QDateTime>> calls; // in order of arrival

    explicit BarHarness(const QDateTime& now, std::optional<QDateTime> lower = std::nullopt,
                        std::optional<QDateTime> upper = std::nullopt)
        : clock(now), bar(lower, upper, &clock)
    {
        // The lambdas hold this, so a harness has to stay where it was built.
        QObject::connect(&bar, &DatePresetBar::lowerBoundChosen, [this](const QDateTime& d) { calls.append({"lower", d}); });
        QObject::connect(&bar, &DatePresetBar::upperBoundChosen, [this](const QDateTime& d) { calls.append({"upper", d}); });
    }
    QPushButton* button(const char* name) { return bar.findChild<QPushButton*>(QString::fromLatin1(name)); }
    QString rangeText() { return button("customRangeButton")->text(); }
};

TEST(DatePresetBarTest, PresetsGiveTheLocalDaysOfTheirRange)
{
    test::ScopedTimeZone zone(buenosAires);
    // Every "now" is 23:30 local, when the UTC date is already the next day.
    const struct {
        const char* preset;
        QDateTime now;
        QDate first;
        QDate last;
    } cases[] = {
        {"presetToday", buenosAiresTime(2025, 3, 5, 23, 30), {2025, 3, 5}, {2025, 3, 5}},
        {"presetThisWeek", buenosAiresTime(2025, 3, 5, 23, 30), {2025, 3, 3}, {2025, 3, 5}},  // Wednesday
        {"presetThisWeek", buenosAiresTime(2025, 3, 3, 23, 30), {2025, 3, 3}, {2025, 3, 3}},  // Monday
        {"presetThisWeek", buenosAiresTime(2025, 3, 9, 23, 30), {2025, 3, 3}, {2025, 3, 9}},  // Sunday
        {"presetThisWeek", buenosAiresTime(2025, 1, 1, 23, 30), {2024, 12, 30}, {2025, 1, 1}}, // across the year
        {"presetThisMonth", buenosAiresTime(2025, 3, 20, 23, 30), {2025, 3, 1}, {2025, 3, 20}},
        {"presetThisMonth", buenosAiresTime(2025, 3, 1, 23, 30), {2025, 3, 1}, {2025, 3, 1}},
        {"presetThisMonth", buenosAiresTime(2025, 2, 28, 23, 30), {2025, 2, 1}, {2025, 2, 28}},
    };
    for (const auto& c : cases) {
        BarHarness h(c.now);
        h.button(c.preset)->click();
        const auto label = std::string(c.preset) + " at " + c.now.toString(Qt::ISODate).toStdString();
        // Stops the test here if a signal is missing, since the lines below index the list.
        ASSERT_EQ(h.calls.size(), 2) << label;
        // The bounds carry the local date but are marked UTC. At 23:30 on 5 March the clock
        // already holds the 6th in UTC, yet "today" has to run from 00:00 to 23:59:59 on the 5th.
        EXPECT_EQ(h.calls[0], qMakePair(QStringLiteral("lower"), QDateTime(c.first, QTime(0, 0), Qt::UTC))) << label;
        EXPECT_EQ(h.calls[1], qMakePair(QStringLiteral("upper"), QDateTime(c.last, QTime(23, 59, 59), Qt::UTC)))
            << label;
        // The bar keeps the same bounds it announces, so its state and its signals agree.
        EXPECT_EQ(h.bar.lowerBound(), h.calls[0].second) << label;
        EXPECT_EQ(h.bar.upperBound(), h.calls[1].second) << label;
    }
}

TEST(DatePresetBarTest, ChipsAndRangeButtonTexts)
{
    test::ScopedTimeZone zone(buenosAires);
    BarHarness h(buenosAiresTime(2025, 3, 5, 12, 0));
    EXPECT_EQ(h.button("presetToday")->text(), s("Hoy"));
    EXPECT_EQ(h.button("presetThisWeek")->text(), s("Esta semana"));
    EXPECT_EQ(h.button("presetThisMonth")->text(), s("Este mes"));
    EXPECT_FALSE(h.button("presetToday")->isCheckable());

    const struct {
        std::optional<QDateTime> lower;
        std::optional<QDateTime> upper;
        const char* text;
    } cases[] = {
        {std::nullopt, std::nullopt, "Rango personalizado"},
        {utc(2025, 3, 1), std::nullopt, "01/03/2025 → …"},
        {std::nullopt, utc(2025, 3, 9, 23, 59, 59), "… → 09/03/2025"},
        {utc(2025, 3, 1), utc(2025, 3, 9, 23, 59, 59), "01/03/2025 → 09/03/2025"},
    };
    // The text shows the bounds' UTC dates. Taken as local instants in this zone, midnight UTC on
    // 1 March would read 28/02/2025.
    for (const auto& c : cases) {
        h.bar.setBounds(c.lower, c.upper);
        EXPECT_EQ(h.rangeText(), s(c.text));
    }
    // Clears the range of the last row, so the text checked below can only come from the click.
    h.bar.setBounds(std::nullopt, std::nullopt);
    h.button("presetToday")->click();
    EXPECT_EQ(h.rangeText(), s("05/03/2025 → 05/03/2025"));
}

TEST(DatePresetBarTest, RangePickerLimitsAndChoice)
{
    test::ScopedTimeZone zone(buenosAires);
    BarHarness h(buenosAiresTime(2025, 3, 5, 23, 30));
    h.button("customRangeButton")->click();
    QPointer<QDialog> dialog = h.bar.findChild<QDialog*>(QStringLiteral("dateRangePicker"));
    // The pickers below are looked up through this pointer, so a missing dialog has to end the
    // test first.
    ASSERT_TRUE(dialog);
    auto* from = dialog->findChild<QCalendarWidget*>(QStringLiteral("rangeFromCalendar"));
    auto* to = dialog->findChild<QCalendarWidget*>(QStringLiteral("rangeToCalendar"));
    EXPECT_EQ(from->minimumDate(), QDate(2020, 1, 1));
    // The extra day is added in local time. The clock holds 02:30 UTC on the 6th, so counting in
    // UTC would allow the 7th.
    EXPECT_EQ(to->maximumDate(), QDate(2025, 3, 6)); // now plus a day, local
    EXPECT_EQ(from->selectedDate(), QDate(2025, 3, 5));

    // Days picked in either order give the same range.
    from->setSelectedDate(QDate(2025, 2, 20));
    to->setSelectedDate(QDate(2025, 2, 10));
    dialog->accept();
    ASSERT_EQ(h.calls.size(), 2);
    // The two days are put in order before the times of day are attached: the earlier gets 00:00
    // and the later 23:59:59, whichever calendar it was picked in.
    EXPECT_EQ(h.calls[0], qMakePair(QStringLiteral("lower"), utc(2025, 2, 10)));
    EXPECT_EQ(h.calls[1], qMakePair(QStringLiteral("upper"), utc(2025, 2, 20, 23, 59, 59)));

    // The current range opens selected; cancelling announces nothing.
    dialog = h.bar.openRangePicker();
    EXPECT_EQ(dialog->findChild<QCalendarWidget*>(QStringLiteral("rangeFromCalendar"))->selectedDate(), QDate(2025, 2, 10));
    EXPECT_EQ(dialog->findChild<QCalendarWidget*>(QStringLiteral("rangeToCalendar"))->selectedDate(), QDate(2025, 2, 20));
    dialog->reject();
    // Still the two calls from the accepted range above.
    EXPECT_EQ(h.calls.size(), 2);
}

// The calendar icons are the design system's glyph in the colour of the widget's palette, drawn
// with the device pixels of a dense screen, and follow a new palette.
TEST(DateInputIconsTest, TheCalendarIsTheGlyphAtThePixelRatioInThePaletteColour)
{
    DateFieldHarness date(std::nullopt);
    BarHarness bar(utc(2025, 6, 1, 12, 0));
    const auto* picker = date.field.findChild<QAction*>(QStringLiteral("dateFieldPickerAction"));
    QPushButton* range = bar.button("customRangeButton");
    struct Case {
        const char* name;
        QWidget* widget;
        QPalette::ColorRole role;
        // A function rather than a stored icon, because the widget may replace its icon when the
        // palette changes and the test has to read the current one.
        std::function<QIcon()> icon;
    };
    // The roles differ: the field draws its icon in the text colour, the bar in the button text
    // colour. The palette is set on the bar itself and reaches the button as its child.
    const Case cases[] = {
        {"date field", &date.field, QPalette::Text, [picker] { return picker->icon(); }},
        {"range button", &bar.bar, QPalette::ButtonText, [range] { return range->icon(); }},
    };
    constexpr int side = 16;
    // QImage equality also takes the pixel format into account, so both sides are converted to one
    // format before they are compared.
    const auto image = [](const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first pass keeps the widget's own colour and checks the icon as it starts out; the
        // second sets a new colour and checks that the icon follows.
        for (const QColor colour : {c.widget->palette().color(c.role), QColor(0xb0, 0x00, 0x20)}) {
            QPalette palette = c.widget->palette();
            palette.setColor(c.role, colour);
            c.widget->setPalette(palette);
            const QPixmap drawn = c.icon().pixmap(QSize(side, side), 2.0);
            // QPixmap::size counts device pixels: 16 logical pixels at ratio 2 make 32. An icon
            // merely scaled up from 16 pixels would fail the comparison with the glyph below.
            EXPECT_EQ(drawn.size(), QSize(2 * side, 2 * side));
            EXPECT_EQ(drawn.devicePixelRatio(), 2.0);
            const QPixmap glyph = glyphPixmap(Glyph::calendarToday, side, colour, 2.0);
            // Two null images compare equal, so a glyph that could not be drawn must not reach the
            // comparison.
            ASSERT_FALSE(glyph.isNull());
            EXPECT_EQ(image(drawn), image(glyph));
        }
    }
}

// --- MonthYearPicker --------------------------------------------------------------------------

TEST(MonthYearPickerTest, ShowsSevenYearsAndClampsTheGivenValue)
{
    // The years on offer follow the clock: five before the current one and one after it, so 2025
    // gives 2020 to 2026.
    ManualClock clock(utc(2025, 6, 15, 12, 0));
    // Values outside the lists move to the nearest end: year 2000 shows 2020 and 2031 shows 2026,
    // month 0 shows Enero and 13 shows Diciembre.
    const struct {
        int year;
        int month;
        int shownYear;
        const char* shownMonth;
    } cases[] = {
        {2025, 3, 2025, "Marzo"}, {2000, 0, 2020, "Enero"}, {2031, 13, 2026, "Diciembre"}, {2020, 9, 2020, "Septiembre"},
    };
    for (const auto& c : cases) {
        MonthYearPicker picker(c.year, c.month, QStringLiteral("Mes"), QStringLiteral("Año"), &clock);
        auto* years = picker.findChild<QComboBox*>(QStringLiteral("yearCombo"));
        auto* months = picker.findChild<QComboBox*>(QStringLiteral("monthCombo"));
        EXPECT_EQ(years->currentText(), QString::number(c.shownYear)) << c.year;
        EXPECT_EQ(months->currentText(), s(c.shownMonth)) << c.month;
        // The getter gives the year after clamping, not the one passed in.
        EXPECT_EQ(picker.shownYear(), c.shownYear);
    }

    MonthYearPicker picker(2025, 1, s("Mes del período"), s("Año del período"), &clock);
    auto* years = picker.findChild<QComboBox*>(QStringLiteral("yearCombo"));
    auto* months = picker.findChild<QComboBox*>(QStringLiteral("monthCombo"));
    QStringList yearItems, monthItems;
    for (int i = 0; i < years->count(); ++i)
        yearItems << years->itemText(i);
    for (int i = 0; i < months->count(); ++i)
        monthItems << months->itemText(i);
    EXPECT_EQ(yearItems, QStringList({"2020", "2021", "2022", "2023", "2024", "2025", "2026"}));
    EXPECT_EQ(monthItems, QStringList({"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto",
                                       "Septiembre", "Octubre", "Noviembre", "Diciembre"}));
    EXPECT_EQ(picker.findChild<QLabel*>(QStringLiteral("monthLabel"))->text(), s("Mes del período"));
    EXPECT_EQ(picker.findChild<QLabel*>(QStringLiteral("yearLabel"))->text(), s("Año del período"));
}

TEST(MonthYearPickerTest, AChoiceAnnouncesItWithTheOtherPartAsShown)
{
    ManualClock clock(utc(2025, 6, 15, 12, 0));
    MonthYearPicker picker(2024, 11, QStringLiteral("Mes"), QStringLiteral("Año"), &clock);
    QSignalSpy changes(&picker, &MonthYearPicker::changed);
    auto* years = picker.findChild<QComboBox*>(QStringLiteral("yearCombo"));
    auto* months = picker.findChild<QComboBox*>(QStringLiteral("monthCombo"));

    // Down moves from November to December. The years are listed in ascending order, so Up goes
    // from 2024 back to 2023.
    QTest::keyClick(months, Qt::Key_Down);
    QTest::keyClick(years, Qt::Key_Up);
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes[0], QVariantList({2024, 12}));
    // The month is the 12 chosen a moment before, not the 11 given at the start: the picker
    // remembers its own choices without the host calling setValue.
    EXPECT_EQ(changes[1], QVariantList({2023, 12}));

    picker.setValue(2025, 2); // the host's own value is not a choice
    // The count stays at two although both the year and the month changed, so a host can call
    // setValue from its handler for changed without setting off another signal.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(months->currentText(), s("Febrero"));
}

} // namespace
} // namespace tallyra
