#pragma once

#include "audit/domain/change_event_entity_type.h"
#include "reports/domain/report_results.h"
#include "reports/presentation/pages/report_screen.h"

#include <QDate>

#include <optional>

class QComboBox;
class QPushButton;

namespace tallyra {

// "/reports/audit-trail" ("Historial de cambios"): the change events of a period, newest first
// and at most 500, optionally of one entity type; exported as PDF or CSV into the general folder.
// The period is of the studio's whole calendar days: from the first of the current month to
// today, both by the studio's clock; a picked day counts whole, up to its last instant.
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
    QDate fromDay() const { return m_fromDay; }
    QDate toDay() const { return m_toDay; }

protected:
    ExportWork exportWork(ReportFormat format) override;

private:
    QCoro::Task<void> load();
    void refreshChips();

    QDate m_fromDay;
    QDate m_toDay;
    std::optional<ChangeEventEntityType> m_entityType;
    std::optional<AuditTrailReport> m_report;
    QPushButton* m_fromChip = nullptr;
    QPushButton* m_toChip = nullptr;
    QComboBox* m_typeFilter = nullptr;
};

} // namespace tallyra
