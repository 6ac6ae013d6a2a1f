/*
 * Checks three enums against hand-written tables of code, Spanish label and text form, and checks
 * that other codes are refused. Each test hands its table to expectTable, which compares value to
 * text and code to value, then gives a few near misses to expectUnknownCode. Adding or reordering
 * an enumerator means editing its table too.
 */
#include "shared/domain/argument_value_error.h"
#include "shared/domain/client_status.h"
#include "shared/domain/entry_type.h"
#include "shared/domain/periodicity.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

template <typename E>
struct Row {
    E value;
    const char* code;
    const char* label;
    const char* text;
};

// Rows must list every value enumValues gives, in the same order, because the two lists are
// compared whole at the end. A code also needs at least one lowercase letter: toUpper would leave
// it unchanged otherwise, and the exact-match check would fail on a valid code.
template <typename E, std::size_t N>
void expectTable(const Row<E> (&rows)[N])
{
    QList<E> expectedOrder;
    for (const Row<E>& row : rows) {
        expectedOrder << row.value;
        EXPECT_EQ(codeOf(row.value), s(row.code));
        EXPECT_EQ(labelOf(row.value), s(row.label));
        EXPECT_EQ(toString(row.value), s(row.text));
        EXPECT_EQ(fromCode<E>(s(row.code)), row.value) << row.code;
        EXPECT_EQ(parseOrThrow<E>(s(row.code)), row.value) << row.code;
        // Exact match only: no other case, no padding.
        EXPECT_FALSE(fromCode<E>(s(row.code).toUpper())) << row.code;
        EXPECT_FALSE(fromCode<E>(QString(s(row.code) + QLatin1Char(' ')))) << row.code;
    }
    EXPECT_EQ(enumValues<E>(), expectedOrder);
}

template <typename E>
void expectUnknownCode(const QString& code, const char* message)
{
    EXPECT_FALSE(fromCode<E>(code));
    try {
        // A normal return reaches ADD_FAILURE; an exception of another type escapes the catch and
        // fails the test through googletest.
        parseOrThrow<E>(code);
        ADD_FAILURE() << code.toStdString() << " accepted";
    } catch (const ArgumentValueError& e) {
        EXPECT_EQ(e.message(), s(message));
        EXPECT_EQ(e.argumentName(), s("code"));
        EXPECT_EQ(e.invalidValue(), code);
        EXPECT_EQ(e.typeName(), s("ArgumentError"));
    }
}

TEST(StoredEnumTest, ClientStatus)
{
    const Row<ClientStatus> rows[] = {
        {ClientStatus::active, "active", "Activo", "ClientStatus.active"},
        {ClientStatus::suspended, "suspended", "Suspendido", "ClientStatus.suspended"},
        {ClientStatus::baja, "baja", "Dado de baja", "ClientStatus.baja"},
    };
    expectTable(rows);
    for (const char* code : {"Active", "", "activo", "😀"})
        expectUnknownCode<ClientStatus>(s(code), "unknown client status");
}

TEST(StoredEnumTest, EntryType)
{
    const Row<EntryType> rows[] = {
        {EntryType::feeAccrual, "fee_accrual", "Honorario", "EntryType.feeAccrual"},
        {EntryType::payment, "payment", "Pago", "EntryType.payment"},
        {EntryType::adjustment, "adjustment", "Ajuste", "EntryType.adjustment"},
        {EntryType::interest, "interest", "Mora", "EntryType.interest"},
        {EntryType::reversal, "reversal", "Reversión", "EntryType.reversal"},
    };
    expectTable(rows);
    for (const char* code : {"feeAccrual", "", "Pago"})
        expectUnknownCode<EntryType>(s(code), "unknown entry type");
}

TEST(StoredEnumTest, Periodicity)
{
    const Row<Periodicity> rows[] = {
        {Periodicity::monthly, "monthly", "Mensual", "Periodicity.monthly"},
        {Periodicity::bimonthly, "bimonthly", "Bimestral", "Periodicity.bimonthly"},
        {Periodicity::annual, "annual", "Anual", "Periodicity.annual"},
        {Periodicity::oneOff, "one_off", "Único", "Periodicity.oneOff"},
    };
    expectTable(rows);
    // The last code is "monthly" in full-width letters, which compatibility normalization would
    // fold to the ASCII code; it must stay unknown.
    for (const char* code : {"oneOff", "", "ｍｏｎｔｈｌｙ"})
        expectUnknownCode<Periodicity>(s(code), "unknown periodicity");
    // A million characters are refused with the same message, and invalidValue must give them back
    // uncut.
    expectUnknownCode<Periodicity>(QString(1'000'000, QLatin1Char('m')), "unknown periodicity");
}

} // namespace
} // namespace tallyra
