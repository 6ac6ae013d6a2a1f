#pragma once

#include "client/domain/client.h"
#include "shared/domain/money.h"

#include <QDateTime>
#include <QList>

namespace tallyra {

struct ChildRow {
    Client client;
    Money balance{0};

    ChildRow copyWith(Money newBalance) const { return ChildRow{client, newBalance}; }
    bool operator==(const ChildRow&) const = default;
};

struct GroupReportRow {
    Client principal;
    Money ownBalance{0};
    QList<ChildRow> children{};
    Money total{0}; // own balance plus every child's

    bool operator==(const GroupReportRow&) const = default;
};

// A principal account without secondary accounts.
struct UngroupedRow {
    Client client;
    Money balance{0};

    bool operator==(const UngroupedRow&) const = default;
};

// The balances of the account groups; the date is shown only, it limits no balance. Each account
// carries what the report shows (id, business name, link); the register's other fields are empty.
struct GroupReport {
    QList<GroupReportRow> groups{};
    QList<UngroupedRow> ungrouped{};
    QDateTime asOf{};
    Money grandTotal{0};

    bool isEmpty() const { return groups.isEmpty() && ungrouped.isEmpty(); }
    bool hasUngrouped() const { return !ungrouped.isEmpty(); }
    bool operator==(const GroupReport&) const = default;
};

} // namespace tallyra
