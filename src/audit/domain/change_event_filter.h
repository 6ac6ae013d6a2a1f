#pragma once

#include "audit/domain/change_event_entity_type.h"

#include <QDate>
#include <QDateTime>
#include <QList>

#include <optional>

namespace tallyra {

// Which part of the trail a list covers. Stored times carry three or six fraction digits, so
// bounds compare on the first 23 characters (to the millisecond) of the UTC ISO text.
struct ChangeEventFilter {
    std::optional<ChangeEventEntityType> entityType{};
    std::optional<QDateTime> from{};  // events at or after this instant
    std::optional<QDateTime> until{}; // events strictly before this instant
    // Events of these entity types are left out by the query itself, so a page of a list is
    // never cut short by events dropped after it was read.
    QList<ChangeEventEntityType> excludedTypes{};

    // Events from `from` up to and including `to`, whose whole millisecond counts.
    static ChangeEventFilter between(std::optional<ChangeEventEntityType> entityType,
                                     std::optional<QDateTime> from, std::optional<QDateTime> to);
    // The studio's whole calendar days (the machine's local days), `lastDay` included: from the
    // first day's first instant up to, not including, the first instant of the day after the last,
    // so the last second (23:59:59.001 and later) is not lost and 22:30 in Argentina, already the
    // next day in UTC, stays on its own day.
    static ChangeEventFilter days(std::optional<ChangeEventEntityType> entityType, std::optional<QDate> firstDay,
                                  std::optional<QDate> lastDay);

    bool operator==(const ChangeEventFilter&) const = default;
};

} // namespace tallyra
