#include "whatsapp_test_support.h"

#include "client/domain/client.h"
#include "ledger/infrastructure/sqlite_ledger_repository.h"
#include "shared/domain/format_exception.h"
#include "shared/domain/typed_pesos.h"
#include "whatsapp/application/variable_resolver.h"
#include "whatsapp/domain/variable_source.h"
#include "shared/scoped_time_zone.h"
#include "support/studio_time.h"

#include <nlohmann/json.hpp>

#include <QTimeZone>

using namespace tallyra;
using tallyra::test::runTask;

namespace {

QDateTime day(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0), QTimeZone::utc());
}

LedgerEntry entry(qint64 clientId, EntryType type, qint64 cents, QDateTime when)
{
    LedgerEntry e;
    e.clientId = clientId;
    e.type = type;
    e.amount = Money(cents);
    e.description = QStringLiteral("Movimiento");
    e.occurredAt = when;
    if (type == EntryType::feeAccrual)
        e.period = QStringLiteral("%1-%2").arg(when.date().year()).arg(when.date().month(), 2, 10, QLatin1Char('0'));
    return e;
}

Client seededClient(qint64 id = 7)
{
    return Client(ClientFields{
        .id = id,
        .businessName = QStringLiteral("Panadería La Espiga de Oro S.R.L."),
        .cuit = Cuit::parse(QStringLiteral("30712345671")),
        .categoriaId = 1,
        .phone = PhoneNumber::parse(QStringLiteral("+54 9 11 2345-6789")),
        .email = Email::parse(QStringLiteral("  Admin@LaEspiga.com.AR ")),
        .whatsappConsentState = WhatsAppConsentState::optedIn,
    });
}

class VariableResolverTest : public ::testing::Test {
protected:
    test::WhatsAppRig rig;
    std::shared_ptr<SqliteLedgerRepository> ledger = std::make_shared<SqliteLedgerRepository>();

    // 09:00 UTC of 14 March is 14 March from Buenos Aires (06:00) to Kiritimati (23:00): "now" is the
    // studio's day, the same in every zone the suite runs in.
    VariableResolverTest() { rig.clock->set(test::atStudioTime(QDate(2025, 3, 14), QTime(9, 0))); }

    qint64 add(const LedgerEntry& e) { return runTask(ledger->appendEntry(rig.db, e)); }

    QString resolve(const VariableSource& source, const Client& client = seededClient(),
                    QHash<qint64, QList<qint64>> consolidated = {})
    {
        auto resolver = buildVariableResolver(ledger, rig.db, rig.clock, std::move(consolidated));
        return runTask(resolver->resolve(source, client));
    }
};

} // namespace

