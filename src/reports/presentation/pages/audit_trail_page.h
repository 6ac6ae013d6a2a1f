#pragma once

#include "audit/domain/change_event_entity_type.h"
#include "reports/domain/report_results.h"
#include "reports/presentation/pages/report_screen.h"

#include <QDateTime>

#include <optional>

class QComboBox;
class QPushButton;

namespace tallyra {

// "/reports/audit-trail" ("Historial de cambios"): the change events of a period, newest first
// and at most 500, optionally of one entity type; exported as PDF or CSV into the general folder.
// The period starts at 00:00 UTC of the first day of the current month and ends now; a picked
// "Hasta" day ends at 23:59:59 UTC of that day.
// Children: "fromChip", "toChip", "entityTypeFilter", "auditEventTable" (a ReportPreviewTable).
class AuditTrailPage final : public ReportScreen {
    Q_OBJECT
public:
    explicit AuditTrailPage(ReportScreensDeps deps, QWidget* parent = nullptr);

    // What the tests drive and read.
    void setFromDay(QDate day);
    void setToDay(QDate day);
    void setEntityType(std::optional<ChangeEventEntityType> entityType);
    const std::optional<AuditTrailReport>& report() const { return m_report; }
    QDate fromDay() const { return m_from.toUTC().date(); }
    QDate toDay() const { return m_to.toLocalTime().date(); }

protected:
    ExportWork exportWork(ReportFormat format) override;

private:
    QCoro::Task<void> load();
    void refreshChips();

    QDateTime m_from;
    QDateTime m_to;
    std::optional<ChangeEventEntityType> m_entityType;
    std::optional<AuditTrailReport> m_report;
    QPushButton* m_fromChip = nullptr;
    QPushButton* m_toChip = nullptr;
    QComboBox* m_typeFilter = nullptr;
};

} // namespace tallyra
