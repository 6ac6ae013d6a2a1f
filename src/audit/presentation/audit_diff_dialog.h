#pragma once

#include "audit/domain/change_event.h"
#include "audit/presentation/audit_field_changes.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QTimeZone>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace tallyra {

// One event's change: each field by its Spanish label with its value before and after (ids
// named, changed fields marked), and one click away the two payloads as indented canonical JSON
// ("-" when absent), under the description, the local time and the author.
// Children: "auditDiffTitle", "auditDiffSubtitle", "auditDiffSummary", "auditDiffRawToggle",
// "auditDiffFields" holding one "auditDiffRow" per field (property "changed"; labels
// "auditDiffRowLabel", "auditDiffRowBefore", "auditDiffRowAfter"), "auditDiffBefore" and
// "auditDiffAfter" (the JSON cards, each with a "auditDiffPayload" label), "auditDiffClose".
class AuditDiffDialog final : public QDialog {
    Q_OBJECT
public:
    // Times are shown in `zone`, or in the machine's local time without one.
    AuditDiffDialog(const ChangeEvent& event, std::optional<QTimeZone> zone, AuditDiffNames names = {},
                    QWidget* parent = nullptr);

    const QList<AuditFieldRow>& rows() const { return m_rows; }
    bool showsRawJson() const;
    void setShowsRawJson(bool raw);
    // Still looking up the names of the ids shown.
    bool isNaming() const { return m_naming; }

Q_SIGNALS:
    void namesResolved();

private:
    QWidget* buildFields(QWidget* parent);
    static QCoro::Task<void> resolveNames(QPointer<AuditDiffDialog> self, AuditDiffNames names,
                                          QList<std::pair<QString, qint64>> wanted);

    QList<AuditFieldRow> m_rows;
    // The labels showing each (key, id) as "#id" until its name arrives.
    QMultiHash<QString, QPointer<QLabel>> m_idLabels;
    QStackedWidget* m_views = nullptr;
    QPushButton* m_rawToggle = nullptr;
    bool m_naming = false;
};

} // namespace tallyra
