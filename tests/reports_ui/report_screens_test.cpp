/*
 * Checks the reporting screens by driving real Qt widgets: export buttons, preview table, empty
 * state, period picker, filter bar, and the reports and catalog pages. Tests click or toggle child
 * widgets, many of them found by object name, then compare what comes back: emitted ranges and
 * filters, visible text, or the routes the fixture recorded. Period tests pin today with a manual
 * clock, so expected months are constants. Where data loads asynchronously, a test must let the
 * event loop run until a chip or flag shows the load is done before it asserts.
 */
#include "reports_ui_fixture.h"

#include "reports/presentation/pages/reports_pages.h"
#include "reports/presentation/widgets/report_filter_bar.h"
#include "reports/presentation/widgets/report_preview.h"
#include "settings/application/feature_switch_notifier.h"
#include "support/run_task.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::ReportsUiFixture;

namespace {

// Noon UTC keeps the calendar date unchanged in zones up to eleven hours either side, so a picker
// that converts to local time still sees the same month.
std::shared_ptr<ManualClock> clockAt(const QDate& day)
{
    return std::make_shared<ManualClock>(QDateTime(day, QTime(12, 0), QTimeZone::utc()));
}

// Texts keep the box's order, so front() and back() of the result are the first and last entries
// offered.
QStringList comboTexts(QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

TEST(ReportExportButtons, onlyTheGivenActionsAreEnabledAndAnExportHidesTheRow)
{
    ReportExportButtons none;
    EXPECT_FALSE(none.pdfButton()->isEnabled());
    EXPECT_FALSE(none.csvButton()->isEnabled());
    EXPECT_FALSE(none.xlsxButton()->isEnabled());
    EXPECT_EQ(none.xlsxButton()->text(), QStringLiteral("xlsx"));

    int csv = 0;
    ReportExportButtons some;
    // The callbacks go in as PDF, CSV, xlsx. A null one leaves its button disabled, so here just
    // the middle button comes alive.
    some.setActions(nullptr, [&csv] { ++csv; }, nullptr);
    EXPECT_FALSE(some.pdfButton()->isEnabled());
    EXPECT_TRUE(some.csvButton()->isEnabled());
    some.csvButton()->click();
    EXPECT_EQ(csv, 1);
    some.setExporting(true);
    // click() still fires on a hidden button as long as it is enabled, so hiding the row would not
    // be enough to keep the count at 1.
    some.csvButton()->click();
    EXPECT_EQ(csv, 1) << "a second export must not start while one runs";
}

TEST(ReportPreviewTable, numbersAlignRightAndAWideTableScrollsWithItsHeadings)
{
    QList<ReportTableColumn> columns;
    QStringList row;
    for (int c = 0; c < 14; ++c) {
        // Odd columns are flagged numeric, so column 1 must align right and column 0 must not.
        columns << ReportTableColumn{QStringLiteral("Columna larga %1").arg(c), c % 2 == 1};
        row << QStringLiteral("Valor de la celda %1").arg(c);
    }
    ReportPreviewTable table(columns, {row, row});
    // Fourteen columns squeezed into 500 pixels would get about 35 each, too little for these
    // texts. They must keep their width and overflow instead, which a scroll bar maximum above 0
    // shows.
    table.resize(500, 300);
    table.show();
    QTableView* view = table.view();
    EXPECT_EQ(view->model()->rowCount(), 2);
    // The role may also carry vertical flags, so the value is masked down to the right-align bit
    // before comparing.
    EXPECT_EQ(view->model()->data(view->model()->index(0, 1), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight,
              Qt::AlignRight);
    EXPECT_EQ(view->model()->data(view->model()->index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight,
              Qt::Alignment());
    EXPECT_GT(view->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(view->selectionMode(), QAbstractItemView::NoSelection);
}

TEST(ReportEmptyState, withoutAMessageShowsTheTitleOnly)
{
    std::unique_ptr<QWidget> state(reportEmptyState(QIcon(), QStringLiteral("Sin datos")));
    EXPECT_EQ(state->findChild<QLabel*>(QStringLiteral("emptyStateTitle"))->text(), QStringLiteral("Sin datos"));
    QLabel* message = state->findChild<QLabel*>(QStringLiteral("emptyStateMessage"));
    // The widget is never shown, so isVisible() would be false for every child and prove nothing.
    // isHidden() is true for a child here only if it was hidden explicitly; leaving the label out
    // is accepted too.
    EXPECT_TRUE(message == nullptr || message->isHidden());
}

TEST(ReportPeriodPicker, theStartingRangePicksThePreset)
{
    using Preset = ReportPeriodPicker::Preset;
    const ReportMonth march(2025, 3);
    struct Case {
        MonthRange range;
        Preset preset;
    };
    // Today is 20 March 2025. March alone is this month and February alone is last month. February
    // to March matches no preset because it spans two months, and January alone because it is
    // neither of the two preset months.
    const QList<Case> cases = {
        {MonthRange::single(march), Preset::thisMes},
        {MonthRange::single(march.previous()), Preset::lastMes},
        {MonthRange(march.previous(), march), Preset::custom},
        {MonthRange::single(ReportMonth(2025, 1)), Preset::custom},
    };
    for (const Case& c : cases) {
        ReportPeriodPicker picker(nullptr, c.range, clockAt(QDate(2025, 3, 20)));
        // isVisible() needs a shown parent, so without this the month lists would look hidden in
        // the custom cases as well.
        picker.show();
        EXPECT_EQ(picker.preset(), c.preset) << c.range.toString().toStdString();
        EXPECT_EQ(picker.desde()->isVisible(), c.preset == Preset::custom);
        if (c.preset == Preset::custom) {
            EXPECT_EQ(picker.desde()->currentText(), c.range.from().code());
            EXPECT_EQ(picker.hasta()->currentText(), c.range.to().code());
        }
    }
}

TEST(ReportPeriodPicker, customEmitsNothingAndTheMonthListsFollowTheRange)
{
    QList<MonthRange> emitted;
    const auto record = [&emitted](MonthRange range) { emitted << range; };
    ReportPeriodPicker picker(record, MonthRange::single(ReportMonth(2025, 3)), clockAt(QDate(2025, 3, 20)));
    picker.show();
    picker.findChild<QPushButton*>(QStringLiteral("presetCustom"))->click();
    // Switching to custom only reveals the lists. The range is still March 2025, so there is
    // nothing new to report.
    EXPECT_TRUE(emitted.isEmpty());
    ASSERT_TRUE(picker.desde()->isVisible());
    const QStringList offered = comboTexts(picker.desde());
    // The lists reach back 24 months and include the current one: 2023-03 to 2025-03 makes 25
    // entries.
    ASSERT_EQ(offered.size(), 25);
    EXPECT_EQ(offered.front(), QStringLiteral("2023-03"));
    EXPECT_EQ(offered.back(), QStringLiteral("2025-03"));

    struct Step {
        const char* list;
        QString month;
        MonthRange expected;
    };
    // The steps build on each other, so their order matters. From March alone, the start moves to
    // 2024-11, then the end to 2025-01. Moving the start to 2025-02 would put it past that end, so
    // the end is pulled along and the range becomes February alone.
    const QList<Step> steps = {
        {"desdeMonth", QStringLiteral("2024-11"), MonthRange(ReportMonth(2024, 11), ReportMonth(2025, 3))},
        {"hastaMonth", QStringLiteral("2025-01"), MonthRange(ReportMonth(2024, 11), ReportMonth(2025, 1))},
        {"desdeMonth", QStringLiteral("2025-02"), MonthRange::single(ReportMonth(2025, 2))},
    };
    for (const Step& step : steps) {
        auto* box = picker.findChild<QComboBox*>(QString::fromLatin1(step.list));
        const int index = box->findText(step.month);
        ASSERT_GE(index, 0) << step.list << " " << step.month.toStdString();
        box->setCurrentIndex(index);
        // setCurrentIndex() does not raise activated(), which Qt keeps for user choices, so the
        // signal is emitted by hand to imitate one.
        Q_EMIT box->activated(index);
        ASSERT_FALSE(emitted.isEmpty());
        EXPECT_EQ(emitted.back(), step.expected);
    }
    EXPECT_EQ(comboTexts(picker.hasta()).front(), QStringLiteral("2025-02"))
        << "Hasta must not offer months before the range's start";
}

TEST(ReportPeriodPicker, lastMonthInJanuaryIsDecemberOfTheYearBefore)
{
    QList<MonthRange> emitted;
    ReportPeriodPicker picker([&emitted](MonthRange range) { emitted << range; },
                              MonthRange::single(ReportMonth(2025, 1)), clockAt(QDate(2025, 1, 10)));
    picker.findChild<QPushButton*>(QStringLiteral("presetLastMes"))->click();
    ASSERT_EQ(emitted.size(), 1);
    // January 2025 minus one month has to cross the year and give 2024-12, not a month 0 of 2025.
    EXPECT_EQ(emitted.front(), MonthRange::single(ReportMonth(2024, 12)));
    const QList<ReportMonth> months = picker.availableMonths();
    EXPECT_EQ(months.front(), ReportMonth(2023, 1));
    EXPECT_TRUE(std::is_sorted(months.begin(), months.end()));
}

// The bar's callback captures this and writes to emitted, so a setup must stay where it is once
// built. Members are destroyed in reverse order, which removes the bar while the list and the
// fixture it draws on still exist.
struct FilterBarSetup {
    ReportsUiFixture fixture;
    QList<ReportFilters> emitted;
    std::unique_ptr<ReportFilterBar> bar;

    void build(bool debtorChips)
    {
        ReportScreensDeps deps = fixture.deps();
        bar = std::make_unique<ReportFilterBar>([this](ReportFilters filters) { emitted << filters; },
                                                defaultFilters(QDate(2025, 3, 31)), debtorChips,
                                                ReportFilterLists{deps.allClients, deps.categorias, nullptr, deps.clock});
        bar->show();
    }
};

TEST(ReportFilterBar, theClientChipCountsTheSelectionAndClearsIt)
{
    FilterBarSetup setup;
    const qint64 a = setup.fixture.addClient(QStringLiteral("Agropecuaria del Sur SA"));
    const qint64 b = setup.fixture.addClient(QStringLiteral("Bodega Los Andes SRL"));
    const qint64 c = setup.fixture.addClient(QStringLiteral("Consultora Norte"));
    // Clients are added before the bar is built, so they are already in the register when it loads
    // its lists.
    setup.build(false);
    ReportMultiChip* chip = setup.bar->clientChip();
    // The chip appears once the clients have loaded. The wait spins the event loop and returns as
    // soon as the condition holds; 30 seconds is just the upper limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chip->isVisible(); }, 30000));
    EXPECT_EQ(chip->chip()->text(), QStringLiteral("Todos los clientes"));
    // One entry per client; there is no extra entry for choosing all.
    EXPECT_EQ(chip->chip()->menu()->actions().size(), 3);
    chip->toggle(a);
    EXPECT_EQ(chip->chip()->text(), QStringLiteral("1 cliente"));
    chip->toggle(b);
    chip->toggle(c);
    EXPECT_EQ(chip->chip()->text(), QStringLiteral("3 clientes"));
    EXPECT_EQ(setup.emitted.back().clientIds, (std::set<qint64>{a, b, c}));
    setup.bar->findChild<QToolButton*>(QStringLiteral("clientChipClear"))->click();
    EXPECT_EQ(chip->chip()->text(), QStringLiteral("Todos los clientes"));
    // An empty id set means no restriction, matching the label for all clients.
    EXPECT_TRUE(setup.emitted.back().clientIds.empty());
}

TEST(ReportFilterBar, anEmptyRegisterHidesTheClientChip)
{
    FilterBarSetup setup;
    setup.build(false);
    // The categorías are read after the clients: once their chip shows, the register was read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return setup.bar->categoriaChip()->isVisible(); }, 30000));
    EXPECT_FALSE(setup.bar->clientChip()->isVisible());
    EXPECT_EQ(setup.bar->categoriaChip()->chip()->text(), QStringLiteral("Todas las categorías"));
}

TEST(ReportFilterBar, debtorAndCreditorChipsExcludeEachOtherAndTheKindSegmentToggles)
{
    FilterBarSetup setup;
    setup.build(true);
    setup.bar->findChild<QPushButton*>(QStringLiteral("soloDeudores"))->click();
    ASSERT_FALSE(setup.emitted.isEmpty());
    EXPECT_TRUE(setup.emitted.back().debtorsOnly);
    setup.bar->findChild<QPushButton*>(QStringLiteral("soloAcreedores"))->click();
    // One click on the creditor chip both clears the debtor flag and sets its own, and the last
    // emitted filters must already show both changes.
    EXPECT_FALSE(setup.emitted.back().debtorsOnly);
    EXPECT_TRUE(setup.emitted.back().creditorsOnly);
    EXPECT_FALSE(setup.bar->findChild<QPushButton*>(QStringLiteral("soloDeudores"))->isChecked());

    auto* recurrente = setup.bar->findChild<QPushButton*>(QStringLiteral("tipoRecurrente"));
    recurrente->click();
    EXPECT_EQ(setup.emitted.back().tipos, (std::set<ClientTipo>{ClientTipo::recurring}));
    setup.bar->findChild<QPushButton*>(QStringLiteral("tipoUnico"))->click();
    // Choosing the other kind replaces the first instead of adding to it. Clicking the chosen kind
    // again empties the set, which leaves neither segment checked.
    EXPECT_EQ(setup.emitted.back().tipos, (std::set<ClientTipo>{ClientTipo::oneTime}));
    setup.bar->findChild<QPushButton*>(QStringLiteral("tipoUnico"))->click();
    EXPECT_TRUE(setup.emitted.back().tipos.empty());
    EXPECT_FALSE(recurrente->isChecked());
}

TEST(ReportsPage, registersTheBaseTemplatesOncePerRunEvenWhenTheOfferFails)
{
    for (const bool fail : {false, true}) {
        // A fresh fixture each round starts the registration count from zero, so 1 is the exact
        // total for both pages of that round.
        ReportsUiFixture fixture;
        fixture.gate().failRegistration = fail;
        // Both pages are built from the same deps and so share one templateRegistration, which
        // remembers the attempt after the first page is gone.
        ReportScreensDeps deps = fixture.deps();
        {
            ReportsPage first(deps);
            // Waits for an attempt, not a success, so the failing round gets past this point too.
            ASSERT_TRUE(QTest::qWaitFor([&] { return deps.templateRegistration->attempted(); }, 30000));
        }
        // A registration starts with the page, before its constructor returns.
        ReportsPage second(deps);
        QCoreApplication::processEvents();
        // The count stays 1 in the failing round as well: a failed offer is not repeated by the
        // next page.
        EXPECT_EQ(fixture.gate().registrations, 1);
        if (!fail) {
            ASSERT_EQ(fixture.gate().offered.size(), 6);
            EXPECT_EQ(fixture.gate().offered.front().canonical, CanonicalTemplate::extractoCuenta);
            EXPECT_EQ(fixture.gate().offered.back().buttons.size(), 2);
        }
    }
}

TEST(ReportsPage, cardsStandSideBySideFrom900PixelsAndLeadToTheirReports)
{
    ReportsUiFixture fixture;
    ReportsPage page(fixture.deps());
    // 899 and 900 sit on either side of the breakpoint, so an off-by-one in the width comparison
    // would show up here.
    page.resize(899, 700);
    page.show();
    EXPECT_FALSE(page.cardsSideBySide());
    page.resize(900, 700);
    // Lets posted layout work run before the arrangement is read again.
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.cardsSideBySide());
    const QList<ReportCard*> cards = page.findChildren<ReportCard*>(QStringLiteral("reportCard"));
    ASSERT_EQ(cards.size(), 3);
    QTest::mouseClick(cards[0], Qt::LeftButton);
    page.findChild<QPushButton*>(QStringLiteral("moreReports"))->click();
    EXPECT_EQ(fixture.navigations(),
              (QStringList{QStringLiteral("/reports/client-statement"), QStringLiteral("/reports/catalog")}));
}

// With groups on, card J is added at the front, taking the count from 9 to 10. The last card stays
// the projection report in all three cases, so the final click expects the same route.
TEST(ReportsCatalogPage, theGroupReportLeadsOnlyWhileGroupsAreOn)
{
    struct Case {
        std::optional<bool> stored; // none: the switch is still loading
        QString firstLetter;
        int cards;
    };
    for (const Case& c : QList<Case>{{std::nullopt, QStringLiteral("A"), 9},
                                     {false, QStringLiteral("A"), 9},
                                     {true, QStringLiteral("J"), 10}}) {
        ReportsUiFixture fixture;
        const bool stored = c.stored.value_or(false);
        // Declared before the page because deps passes its address on; reverse destruction then
        // removes the page first.
        FeatureSwitchNotifier groups([stored]() -> QCoro::Task<bool> { co_return stored; },
                                     [](bool) -> QCoro::Task<void> { co_return; }, false);
        // Without build() the switch never leaves its loading state, and the catalog must then
        // look the same as with groups off.
        if (c.stored)
            tallyra::test::runTask(groups.build());
        ReportScreensDeps deps = fixture.deps();
        deps.groupsSwitch = &groups;
        ReportsCatalogPage page(deps);
        const QList<ReportCard*> cards = page.cards();
        ASSERT_EQ(cards.size(), c.cards);
        EXPECT_EQ(cards.front()->property("letter").toString(), c.firstLetter);
        QTest::mouseClick(cards.back(), Qt::LeftButton);
        EXPECT_EQ(fixture.navigations().back(), QStringLiteral("/reports/projection?from=catalog"));
    }
}

} // namespace
