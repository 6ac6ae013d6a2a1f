/*
 * Runs one flow by hand at the same wall-clock time in three time zones and checks that the run's
 * day, the accrued period and the month in the message agree. Each case builds its own rig, queues
 * the run and executes it, then reads the outcome from the run, the ledger table and the recorded
 * send.
 */
#include "flows_rig.h"

#include "shared/scoped_time_zone.h"
#include "whatsapp/domain/variable_source.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tallyra;
using test::FlowsRig;
using test::runTask;

// "Ejecutar ahora" at 23:30 of 31 March: the studio is still in March, whatever the UTC day, so
// the run accrues March's fees and its message names March.

namespace {

struct LateManualRunCase {
    const char* zone;
    const char* name;
};

class ManualRunLateOnTheLastDay : public ::testing::TestWithParam<LateManualRunCase> {};

} // namespace

TEST_P(ManualRunLateOnTheLastDay, AccruesAndNamesTheStudiosMonth)
{
    const test::ScopedTimeZone zone(GetParam().zone);
    // In Buenos Aires (UTC-3) this instant is 2025-04-01T02:30Z, already April by UTC, while in
    // Tokyo (UTC+9) it is 2025-03-31T14:30Z.
    FlowsRig rig(QDateTime(QDate(2025, 3, 31), QTime(23, 30), QTimeZone(QByteArray(GetParam().zone))).toUTC());
    rig.linkWhatsApp();
    rig.addTemplate(QStringLiteral("t-mes"), QStringLiteral("Tu abono de {{1}}"), std::nullopt,
                    QStringLiteral("abono_mes"));
    const qint64 abono = rig.addService(QStringLiteral("Abono mensual"), 100000);
    const qint64 ana = rig.addClient(QStringLiteral("Ana Pérez"), QStringLiteral("+54 11 1234-5678"));
    rig.addAssignment(ana, abono);
    const VariableMappings month{{1, VariableSource::period(QStringLiteral("currentMonth"))}};
    const qint64 flow = rig.addFlow(QStringLiteral("Abono"), TriggerSchedule::monthlyOnDay(5),
                                    {test::accrualAction(1), test::whatsAppAction(QStringLiteral("t-mes"), month, 2)});

    const qint64 runId = runTask(rig.engine().queueManualRun(flow));
    runTask(rig.engine().runOne(runId));

    // The studio's own date held as midnight UTC, not the instant of the run: for Buenos Aires,
    // taking the UTC date would give 1 April.
    EXPECT_EQ(rig.run(runId).scheduledFor(), test::utcDay(2025, 3, 31));
    const db::QueryResult accruals =
        rig.query(QStringLiteral("SELECT period, occurred_at FROM ledger_entry WHERE entry_type = 'fee_accrual'"));
    ASSERT_EQ(accruals.size(), 1u);
    EXPECT_EQ(accruals.rows[0][0], db::SqlValue(QStringLiteral("2025-03")));
    // The accrual is dated the first of its month, not the day of the run.
    EXPECT_EQ(accruals.rows[0][1], db::SqlValue(QStringLiteral("2025-03-01T00:00:00.000Z")));
    ASSERT_EQ(rig.sends.size(), 1);
    EXPECT_EQ(test::bodyTexts(rig.sends.front()), QStringList{QStringLiteral("marzo 2025")});
}

INSTANTIATE_TEST_SUITE_P(FlowEngineTest, ManualRunLateOnTheLastDay,
                         ::testing::Values(LateManualRunCase{"America/Argentina/Buenos_Aires", "BuenosAires"},
                                           LateManualRunCase{"UTC", "Utc"},
                                           LateManualRunCase{"Asia/Tokyo", "Tokyo"}),
                         [](const ::testing::TestParamInfo<LateManualRunCase>& info) {
                             // gtest allows only letters, digits and underscores in these names,
                             // so a zone id with slashes can't serve.
                             return std::string(info.param.name);
                         });
