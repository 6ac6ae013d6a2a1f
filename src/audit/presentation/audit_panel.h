#pragma once

#include "audit/domain/change_event.h"
#include "audit/domain/change_event_filter.h"
#include "audit/presentation/audit_field_changes.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QStyledItemDelegate>
#include <QTimeZone>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace tallyra {

class AuditWatchService;
class ChangeEventWatch;
class Clock;
class DatePresetBar;

// What the audit panel lists: a page of 200 events, newest first, of one entity type (or all)
// between two instants. Credential and template events are left out in the query itself
// unless asked for, so every page but the last holds 200 events.
struct AuditPanelQuery {
    static constexpr int kPageSize = 200;

    std::optional<ChangeEventEntityType> entityType{};
    // Calendar days as the date inputs hold them (00:00 UTC of the day; the upper one 23:59:59 UTC
    // of it); the filter reads them as the studio's whole days.
    std::optional<QDateTime> from{}; // from this day on
    std::optional<QDateTime> to{};   // up to the end of this day
    int offset = 0;
    bool includeCredentialVault = false;
    bool includeTemplates = true;

    ChangeEventFilter filter() const;
    // A filter the "Limpiar" button resets: entity type or dates (the switches do not count).
    bool hasNarrowing() const { return entityType || from || to; }
    bool operator==(const AuditPanelQuery&) const = default;
};

// The events of one page as list rows.
class AuditEventsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { subtitleRole = Qt::UserRole + 1, entityTypeRole, hasDiffRole };

    explicit AuditEventsModel(std::optional<QTimeZone> zone, QObject* parent = nullptr);

    void setEvents(std::vector<ChangeEvent> events);
    const ChangeEvent& event(int row) const { return m_events.at(size_t(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The entity type's label, " · ", the local time as dd/MM/yyyy HH:mm, " · ", the actor
    // ("sistema" for "system").
    static QString subtitleOf(const ChangeEvent& event, const std::optional<QTimeZone>& zone);

private:
    std::optional<QTimeZone> m_zone;
    std::vector<ChangeEvent> m_events;
};

// One event row: the entity's icon in a circle, the description, the subtitle and, for an event
// with both payloads, the "Ver diff" button at the end.
class AuditEventDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where the diff button of a row lies.
    static QRect diffRect(const QRect& row);

Q_SIGNALS:
    void diffClicked(const QModelIndex& index);
};

struct AuditPanelDeps {
    // The live pages of the trail: commits to it reload the shown page.
    std::shared_ptr<AuditWatchService> trail;
    // "Today" of the date presets and the pickers (not owned); none: the system clock.
    const Clock* clock = nullptr;
    // Times are shown in this zone; none: the machine's local time.
    std::optional<QTimeZone> timeZone;
    // Names and texts for the diff view's ids and codes; none: shown as stored.
    AuditDiffNames names;
};

// "Cambios": the whole audit trail with its filters, 200 events a page, kept live.
// Children: "auditDateBar", "auditEntityType", "auditShowCredentials", "auditShowTemplates",
// "auditFrom", "auditTo", "auditClear", "auditLoading", "auditError", "auditEmpty", "auditEvents"
// (a list view over AuditEventsModel), "auditLoadMore".
class AuditPanel final : public QWidget {
    Q_OBJECT
public:
    explicit AuditPanel(AuditPanelDeps deps, QWidget* parent = nullptr);
    ~AuditPanel() override;

    const AuditPanelQuery& query() const { return m_query; }
    // Any change of a filter returns to the first page.
    void setQuery(AuditPanelQuery query);
    // The next 200 older events (replacing the shown ones).
    void loadMore();
    void clearFilters();
    // Opens the before/after view of a shown row.
    void openDiff(int row);

    AuditEventsModel* model() const { return m_model; }
    // 0 loading, 1 error, 2 empty, 3 rows.
    int shownState() const;

    // "Desde: 10/03/2025" (UTC date) or the bare caption.
    static QString boundCaption(const QString& caption, const std::optional<QDateTime>& bound);

Q_SIGNALS:
    // A page (or its failure) reached the screen.
    void loaded();

private:
    void watch();
    void render();
    void syncControls();
    void pickBound(bool lower);

    AuditPanelDeps m_deps;
    AuditPanelQuery m_query;
    std::unique_ptr<ChangeEventWatch> m_watch;
    AuditEventsModel* m_model = nullptr;
    DatePresetBar* m_dateBar = nullptr;
    QComboBox* m_entityType = nullptr;
    QCheckBox* m_credentials = nullptr;
    QCheckBox* m_templates = nullptr;
    QPushButton* m_from = nullptr;
    QPushButton* m_to = nullptr;
    QPushButton* m_clear = nullptr;
    QStackedWidget* m_states = nullptr;
    QListView* m_list = nullptr;
    QPushButton* m_loadMore = nullptr;
};

// The settings' audit section: "Cambios" (the audit panel) and "Integraciones" (the view given,
// the API call log) behind a segmented selector; both stay alive while switching. Each segment
// shows a count: the first page of the default query ("200+" when full), and the count the
// integrations view reports through setIntegrationsCount.
// Children: "auditSegmentChanges", "auditSegmentIntegrations", "auditChangesCount",
// "auditIntegrationsCount", "auditWorkspaceStack".
class AuditWorkspace final : public QWidget {
    Q_OBJECT
public:
    AuditWorkspace(AuditPanelDeps deps, QWidget* integrations, QWidget* parent = nullptr);
    ~AuditWorkspace() override;

    AuditPanel* panel() const { return m_panel; }
    int currentSegment() const;
    void selectSegment(int index);
    void setIntegrationsCount(int count);

    // "200+" from 200 events on, else the number.
    static QString countText(std::size_t count);

private:
    void updateChangesCount();

    AuditPanel* m_panel = nullptr;
    std::unique_ptr<ChangeEventWatch> m_countWatch;
    QPushButton* m_changes = nullptr;
    QPushButton* m_integrations = nullptr;
    QLabel* m_changesCount = nullptr;
    QLabel* m_integrationsCount = nullptr;
    QStackedWidget* m_stack = nullptr;
};

} // namespace tallyra
