/*
 * Checks that exporting a report leaves an audit record, and that the report services pick the
 * right balances, monthly figures and day limits. RecordingAudit takes the place of the audit
 * store: tests read back what it kept, or make it refuse writes. In the export tests a path is
 * reserved first and handed to the decorator, which runs the wrapped exporter and records the
 * event only if that succeeds. The service tests run on a ReportsScenario database or, for the
 * audit trail, look at the filter that reached listAll.
 */
#include "reports_scenario.h"

#include "audit/domain/audit_service_port.h"
#include "documents/infrastructure/default_path_resolver.h"
#include "documents/infrastructure/document_file_writer.h"
#include "reports/application/audit_trail_service.h"
#include "reports/application/report_services.h"
#include "reports/export/audit_export_decorator.h"
#include "reports/export/csv_writing.h"
#include "shared/logging/scoped_log_capture.h"
#include "shared/scoped_time_zone.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

using namespace tallyra;
using tallyra::test::ReportsScenario;
using tallyra::test::runTask;

namespace {

// Keeps what it is asked to record, or refuses every write.
class RecordingAudit final : public AuditServicePort {
public:
    // Must be set before the export runs; a refused write leaves recorded as it was.
    bool failWrites = false;
    std::vector<RecordEventRequest> recorded;
    std::vector<ChangeEventFilter> listed;

    // Being a coroutine, it stores the StateError in the task, so the error reaches whoever awaits
    // it and not the line that makes the call. The id is the list size after the push: 1 for the
    // first event, 2 for the second.
    QCoro::Task<qint64> recordEvent(RecordEventRequest request) override
    {
        if (failWrites)
            throw StateError(QStringLiteral("audit store is read-only"));
        recorded.push_back(std::move(request));
        co_return qint64(recorded.size());
    }
    // Ignores the executor and goes through recordEvent, so failWrites and recorded act the same
    // for both ways of writing.
    QCoro::Task<qint64> recordEventOn(db::Executor&, RecordEventRequest request) override
    {
        auto record = recordEvent(std::move(request));
        co_return co_await std::move(record);
    }
    // Answers with no events but keeps the filter, so a test can see which period was asked for
    // without storing any data.
    QCoro::Task<std::vector<ChangeEvent>> listAll(ChangeEventFilter filter) override
    {
        listed.push_back(filter);
        co_return std::vector<ChangeEvent>{};
    }
    QCoro::Task<std::vector<ChangeEvent>> listForEntity(ChangeEventEntityType, qint64) override
    {
        co_return std::vector<ChangeEvent>{};
    }
};

class FailingExporter final : public ReportExporter<BalanceReport> {
public:
    // The co_return is never reached, yet it is what makes this a coroutine. Without it the
    // exception would leave at the call itself, before there was a task to await.
    QCoro::Task<QString> exportReport(ReportFormat, BalanceReport, StudioSettings, QString, ExportOptions) override
    {
        throw DocumentsException(QStringLiteral("disco lleno"));
        co_return QString();
    }
};

class ExportAuditTest : public ::testing::Test {
protected:
    // Declared before resolver, whose lambda reads it: members are destroyed in reverse order, so
    // the directory outlives the resolver.
    QTemporaryDir home;
    DefaultPathResolver resolver{QStringLiteral("tallyra"), [this] { return home.path(); }};
    std::shared_ptr<RecordingAudit> audit = std::make_shared<RecordingAudit>();
    // It has no rows, so the size checks below also show that an empty report still produces a
    // file with content.
    BalanceReport report{QDateTime(QDate(2026, 3, 31), QTime(23, 59), QTimeZone::utc())};

    // Besides choosing the name, the resolver leaves a reservation file at
    // reservationPathFor(path), which the failed export test expects to be gone afterwards.
    QString reserve()
    {
        return runTask(resolver.resolveFor(DocumentFormat::csv, DocumentKind::reporteSaldos, report.asOf,
                                           DocumentScope::general()));
    }
};

} // namespace