TEST_F(VariableResolverTest, EverySourceOnASeededClient)
{
    // March 2025: fees of 1.000 and 500, a payment of 1.200 on the 10th, a charge due in April,
    // and a soft-deleted payment dated later that must change nothing.
    add(entry(7, EntryType::feeAccrual, 100000, day(2025, 2, 1)));
    add(entry(7, EntryType::feeAccrual, 50000, day(2025, 3, 1)));
    add(entry(7, EntryType::payment, -120000, day(2025, 3, 10)));
    add(entry(7, EntryType::adjustment, -5000, day(2025, 3, 12)));
    add(entry(7, EntryType::feeAccrual, 80000, day(2025, 4, 1)));
    const qint64 deleted = add(entry(7, EntryType::payment, -999900, day(2025, 3, 13)));
    runTask(ledger->softDelete(rig.db, deleted, day(2025, 3, 13)));
    // Another client's movements stay out.
    add(entry(8, EntryType::payment, -100, day(2025, 3, 14)));

    const struct {
        VariableSource source;
        QString expected;
    } cases[] = {
        {VariableSource::literal(QStringLiteral("Estudio Contable Pérez & Asoc.")),
         QStringLiteral("Estudio Contable Pérez & Asoc.")},
        {VariableSource::literal(QString()), QString()},
        {VariableSource::clientField(QStringLiteral("businessName")),
         QStringLiteral("Panadería La Espiga de Oro S.R.L.")},
        {VariableSource::clientField(QStringLiteral("cuit")), QStringLiteral("30-71234567-1")},
        {VariableSource::clientField(QStringLiteral("phone")), QStringLiteral("+54 11 2345-6789")},
        {VariableSource::clientField(QStringLiteral("email")), QStringLiteral("admin@laespiga.com.ar")},
        {VariableSource::clientField(QStringLiteral("Cuit")), QString()},
        {VariableSource::clientField(QStringLiteral("address")), QString()},
        {VariableSource::period(QStringLiteral("currentMonth")), QStringLiteral("marzo 2025")},
        {VariableSource::period(QStringLiteral("previousMonth")), QStringLiteral("febrero 2025")},
        {VariableSource::period(QStringLiteral("nextMonth")), QString()},
        {VariableSource::date(QStringLiteral("now")), QStringLiteral("14/03/2025")},
        {VariableSource::date(QStringLiteral("today")), QString()},
        // What the client owes: 1.000 + 500 + 800 - 1.200 - 50 = 1.050 (the April charge is
        // already on the account), not the 2.300 of charges.
        {VariableSource::aggregated(QStringLiteral("sumPendingFees")), formatPesos(Money(105000))},
        // The payment, not the later negative adjustment nor the deleted payment.
        {VariableSource::aggregated(QStringLiteral("lastPaymentDate")), QStringLiteral("10/03/2025")},
        {VariableSource::aggregated(QStringLiteral("nextDue")), QStringLiteral("01/04/2025")},
        {VariableSource::aggregated(QStringLiteral("cuit")), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(variableSourceToJson(c.source).dump());
        EXPECT_EQ(resolve(c.source), c.expected);
    }
}

// Around midnight in Buenos Aires the date, the months and the next charge follow the studio's wall
// clock: at 22:30 of 31 March the UTC date is already 1 April.
TEST_F(VariableResolverTest, TheDayIsTheStudiosOnEitherSideOfMidnight)
{
    const test::ScopedTimeZone zone("America/Argentina/Buenos_Aires");
    add(entry(7, EntryType::feeAccrual, 100000, day(2025, 4, 1)));
    add(entry(7, EntryType::feeAccrual, 100000, day(2025, 5, 1)));
    const struct {
        const char* name;
        QDateTime at;
        QString now;
        QString month;
        QString previousMonth;
        QString nextDue;
    } cases[] = {
        {"22:30 of 31 March", QDateTime(QDate(2025, 4, 1), QTime(1, 30), QTimeZone::utc()),
         QStringLiteral("31/03/2025"), QStringLiteral("marzo 2025"), QStringLiteral("febrero 2025"),
         QStringLiteral("01/04/2025")},
        {"00:30 of 1 April", QDateTime(QDate(2025, 4, 1), QTime(3, 30), QTimeZone::utc()), QStringLiteral("01/04/2025"),
         QStringLiteral("abril 2025"), QStringLiteral("marzo 2025"), QStringLiteral("01/05/2025")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rig.clock->set(c.at);
        EXPECT_EQ(resolve(VariableSource::date(QStringLiteral("now"))), c.now);
        EXPECT_EQ(resolve(VariableSource::period(QStringLiteral("currentMonth"))), c.month);
        EXPECT_EQ(resolve(VariableSource::period(QStringLiteral("previousMonth"))), c.previousMonth);
        EXPECT_EQ(resolve(VariableSource::aggregated(QStringLiteral("nextDue"))), c.nextDue);
    }
}

TEST_F(VariableResolverTest, PendingFeesIsTheBalanceFlooredAtZero)
{
    // Fees of 1.000 and 500 fully paid by 1.500: nothing is owed (the sum of charges would say 1.500).
    add(entry(7, EntryType::feeAccrual, 100000, day(2025, 1, 1)));
    add(entry(7, EntryType::feeAccrual, 50000, day(2025, 2, 1)));
    add(entry(7, EntryType::payment, -150000, day(2025, 2, 20)));
    EXPECT_EQ(resolve(VariableSource::aggregated(QStringLiteral("sumPendingFees"))), formatPesos(Money(0)));
    EXPECT_EQ(resolve(VariableSource::aggregated(QStringLiteral("lastPaymentDate"))), QStringLiteral("20/02/2025"));

    // Overpaid by 300: still zero, never a negative amount owed.
    add(entry(7, EntryType::payment, -30000, day(2025, 3, 1)));
    EXPECT_EQ(resolve(VariableSource::aggregated(QStringLiteral("sumPendingFees"))), formatPesos(Money(0)));
}

TEST_F(VariableResolverTest, AReversedPaymentIsNoLastPayment)
{
    add(entry(7, EntryType::feeAccrual, 100000, day(2025, 1, 1)));
    add(entry(7, EntryType::payment, -40000, day(2025, 1, 20)));
    const qint64 bounced = add(entry(7, EntryType::payment, -60000, day(2025, 2, 20)));
    LedgerEntry reversal = entry(7, EntryType::reversal, 60000, day(2025, 2, 25));
    reversal.revertsEntryId = bounced;
    add(reversal);
    EXPECT_EQ(resolve(VariableSource::aggregated(QStringLiteral("lastPaymentDate"))), QStringLiteral("20/01/2025"));
    EXPECT_EQ(resolve(VariableSource::aggregated(QStringLiteral("sumPendingFees"))), formatPesos(Money(60000)));
}

TEST_F(VariableResolverTest, AClientWithoutEntriesOrFieldsResolvesEmpty)
{
    const Client bare(ClientFields{.id = 7, .businessName = QStringLiteral("Sin Datos"), .categoriaId = 1});
    EXPECT_EQ(resolve(VariableSource::aggregated(QStringLiteral("sumPendingFees")), bare), formatPesos(Money(0)));
    for (const char* code : {"lastPaymentDate", "nextDue"})
        EXPECT_EQ(resolve(VariableSource::aggregated(QLatin1String(code)), bare), QString()) << code;
    for (const char* field : {"cuit", "phone", "email"})
        EXPECT_EQ(resolve(VariableSource::clientField(QLatin1String(field)), bare), QString()) << field;
}

TEST_F(VariableResolverTest, MonthLabelsAcrossTheYearEnd)
{
    // Local time decides the month: noon is the same local day in every zone the studio could use.
    rig.clock->set(QDateTime(QDate(2025, 1, 15), QTime(12, 0), Qt::LocalTime));
    EXPECT_EQ(resolve(VariableSource::period(QStringLiteral("previousMonth"))), QStringLiteral("diciembre 2024"));
    EXPECT_EQ(resolve(VariableSource::period(QStringLiteral("currentMonth"))), QStringLiteral("enero 2025"));
    rig.clock->set(QDateTime(QDate(2025, 3, 5), QTime(12, 0), Qt::LocalTime));
    EXPECT_EQ(resolve(VariableSource::date(QStringLiteral("now"))), QStringLiteral("05/03/2025"));
}

// Ledger dates are days: a charge dated today is past, one dated tomorrow is next, at any hour of the
// studio's day. Just after midnight and late at night the UTC date differs from the studio's in the
// zones on either side of Greenwich.
TEST_F(VariableResolverTest, NextDueIsAChargeDatedAfterTheStudiosToday)
{
    add(entry(7, EntryType::feeAccrual, 1000, day(2025, 3, 14))); // due today: already past
    add(entry(7, EntryType::payment, -500, day(2025, 3, 15)));    // a future payment is no charge
    for (const QTime& time : {QTime(0, 30), QTime(23, 30)}) {
        SCOPED_TRACE(time.toString().toStdString());
        rig.clock->set(QDateTime(QDate(2025, 3, 14), time, Qt::LocalTime));
        EXPECT_EQ(resolve(VariableSource::aggregated(QStringLiteral("nextDue"))), QString());
    }
    add(entry(7, EntryType::feeAccrual, 1000, day(2025, 3, 20)));
    add(entry(7, EntryType::feeAccrual, 1000, day(2025, 3, 15)));
    for (const QTime& time : {QTime(0, 30), QTime(23, 30)}) {
        SCOPED_TRACE(time.toString().toStdString());
        rig.clock->set(QDateTime(QDate(2025, 3, 14), time, Qt::LocalTime));
        EXPECT_EQ(resolve(VariableSource::aggregated(QStringLiteral("nextDue"))), QStringLiteral("15/03/2025"));
    }
    // On the 15th itself that charge is past too.
    rig.clock->set(QDateTime(QDate(2025, 3, 15), QTime(23, 30), Qt::LocalTime));
    EXPECT_EQ(resolve(VariableSource::aggregated(QStringLiteral("nextDue"))), QStringLiteral("20/03/2025"));
}

TEST_F(VariableResolverTest, ConsolidationCoversTheLinkedAccountsOnlyWhenGiven)
{
    add(entry(7, EntryType::feeAccrual, 10000, day(2025, 1, 1)));
    add(entry(8, EntryType::feeAccrual, 20000, day(2025, 1, 1)));
    add(entry(9, EntryType::feeAccrual, 40000, day(2025, 1, 1)));
    add(entry(9, EntryType::payment, -5000, day(2025, 2, 2)));
    const VariableSource sum = VariableSource::aggregated(QStringLiteral("sumPendingFees"));

    const struct {
        const char* name;
        QHash<qint64, QList<qint64>> map;
        qint64 cents;
        QString lastPayment;
    } cases[] = {
        {"linked 8 and 9", {{7, {8, 9}}}, 65000, QStringLiteral("02/02/2025")},
        {"empty list", {{7, {}}}, 10000, QString()},
        {"no map", {}, 10000, QString()},
        {"map for another client", {{8, {9}}}, 10000, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolve(sum, seededClient(), c.map), formatPesos(Money(c.cents)));
        EXPECT_EQ(resolve(VariableSource::aggregated(QStringLiteral("lastPaymentDate")), seededClient(), c.map),
                  c.lastPayment);
    }
}

TEST_F(VariableResolverTest, AFailedLedgerReadResolvesEmptyAndOthersStillWork)
{
    add(entry(7, EntryType::feeAccrual, 1000, day(2025, 3, 1)));
    // An entry kind this version cannot read makes the whole read fail.
    rig.exec(QStringLiteral("PRAGMA ignore_check_constraints = ON"));
    rig.exec(QStringLiteral("UPDATE ledger_entry SET entry_type = 'bonus'"));
    auto resolver = buildVariableResolver(ledger, rig.db, rig.clock);
    for (const char* code : {"sumPendingFees", "lastPaymentDate", "nextDue"})
        EXPECT_EQ(runTask(resolver->resolve(VariableSource::aggregated(QLatin1String(code)), seededClient())),
                  QString())
            << code;
    EXPECT_EQ(runTask(resolver->resolve(VariableSource::clientField(QStringLiteral("businessName")), seededClient())),
              seededClient().businessName());
}

// A balance past 64 bits (tens of thousands of the largest amounts) is no sum a message can name:
// the client's own read, which the template's preview shows, leaves its values empty as a run
// does, never a wrapped balance.
TEST_F(VariableResolverTest, ABalancePast64BitsLeavesTheValuesEmpty)
{
    rig.exec(QStringLiteral("WITH RECURSIVE n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 92300) "
                            "INSERT INTO ledger_entry (client_id, entry_type, amount_cents, description, occurred_at) "
                            "SELECT 7, 'adjustment', ?, 'Ajuste', '2025-01-01T00:00:00.000Z' FROM n"),
             {kMaxAmountCents});
    add(entry(7, EntryType::payment, -100, day(2025, 2, 1)));
    const QStringList codes{QStringLiteral("sumPendingFees"), QStringLiteral("lastPaymentDate")};
    const auto run = runTask(buildVariableResolverFor(ledger, rig.db, rig.clock, {}, {7},
                                                      QSet<QString>(codes.cbegin(), codes.cend())));
    for (const QString& code : codes) {
        EXPECT_EQ(resolve(VariableSource::aggregated(code)), QString()) << code.toStdString();
        EXPECT_EQ(runTask(run->resolve(VariableSource::aggregated(code), seededClient())), QString())
            << code.toStdString();
    }
}

// A run reads the aggregated values of all its members at once; each text is the one the client's
// own read gives, over accounts of every shape: linked accounts folded into their principal (and
// one of them also asked alone), a creditor, a reversed payment, a soft-deleted one, no payments,
// no entries, a ledger row this version cannot read and sums beyond what doubles hold exactly
// (on the way, or at the end).
TEST_F(VariableResolverTest, ARunsResolverGivesWhatEachClientsOwnReadGives)
{
    enum : qint64 {
        plain = 10, principal, linkedA, linkedB, creditor, reversed, bare, unpaid, deleted, unreadable, huge, otherForm,
        folded, foldedIn, noSuchDay, noZone, hour24, compactOffset, nowWord, past2to53
    };
    const auto revert = [this](qint64 client, qint64 reverted, qint64 cents, QDateTime when) {
        LedgerEntry reversal = entry(client, EntryType::reversal, cents, when);
        reversal.revertsEntryId = reverted;
        add(reversal);
    };
    // A day as the program would never write it.
    const auto redate = [this](qint64 id, const char* occurredAt) {
        rig.exec(QStringLiteral("UPDATE ledger_entry SET occurred_at = '%1' WHERE id = %2").arg(QLatin1String(occurredAt)).arg(id));
    };
    add(entry(plain, EntryType::feeAccrual, 100000, day(2025, 2, 1)));
    add(entry(plain, EntryType::payment, -30000, day(2025, 2, 15)));
    add(entry(plain, EntryType::feeAccrual, 100000, day(2025, 4, 1)));
    add(entry(principal, EntryType::feeAccrual, 10000, day(2025, 1, 1)));
    add(entry(principal, EntryType::payment, -2500, day(2025, 1, 10)));
    add(entry(linkedA, EntryType::feeAccrual, 20000, day(2025, 1, 1)));
    add(entry(linkedA, EntryType::payment, -5000, day(2025, 2, 2)));
    add(entry(linkedB, EntryType::feeAccrual, 40000, day(2025, 3, 20)));
    add(entry(creditor, EntryType::feeAccrual, 50000, day(2025, 1, 1)));
    add(entry(creditor, EntryType::payment, -80000, day(2025, 1, 5)));
    add(entry(reversed, EntryType::feeAccrual, 90000, day(2025, 1, 1)));
    add(entry(reversed, EntryType::payment, -40000, day(2025, 1, 20)));
    revert(reversed, add(entry(reversed, EntryType::payment, -50000, day(2025, 2, 20))), 50000, day(2025, 2, 25));
    add(entry(unpaid, EntryType::feeAccrual, 70000, day(2025, 3, 1)));
    add(entry(unpaid, EntryType::adjustment, -1000, day(2025, 3, 2)));
    add(entry(deleted, EntryType::payment, -1000, day(2025, 1, 1)));
    const qint64 undone = add(entry(deleted, EntryType::payment, -2000, day(2025, 3, 1)));
    runTask(ledger->softDelete(rig.db, undone, day(2025, 3, 2)));
    add(entry(unreadable, EntryType::feeAccrual, 1000, day(2025, 3, 1)));
    for (int i = 0; i < 60; ++i)
        add(entry(huge, EntryType::feeAccrual, kMaxAmountCents, day(2025, 1, 1)));
    for (int i = 0; i < 40; ++i)
        add(entry(huge, EntryType::payment, -kMaxAmountCents, day(2025, 1, 2)));
    add(entry(huge, EntryType::feeAccrual, 7, day(2025, 3, 30)));
    // An odd number of cents past 2^53, which no double holds.
    for (int i = 0; i < 91; ++i)
        add(entry(past2to53, EntryType::feeAccrual, kMaxAmountCents, day(2025, 1, 1)));
    // A day written in another form than the program's own (a file from elsewhere): 22:00 in
    // Buenos Aires is the next day in UTC.
    add(entry(otherForm, EntryType::feeAccrual, 9000, day(2025, 3, 1)));
    redate(add(entry(otherForm, EntryType::payment, -4000, day(2025, 3, 5))), "2025-03-05T22:00:00-03:00");
    add(entry(otherForm, EntryType::feeAccrual, 6000, day(2025, 3, 15)));
    // The latest payment of a linked account, reverted by a row of its principal: reverted for the
    // principal's facts, not for the linked account's own.
    add(entry(folded, EntryType::payment, -1500, day(2025, 1, 3)));
    revert(folded, add(entry(foldedIn, EntryType::payment, -3000, day(2025, 2, 3))), 3000, day(2025, 2, 4));
    // Other forms of a day, each read as the entries' own read takes it: without a zone (the
    // computer's), 24:00, an offset without a colon, a word.
    add(entry(noZone, EntryType::feeAccrual, 3000, day(2025, 3, 1)));
    redate(add(entry(noZone, EntryType::payment, -1000, day(2025, 3, 5))), "2025-03-05T22:00:00");
    redate(add(entry(noZone, EntryType::feeAccrual, 3000, day(2025, 3, 14))), "2025-03-14T22:00:00");
    redate(add(entry(hour24, EntryType::payment, -1000, day(2025, 3, 5))), "2025-03-05T24:00:00.000Z");
    redate(add(entry(compactOffset, EntryType::payment, -1000, day(2025, 3, 5))), "2025-03-05T00:00:00.000+0300");
    redate(add(entry(nowWord, EntryType::payment, -1000, day(2025, 3, 5))), "now");
    // 30 February, which the entries' own read refuses.
    add(entry(noSuchDay, EntryType::feeAccrual, 2000, day(2025, 1, 1)));
    redate(add(entry(noSuchDay, EntryType::payment, -500, day(2025, 2, 28))), "2025-02-30T00:00:00.000Z");
    rig.exec(QStringLiteral("PRAGMA ignore_check_constraints = ON"));
    rig.exec(QStringLiteral("UPDATE ledger_entry SET entry_type = 'bonus' WHERE client_id = %1").arg(unreadable));
    rig.exec(QStringLiteral("PRAGMA ignore_check_constraints = OFF"));

    const QHash<qint64, QList<qint64>> linked{{principal, {linkedA, linkedB}}, {folded, {foldedIn}}};
    const QList<qint64> asked{plain,  principal, linkedA, creditor, reversed,  bare,  unpaid,
                              deleted, unreadable, huge,   otherForm, folded, foldedIn, noSuchDay,
                              noZone,  hour24,     compactOffset, nowWord, past2to53};
    const QStringList codes{QStringLiteral("sumPendingFees"), QStringLiteral("lastPaymentDate"),
                            QStringLiteral("nextDue"), QStringLiteral("cuit")};
    const auto run = runTask(buildVariableResolverFor(ledger, rig.db, rig.clock, linked, asked,
                                                      QSet<QString>(codes.cbegin(), codes.cend())));
    QMap<std::pair<qint64, QString>, QString> texts;
    for (const qint64 client : asked) {
        for (const QString& code : codes) {
            SCOPED_TRACE(QStringLiteral("client %1, %2").arg(client).arg(code).toStdString());
            const VariableSource source = VariableSource::aggregated(code);
            const QString own = resolve(source, seededClient(client), linked);
            EXPECT_EQ(runTask(run->resolve(source, seededClient(client))), own);
            texts.insert({client, code}, own);
        }
    }
    // What the two agree on, for the cases that tell the shapes apart.
    const struct {
        qint64 client;
        const char* code;
        QString text;
    } expected[] = {
        {plain, "sumPendingFees", formatPesos(Money(170000))},
        {plain, "nextDue", QStringLiteral("01/04/2025")},
        {principal, "sumPendingFees", formatPesos(Money(62500))},
        {principal, "lastPaymentDate", QStringLiteral("02/02/2025")},
        {principal, "nextDue", QStringLiteral("20/03/2025")},
        {linkedA, "sumPendingFees", formatPesos(Money(15000))},
        {creditor, "sumPendingFees", formatPesos(Money(0))},
        {reversed, "lastPaymentDate", QStringLiteral("20/01/2025")},
        {bare, "sumPendingFees", formatPesos(Money(0))},
        {unpaid, "lastPaymentDate", QString()},
        {deleted, "lastPaymentDate", QStringLiteral("01/01/2025")},
        {unreadable, "sumPendingFees", QString()},
        {huge, "sumPendingFees", formatPesos(Money(20 * kMaxAmountCents + 7))},
        {huge, "nextDue", QStringLiteral("30/03/2025")},
        {past2to53, "sumPendingFees", formatPesos(Money(91 * kMaxAmountCents))},
        {otherForm, "lastPaymentDate", QStringLiteral("06/03/2025")},
        {otherForm, "sumPendingFees", formatPesos(Money(11000))},
        {otherForm, "nextDue", QStringLiteral("15/03/2025")},
        {folded, "lastPaymentDate", QStringLiteral("03/01/2025")},
        {foldedIn, "lastPaymentDate", QStringLiteral("03/02/2025")},
        {noSuchDay, "sumPendingFees", QString()},
        {noSuchDay, "lastPaymentDate", QString()},
        {nowWord, "lastPaymentDate", QString()},
    };
    for (const auto& e : expected)
        EXPECT_EQ(texts.value({e.client, QLatin1String(e.code)}), e.text) << e.client << " " << e.code;

    // A client the run did not ask for has no facts to give.
    EXPECT_EQ(runTask(run->resolve(VariableSource::aggregated(QStringLiteral("sumPendingFees")), seededClient(99))),
              QString());
}

// Every form of a live row that the entries' own read refuses: that client's values are empty in
// a run as in its own read, and so are those of an account it is folded into.
TEST_F(VariableResolverTest, ARowTheEntriesOwnReadRefusesEmptiesTheRunsValuesToo)
{
    const struct {
        const char* form;
        const char* column;
        QString value;
    } odd[] = {
        {"year 0000", "occurred_at", QStringLiteral("'0000-02-12T00:00:00.000Z'")},
        {"30 February", "occurred_at", QStringLiteral("'2025-02-30T00:00:00.000Z'")},
        {"an hour past the day", "occurred_at", QStringLiteral("'2025-02-12T25:00:00.000Z'")},
        {"a word", "occurred_at", QStringLiteral("'ayer'")},
        {"bytes for a day", "occurred_at", QStringLiteral("x'32303235'")},
        {"unknown kind", "entry_type", QStringLiteral("'bonus'")},
        {"amount past the range", "amount_cents", QString::number(kMaxAmountCents + 1)},
        {"amount below the range", "amount_cents", QString::number(-kMaxAmountCents - 1)},
        {"amount with a fraction", "amount_cents", QStringLiteral("1250.5")},
        {"amount as text", "amount_cents", QStringLiteral("'mil'")},
        {"amount as bytes", "amount_cents", QStringLiteral("x'01'")},
        {"description as bytes", "description", QStringLiteral("x'00'")},
        {"period as bytes", "period", QStringLiteral("x'00'")},
        {"metadata as bytes", "metadata", QStringLiteral("x'00'")},
        {"job run with a fraction", "source_job_run_id", QStringLiteral("2.5")},
        {"receipt number as text", "receipt_number", QStringLiteral("'A-1'")},
    };
    constexpr qint64 first = 100;
    constexpr qint64 principal = 99;
    QList<qint64> asked{principal};
    rig.exec(QStringLiteral("PRAGMA ignore_check_constraints = ON"));
    for (qint64 client = first; const auto& c : odd) {
        add(entry(client, EntryType::feeAccrual, 10000, day(2025, 2, 1)));
        add(entry(client, EntryType::payment, -3000, day(2025, 2, 10)));
        add(entry(client, EntryType::feeAccrual, 5000, day(2025, 4, 1)));
        const qint64 row = add(entry(client, EntryType::adjustment, -100, day(2025, 2, 12)));
        rig.exec(QStringLiteral("UPDATE ledger_entry SET %1 = %2 WHERE id = %3")
                     .arg(QLatin1String(c.column), c.value)
                     .arg(row));
        asked.append(client++);
    }
    rig.exec(QStringLiteral("PRAGMA ignore_check_constraints = OFF"));
    add(entry(principal, EntryType::feeAccrual, 2000, day(2025, 1, 1)));
    const QHash<qint64, QList<qint64>> linked{{principal, {first}}};

    const QStringList codes{QStringLiteral("sumPendingFees"), QStringLiteral("lastPaymentDate"),
                            QStringLiteral("nextDue")};
    const auto run = runTask(buildVariableResolverFor(ledger, rig.db, rig.clock, linked, asked,
                                                      QSet<QString>(codes.cbegin(), codes.cend())));
    for (const qint64 client : asked) {
        const char* form = client == principal ? "folded into" : odd[client - first].form;
        for (const QString& code : codes) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(QLatin1String(form), code).toStdString());
            const VariableSource source = VariableSource::aggregated(code);
            EXPECT_EQ(resolve(source, seededClient(client), linked), QString());
            EXPECT_EQ(runTask(run->resolve(source, seededClient(client))), QString());
        }
    }
}

