/*
 * Keeps one table of conditions and their names, searched in both directions for writing and
 * reading, and beside it the rule that judges a balance.
 */
#include "flows/domain/balance_condition.h"

#include <array>

namespace tallyra {

namespace {
struct ConditionName {
    BalanceCondition value;
    const char16_t* name;
};
// A condition without a row here would get an empty name from nameOf, which balanceConditionByName
// could not read back.
constexpr std::array<ConditionName, 3> kNames{{
    {BalanceCondition::todos, u"todos"},
    {BalanceCondition::deudores, u"deudores"},
    {BalanceCondition::alDia, u"alDia"},
}};
} // namespace

QString nameOf(BalanceCondition condition)
{
    for (const ConditionName& entry : kNames) {
        if (entry.value == condition)
            return QString::fromUtf16(entry.name);
    }
    return {};
}

std::optional<BalanceCondition> balanceConditionByName(QStringView name)
{
    for (const ConditionName& entry : kNames) {
        if (QStringView(entry.name) == name)
            return entry.value;
    }
    return std::nullopt;
}

bool keeps(BalanceCondition condition, Money balance)
{
    // Zero divides the two conditions: Money(0) is kept by alDia and dropped by deudores, and
    // Money(1) the other way round.
    switch (condition) {
    case BalanceCondition::deudores:
        return balance > Money(0);
    case BalanceCondition::alDia:
        return balance <= Money(0);
    case BalanceCondition::todos:
        break;
    }
    return true;
}

} // namespace tallyra
