#pragma once

#include "audit/domain/audit_time.h"
#include "audit/domain/change_event_type.h"
#include "audit/domain/payload.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace tallyra::audit_ui {

// The instant in `zone`, or in the machine's local time without one.
QDateTime localTimeOf(AuditTime time, const std::optional<QTimeZone>& zone);

// "yyyy-MM-dd" of a local date: the key that groups a timeline's events by day.
QString dayKeyOf(const QDateTime& local);

// "05 de marzo de 2025" for the key "2025-03-05"; a key not made of three parts joined by "-"
// is shown unchanged.
QString formatDayHeader(const QString& key);

// The chip colour of an event type: a fixed colour per kind of change (white text on it).
QColor colorForEventType(ChangeEventType type);

// A payload as the diff view shows it: its canonical JSON indented by two blanks per level, one
// key per line, or "-" without a payload.
QString formatPayload(const std::optional<Payload>& payload);

} // namespace tallyra::audit_ui
