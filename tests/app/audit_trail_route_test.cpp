// "Historial de cambios" as the window opens it: its days are the studio's calendar days, late in
// the evening in Argentina (already tomorrow in UTC) and just after midnight in Tokyo (still
// yesterday in UTC) alike.
#include "routed_window.h"
#include "audit/application/audit_service.h"
#include "audit/audit_module.h"
#include "platform/clock.h"
#include "reports/presentation/pages/audit_trail_page.h"
#include "reports/presentation/widgets/report_preview.h"
#include "shared/scoped_time_zone.h"
#include "support/run_task.h"
#include "support/shown_dialog.h"
#include "support/wait_until.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace tallyra;
using test::waitUntil;

namespace audit_trail_route {

QDateTime localInstant(QDate day, QTime time)
{
    return QDateTime(day, time, Qt::LocalTime).toUTC();
}

void recordChange(Providers& providers, const QString& description, const QDateTime& when)
{
    RecordEventRequest request = RecordEventRequest::change(ChangeEventEntityType::client, 7, ChangeEventType::updated,
                                                            std::nullopt, std::nullopt, description);
    request.timestamp = when;
    test::runTask(providers.audit().service()->recordEvent(request));
}

// The page the window shows once its load has ended.
AuditTrailPage* settledPage(test::RoutedWindow& routed)
{
    AuditTrailPage* page = nullptr;
    static_cast<void>(waitUntil([&] {
        page = routed.window.findChild<AuditTrailPage*>();
        return page && page->isVisible() && page->loadState() != ReportScreen::LoadState::loading;
    }));
    return page;
}

// Picks a day through the chip's calendar, as the user does.
void pickDay(test::RoutedWindow& routed, AuditTrailPage& page, const char* chip, QDate day)
{
    QTest::mouseClick(page.findChild<QPushButton*>(QString::fromLatin1(chip)), Qt::LeftButton);
    QDialog* dialog = test::waitForDialog(&routed.window, QStringLiteral("asOfDialog"));
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QCalendarWidget*>(QStringLiteral("asOfCalendar"))->setSelectedDate(day);
    for (QPushButton* button : dialog->findChild<QDialogButtonBox*>()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Aceptar"))
            QTest::mouseClick(button, Qt::LeftButton);
}

// The descriptions the table lists, newest first, with their shown time; "empty" for the empty
// state's sentence.
QStringList shownRows(AuditTrailPage& page)
{
    auto* table = page.findChild<ReportPreviewTable*>(QStringLiteral("auditEventTable"));
    if (!table || !table->isVisible()) {
        for (QLabel* label : page.findChildren<QLabel*>())
            if (label->isVisible() && label->text() == QStringLiteral("Sin cambios registrados en el período."))
                return {QStringLiteral("empty")};
        return {QStringLiteral("<nothing shown>")};
    }
    QStringList rows;
    QAbstractItemModel* model = table->view()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->index(row, 0).data().toString() + QLatin1Char(' ') + model->index(row, 3).data().toString();
    return rows;
}

// Whether the page comes to show these rows (a load's content shows on a later turn of the
// event loop); what it shows otherwise.
::testing::AssertionResult showsRows(AuditTrailPage& page, const QStringList& expected)
{
    if (waitUntil([&] { return shownRows(page) == expected; }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "shows: " << shownRows(page).join(QStringLiteral(" | ")).toStdString();
}

QString chipText(AuditTrailPage& page, const char* chip)
{
    return page.findChild<QPushButton*>(QString::fromLatin1(chip))->text();
}

} // namespace audit_trail_route

using namespace audit_trail_route;

// At 22:30 of 30 June, with three exports made that minute and a change at 23:59 of the day
// before: Desde = Hasta = 30/06 lists the evening's three, never the day before's.
TEST(AuditTrailRouteTest, ThePickedDayListsThatEveningsChangesAndNotThePreviousDays)
{
    for (const char* zone : {"America/Argentina/Buenos_Aires", "Asia/Tokyo", "UTC"}) {
        SCOPED_TRACE(zone);
        const test::ScopedTimeZone scoped(zone);
        const QDate day(2025, 6, 30);
        const QDateTime now = localInstant(day, QTime(22, 30, 40));
        test::RoutedWindow routed(std::make_shared<ManualClock>(now));
        recordChange(routed.providers, QStringLiteral("Anteayer"), localInstant(day.addDays(-2), QTime(12, 0)));
        recordChange(routed.providers, QStringLiteral("Ayer a la noche"), localInstant(day.addDays(-1), QTime(23, 59)));
        for (int second : {5, 20, 35})
            recordChange(routed.providers, QStringLiteral("Exportado %1").arg(second),
                         localInstant(day, QTime(22, 30, second)));

        routed.router.go(QStringLiteral("/reports/audit-trail"));
        AuditTrailPage* page = settledPage(routed);
        ASSERT_NE(page, nullptr);
        // The month so far by the studio's calendar.
        EXPECT_EQ(chipText(*page, "fromChip"), QStringLiteral("Desde: 01/06/2025"));
        EXPECT_EQ(chipText(*page, "toChip"), QStringLiteral("Hasta: 30/06/2025"));
        EXPECT_TRUE(showsRows(*page,
                              (QStringList{QStringLiteral("30/06/2025 22:30 Exportado 35"),
                                           QStringLiteral("30/06/2025 22:30 Exportado 20"),
                                           QStringLiteral("30/06/2025 22:30 Exportado 5"),
                                           QStringLiteral("29/06/2025 23:59 Ayer a la noche"),
                                           QStringLiteral("28/06/2025 12:00 Anteayer")})));

        pickDay(routed, *page, "fromChip", day);
        ASSERT_TRUE(
            waitUntil([&] { return page->loadState() != ReportScreen::LoadState::loading && page->fromDay() == day; }));
        EXPECT_EQ(chipText(*page, "fromChip"), QStringLiteral("Desde: 30/06/2025"));
        EXPECT_EQ(chipText(*page, "toChip"), QStringLiteral("Hasta: 30/06/2025"));
        EXPECT_TRUE(showsRows(*page,
                              (QStringList{QStringLiteral("30/06/2025 22:30 Exportado 35"),
                                           QStringLiteral("30/06/2025 22:30 Exportado 20"),
                                           QStringLiteral("30/06/2025 22:30 Exportado 5")})));

        // The day before on its own holds only its own late change.
        pickDay(routed, *page, "fromChip", day.addDays(-1));
        pickDay(routed, *page, "toChip", day.addDays(-1));
        ASSERT_TRUE(waitUntil(
            [&] { return page->loadState() != ReportScreen::LoadState::loading && page->toDay() == day.addDays(-1); }));
        EXPECT_TRUE(showsRows(*page, QStringList{QStringLiteral("29/06/2025 23:59 Ayer a la noche")}));
    }
}

// Just after midnight on 1 July the default period is 1 July alone and lists its first minutes.
TEST(AuditTrailRouteTest, JustAfterMidnightOnTheFirstTheDefaultPeriodIsTheNewDay)
{
    for (const char* zone : {"America/Argentina/Buenos_Aires", "Asia/Tokyo"}) {
        SCOPED_TRACE(zone);
        const test::ScopedTimeZone scoped(zone);
        const QDate first(2025, 7, 1);
        test::RoutedWindow routed(std::make_shared<ManualClock>(localInstant(first, QTime(0, 30))));
        recordChange(routed.providers, QStringLiteral("Último del mes"),
                     localInstant(first.addDays(-1), QTime(23, 59)));
        recordChange(routed.providers, QStringLiteral("Primero del mes"), localInstant(first, QTime(0, 10)));

        routed.router.go(QStringLiteral("/reports/audit-trail"));
        AuditTrailPage* page = settledPage(routed);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(chipText(*page, "fromChip"), QStringLiteral("Desde: 01/07/2025"));
        EXPECT_EQ(chipText(*page, "toChip"), QStringLiteral("Hasta: 01/07/2025"));
        EXPECT_TRUE(showsRows(*page, QStringList{QStringLiteral("01/07/2025 00:10 Primero del mes")}));
    }
}
