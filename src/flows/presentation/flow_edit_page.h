#pragma once

#include "flows/presentation/action_draft.h"
#include "flows/presentation/flow_screens.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tallyra {

class GuidedAudienceFiltersPanel;
class RecipientModeSelector;
class Spinner;
class WhatsAppActionEditor;

// The date a trigger falls on in the current month of `today` (day d for a fixed day).
QDate resolvedForCurrentMonth(const TriggerSchedule& trigger, const QDate& today);
// "31/01".
QString dayMonthText(const QDate& date);
// The trigger drop-down's items: the 28 days, then the three end-of-month kinds.
QList<std::pair<QString, TriggerSchedule>> triggerChoices();

// Creates a flow or changes one: its name, trigger day, audience and ordered actions.
// Children: "pageBack", "pageTitle", "editorSpinner", "testModeBadge", "flowName", "nameError",
// "triggerCombo", "guidedAudienceFiltersPanel", "messageHeading" and "recipientModeSelector" (shown only when
// a WhatsApp action exists), "addActionButton",
// "actionCard_<i>" (with "actionTitle", "deleteAction", "dragHandle"), "pageError",
// "cancelButton", "saveButton".
class FlowEditPage final : public QWidget {
    Q_OBJECT
public:
    FlowEditPage(FlowScreensDeps deps, std::optional<qint64> flowId, QWidget* parent = nullptr);

    bool isLoaded() const { return m_loaded; }
    bool isSaving() const { return m_saving; }
    const QList<std::shared_ptr<ActionDraft>>& drafts() const { return m_drafts; }
    const TriggerSchedule& trigger() const { return m_trigger; }
    Audience audience() const;
    QString pageError() const;
    QString nameError() const;

    QLineEdit* nameField() const { return m_name; }
    QComboBox* triggerCombo() const { return m_triggerCombo; }
    GuidedAudienceFiltersPanel* audiencePanel() const { return m_audiencePanel; }
    RecipientModeSelector* recipientModeSelector() const { return m_modeSelector; }
    WhatsAppActionEditor* whatsAppEditor(int index) const;

    void addAction(FlowActionKind kind);
    void removeAction(int index);
    // A drag from `from` to `to`, both counted before the move.
    void moveAction(int from, int to);
    void setTrigger(const TriggerSchedule& trigger);
    void save();

Q_SIGNALS:
    void loadFinished();
    // A save ended with the page still open (on success the page has navigated away).
    void saveFinished(bool stored);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildForm();
    void rebuildActions();
    void updateMessageSection();
    void openAddActionDialog();
    bool validate();
    void setSaving(bool saving);
    void setPageError(const std::optional<QString>& text);
    static QCoro::Task<void> hydrate(QPointer<FlowEditPage> self, FlowScreensDeps deps, qint64 flowId);
    static QCoro::Task<void> store(QPointer<FlowEditPage> self, FlowScreensDeps deps, std::optional<qint64> flowId,
                                   Flow flow, QList<FlowAction> actions, bool warnVariableDate);

    FlowScreensDeps m_deps;
    std::optional<qint64> m_flowId;
    bool m_loaded = false;
    bool m_saving = false;
    TriggerSchedule m_trigger = TriggerSchedule::monthlyOnDay(1);
    std::optional<TriggerSchedule> m_loadedTrigger;
    ClientsListFilter m_filter;
    BalanceCondition m_balance = BalanceCondition::todos;
    RecipientMode m_mode = RecipientMode::all;
    QList<std::shared_ptr<ActionDraft>> m_drafts;

    QStackedWidget* m_states = nullptr;
    QLineEdit* m_name = nullptr;
    QLabel* m_nameError = nullptr;
    QComboBox* m_triggerCombo = nullptr;
    GuidedAudienceFiltersPanel* m_audiencePanel = nullptr;
    RecipientModeSelector* m_modeSelector = nullptr;
    QLabel* m_messageHeading = nullptr;
    QWidget* m_addAction = nullptr;
    QWidget* m_actionsBox = nullptr;
    QVBoxLayout* m_actionsLayout = nullptr;
    QLabel* m_pageError = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
    Spinner* m_saveSpinner = nullptr;
    int m_dragFrom = -1;
};

} // namespace tallyra
