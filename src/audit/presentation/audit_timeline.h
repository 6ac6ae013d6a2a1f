#pragma once

#include "audit/domain/change_event_entity_type.h"
#include "audit/presentation/audit_field_changes.h"

#include <QTimeZone>
#include <QWidget>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace tallyra {

class AuditWatchService;
class ChangeEvent;
class ChangeEventWatch;

struct AuditTimelineDeps {
    // Reads the entity's events, again after every commit to the trail.
    std::shared_ptr<AuditWatchService> trail;
    // Days and times are shown in this zone; none: the machine's local time.
    std::optional<QTimeZone> timeZone;
    // Names and texts for the diff view's ids and codes; none: shown as stored.
    AuditDiffNames names;
};

// The change history of one entity, newest first, grouped by local day under Spanish headers.
// It takes the height of its content (the page around it scrolls) and reloads after every commit
// that writes the audit trail, so an edit made while it is shown appears in it.
// Children: "auditTimelineLoading", "auditTimelineError", "auditTimelineEmpty",
// "auditTimelineDay" (one per day, holding "auditTimelineDayHeader" and one "auditTimelineCard" per
// event with "auditTimelineChip", "auditTimelineDescription", "auditTimelineTime" and, when the
// event has both payloads, "auditTimelineDiff").
class AuditTimeline final : public QWidget {
    Q_OBJECT
public:
    AuditTimeline(AuditTimelineDeps deps, ChangeEventEntityType entityType, qint64 entityId, QWidget* parent = nullptr);
    ~AuditTimeline() override;

    // Reads the events again.
    void reload();

Q_SIGNALS:
    // A read reached the screen (successfully or not).
    void loaded(bool ok);

private:
    void showState();
    void replaceContent(QWidget* content);
    QWidget* buildDays();
    QWidget* buildCard(const ChangeEvent& event, QWidget* parent);
    void openDiff(const ChangeEvent& event);

    AuditTimelineDeps m_deps;
    std::unique_ptr<ChangeEventWatch> m_watch;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr;
};

} // namespace tallyra