TEST_F(ExportAuditTest, AnExportIsRecordedWithItsKindFormatPathAndFilters)
{
    AuditExportDecorator<BalanceReport> exporter(std::make_shared<BalanceCsvExporter>(), audit,
                                                 QStringLiteral("audit_trail"),
                                                 {{QStringLiteral("from"), QStringLiteral("2026-03-01")},
                                                  {QStringLiteral("entityType"), std::nullopt}});
    const QString path = reserve();
    // The format differs from the wrapped CSV exporter on purpose of the check: the record must
    // say pdf, so it follows this argument and not the exporter or the reserved name.
    EXPECT_EQ(runTask(exporter.exportReport(ReportFormat::pdf, report, StudioSettings{}, path)), path);
    EXPECT_GT(QFileInfo(path).size(), 0);
    // Stops the test here if nothing was recorded, because front() on an empty vector is
    // undefined.
    ASSERT_EQ(audit->recorded.size(), 1u);
    const RecordEventRequest& event = audit->recorded.front();
    EXPECT_EQ(event.entityType, ChangeEventEntityType::report);
    EXPECT_EQ(event.entityId, 0);
    EXPECT_EQ(event.eventType, ChangeEventType::exported);
    EXPECT_EQ(event.actor, QStringLiteral("report_exporter"));
    EXPECT_FALSE(event.before.has_value());
    ASSERT_TRUE(event.after.has_value());
    // The dumped text is compared, so key order counts: kind, format, path, then the filters in
    // the order the decorator received them. A filter without a value must appear as null, not
    // vanish. The path is pasted in unescaped, so it must hold no quote or backslash.
    const std::string expected = R"({"kind":"audit_trail","format":"pdf","path":")" + path.toStdString()
        + R"(","filters":{"from":"2026-03-01","entityType":null}})";
    EXPECT_EQ(event.after->json().dump(), expected);
}

TEST_F(ExportAuditTest, AFailedRecordIsLoggedAndTheExportStillSucceeds)
{
    audit->failWrites = true;
    AuditExportDecorator<BalanceReport> exporter(std::make_shared<BalanceCsvExporter>(), audit,
                                                 QStringLiteral("balances"), {{QStringLiteral("asOf"), QStringLiteral("2026-03-31")}});
    // Has to exist before the export runs, or the warning would be logged with nobody capturing
    // it.
    ScopedLogCapture log;
    const QString path = reserve();
    EXPECT_EQ(runTask(exporter.exportReport(ReportFormat::csv, report, StudioSettings{}, path)), path);
    EXPECT_TRUE(QFileInfo(path).size() > 0);
    const QList<LogRecord> records = log.recordsOf(QStringLiteral("tallyra.reports.export"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.front().level, LogLevel::warning);
    EXPECT_TRUE(records.front().message.contains(QStringLiteral("balances")));
    EXPECT_TRUE(records.front().errorText().contains(QStringLiteral("audit store is read-only")));
}

TEST_F(ExportAuditTest, AFailedExportReachesTheCallerRecordsNothingAndFreesItsName)
{
    AuditExportDecorator<BalanceReport> exporter(std::make_shared<FailingExporter>(), audit,
                                                 QStringLiteral("balances"), {});
    const QString path = reserve();
    // Proves the reservation was there to begin with; otherwise its absence at the end would show
    // nothing.
    ASSERT_TRUE(QFileInfo::exists(reservationPathFor(path)));
    EXPECT_THROW(runTask(exporter.exportReport(ReportFormat::csv, report, StudioSettings{}, path)), DocumentsException);
    EXPECT_TRUE(audit->recorded.empty());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(reservationPathFor(path)));
}

TEST(ReportServicesTest, BalancesKeepDebtorsOrCreditorsAsAsked)
{
    ReportsScenario s;
    BalancesReportService service(s.sharedReports());
    const QDateTime now = ReportsScenario::utc(2026, 4, 10);
    const ReportFilters all{MonthRange::single(ReportMonth(2026, 4))};
    // Turns client 5 into the only creditor, with a balance of -400 cents. The entry is dated 1
    // April, before the 10 April cut-off, so it counts.
    runTask(s.database().execute(QStringLiteral(
        "INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at) "
        "VALUES (5, 'adjustment', -400, 'Saldo a favor', '2026-04-01T00:00:00.000Z')")));
    struct Case {
        const char* name;
        ReportFilters filters;
        std::vector<qint64> ids;
    };
    const std::vector<Case> cases = {
        {"all", all, {1, 2, 3, 4, 5}},
        {"debtors", all.copyWith({.debtorsOnly = true}), {1, 2, 3, 4}},
        {"creditors", all.copyWith({.creditorsOnly = true}), {5}},
        {"both: debtors win", all.copyWith({.debtorsOnly = true, .creditorsOnly = true}), {1, 2, 3, 4}},
    };
    // The ids are compared as a list, so the order of the rows is checked as well as which clients
    // are kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BalanceReport report = runTask(service.balancesAsOf(now, c.filters));
        std::vector<qint64> ids;
        for (const BalanceSnapshot& row : report.rows)
            ids.push_back(row.clientId);
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(report.asOf, now);
    }
}

