#pragma once

#include "audit/domain/change_event.h"

#include <QDialog>
#include <QTimeZone>

#include <optional>

namespace tallyra {

// One event's payloads side by side: "Antes" and "Después", each as indented canonical JSON
// ("-" when absent), under the description, the local time and the actor as stored.
// Children: "auditDiffTitle", "auditDiffSubtitle", "auditDiffBefore" and "auditDiffAfter" (the
// cards, each with a "auditDiffPayload" label), "auditDiffClose".
class AuditDiffDialog final : public QDialog {
    Q_OBJECT
public:
    // Times are shown in `zone`, or in the machine's local time without one.
    AuditDiffDialog(const ChangeEvent& event, std::optional<QTimeZone> zone, QWidget* parent = nullptr);
};

} // namespace tallyra
