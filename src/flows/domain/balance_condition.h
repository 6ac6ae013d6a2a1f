#pragma once

#include "shared/domain/money.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace tallyra {

// Which balances an audience keeps. Stored by its name.
enum class BalanceCondition {
    todos,    // any balance
    deudores, // above zero: at least one cent owed
    alDia,    // zero or below
};

// "todos", "deudores", "alDia".
QString nameOf(BalanceCondition condition);
// The condition whose name equals the text exactly (case-sensitive), or nothing.
std::optional<BalanceCondition> balanceConditionByName(QStringView name);
// Whether a member with this balance (positive = owes the studio) is kept.
bool keeps(BalanceCondition condition, Money balance);

} // namespace tallyra