TEST(ReportServicesTest, TheMonthlyCloseComparesWithThePreviousMonth)
{
    ReportsScenario s;
    MonthlySummaryService service(s.sharedReports());
    const MonthlySummary march = runTask(service.generate(ReportMonth(2026, 3)));
    MonthlySummary expected{ReportMonth(2026, 3)};
    expected.collected = Money(7000);
    expected.accrued = Money(32000);
    expected.totalDebt = Money(42000);
    expected.debtorsCount = 4;
    expected.previousCollected = Money(15000);
    expected.previousAccrued = Money(5000);
    // expected has an empty topDebtors while march has four entries, so this equality does not
    // cover that list; the loop below checks it by id.
    EXPECT_EQ(march, expected);
    std::vector<qint64> top;
    for (const BalanceSnapshot& row : march.topDebtors)
        top.push_back(row.clientId);
    EXPECT_EQ(top, (std::vector<qint64>{3, 1, 4, 2}));

    // January has nothing before it: no change figures.
    const MonthlySummary january = runTask(service.generate(ReportMonth(2026, 1)));
    EXPECT_EQ(january.collected, Money(0));
    EXPECT_EQ(january.accrued, Money(17000));
    EXPECT_FALSE(january.collectedDeltaPct().has_value());
    EXPECT_FALSE(january.accruedDeltaPct().has_value());
    // Nothing was collected in January, so the debt equals the month's accruals: 17000 - 0.
    EXPECT_EQ(january.totalDebt, Money(17000));
}

TEST(ReportServicesTest, TheAuditTrailAsksForTheStudiosWholeDays)
{
    struct Case {
        const char* zone;
        // The limits are written in UTC. Midnight on 1 March is 03:00 UTC in Buenos Aires (UTC-3),
        // but 15:00 UTC on 28 February in Tokyo (UTC+9).
        QDateTime from;
        QDateTime until;
    };
    // From the first day's local midnight up to the local midnight after the last day.
    for (const Case& c :
         {Case{"America/Argentina/Buenos_Aires", QDateTime(QDate(2026, 3, 1), QTime(3, 0), QTimeZone::utc()),
               QDateTime(QDate(2026, 4, 1), QTime(3, 0), QTimeZone::utc())},
          Case{"Asia/Tokyo", QDateTime(QDate(2026, 2, 28), QTime(15, 0), QTimeZone::utc()),
               QDateTime(QDate(2026, 3, 31), QTime(15, 0), QTimeZone::utc())}}) {
        SCOPED_TRACE(c.zone);
        // Must be in force before the service turns days into instants. Living inside the loop
        // body, it ends with its case and does not leak into the next.
        test::ScopedTimeZone zone(c.zone);
        auto audit = std::make_shared<RecordingAudit>();
        AuditTrailService service(audit);
        const AuditTrailReport report =
            runTask(service.generateForDays(ChangeEventEntityType::client, QDate(2026, 3, 1), QDate(2026, 3, 31)));
        ASSERT_EQ(audit->listed.size(), 1u);
        // The report keeps the calendar days as asked; only the filter carries converted instants.
        EXPECT_EQ(report.firstDay, QDate(2026, 3, 1));
        EXPECT_EQ(report.lastDay, QDate(2026, 3, 31));
        EXPECT_EQ(audit->listed.front().entityType, ChangeEventEntityType::client);
        EXPECT_EQ(audit->listed.front().from, c.from);
        EXPECT_EQ(audit->listed.front().until, c.until);
    }
}