TEST(VariableSourceJson, WrittenAndReadInTheStoredForm)
{
    const struct {
        VariableSource source;
        const char* json;
    } cases[] = {
        {VariableSource::literal(QStringLiteral("Hola \"vos\"")), R"({"type":"Literal","value":"Hola \"vos\""})"},
        {VariableSource::clientField(QStringLiteral("cuit")), R"({"type":"ClientField","field":"cuit"})"},
        {VariableSource::period(QStringLiteral("previousMonth")), R"({"type":"Period","period":"previousMonth"})"},
        {VariableSource::date(QStringLiteral("now")), R"({"type":"DateSource","date":"now"})"},
        {VariableSource::aggregated(QStringLiteral("nextDue")), R"({"type":"Aggregated","aggregate":"nextDue"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(variableSourceToJson(c.source).dump(), c.json);
        EXPECT_EQ(variableSourceFromJson(nlohmann::ordered_json::parse(c.json)), c.source);
    }
}

TEST(VariableSourceJson, UnknownTypeReadsAsEmptyLiteralAndBadMembersRaise)
{
    EXPECT_EQ(variableSourceFromJson(nlohmann::ordered_json::parse(R"({"type":"Formula","expr":"1+1"})")),
              VariableSource::literal(QString()));
    for (const char* bad :
         {R"({"field":"cuit"})", R"({"type":3,"value":"x"})", R"({"type":"ClientField"})",
          R"({"type":"ClientField","field":null})", R"({"type":"Literal","field":"x"})", R"(["Literal","x"])"}) {
        EXPECT_THROW(variableSourceFromJson(nlohmann::ordered_json::parse(bad)), FormatException) << bad;
    }
}

TEST(VariableSourceJson, EqualityAndHashCoverKindAndText)
{
    const VariableSource cuit = VariableSource::clientField(QStringLiteral("cuit"));
    EXPECT_EQ(cuit, VariableSource::clientField(QStringLiteral("cuit")));
    EXPECT_EQ(qHash(cuit), qHash(VariableSource::clientField(QStringLiteral("cuit"))));
    EXPECT_NE(cuit, VariableSource::aggregated(QStringLiteral("cuit")));
    EXPECT_NE(qHash(cuit), qHash(VariableSource::aggregated(QStringLiteral("cuit"))));
    EXPECT_NE(cuit, VariableSource::clientField(QStringLiteral("CUIT")));
}
