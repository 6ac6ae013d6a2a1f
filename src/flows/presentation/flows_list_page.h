#pragma once

#include "flows/domain/flow.h"
#include "flows/presentation/flow_screens.h"

#include <QAbstractListModel>
#include <QDate>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QWidget>

class QListView;
class QMenu;
class QStackedWidget;

namespace tallyra {

// The flows, one row each, in the order the store lists them.
class FlowsListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setFlows(QList<Flow> flows, QDate today);
    const Flow& flowAt(int row) const { return m_flows.at(row); }
    const QDate& today() const { return m_today; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<Flow> m_flows;
    QDate m_today;
};

// One flow row: the play or pause circle (only the flow's state: enabled or not), the name over
// the trigger's summary, then the menu button and the enable switch at the right. A click on the
// switch or the menu button asks for them; anywhere else, the circle included, opens the flow. A
// run starts only from the menu's "Ejecutar ahora".
class FlowRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 64;

    using QStyledItemDelegate::QStyledItemDelegate;

    static QRect switchRect(const QRect& row);
    static QRect menuRect(const QRect& row);
    static QRect iconRect(const QRect& row);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

Q_SIGNALS:
    void toggleRequested(int row, bool enabled);
    // `button`: the menu button's place in the view's viewport.
    void menuRequested(int row, const QRect& button);
    void openRequested(int row);
};

// The flows panel of the settings. Children: "flowsTitle", "newFlowButton", "modoPruebaBanner"
// ("modoPruebaConfigurar"), "flowsSpinner", "flowsError", "flowsEmpty" ("createFlowButton"),
// "flowsView"; a row's menu has "runNowAction" and "historyAction".
class FlowsListPage final : public QWidget {
    Q_OBJECT
public:
    enum class Shown { loading, error, empty, list };

    explicit FlowsListPage(FlowScreensDeps deps, QWidget* parent = nullptr);

    Shown shown() const;
    QListView* view() const { return m_view; }
    FlowsListModel* model() const { return m_model; }
    bool bannerShown() const;

    // What the row's switch, menu and tap do.
    void toggle(int row, bool enabled);
    QMenu* buildRowMenu(int row, QWidget* parent);
    // The row's menu shown under its button and opening leftwards, clear of the switch beside it;
    // it deletes itself when closed.
    QMenu* openRowMenu(int row);
    // "Ejecutar ahora": when the flow's message of this month already reached some clients, asks
    // first whom to send to (as "Re-correr" does); called off, nothing runs.
    void runNow(qint64 flowId);
    void openHistory(int row);
    void openEditor(int row);
    bool isRunning(qint64 flowId) const { return m_running.contains(flowId); }

Q_SIGNALS:
    // A manual run started here ended, whatever its outcome, with the page still shown.
    void runFinished(qint64 flowId);

private:
    void render();
    void refreshBanner();
    void ensureLoading();
    static QCoro::Task<void> setEnabled(FlowScreensDeps deps, qint64 flowId, bool enabled);
    static QCoro::Task<void> executeNow(QPointer<FlowsListPage> self, FlowScreensDeps deps, qint64 flowId,
                                        QString flowName);

    FlowScreensDeps m_deps;
    QWidget* m_banner = nullptr;
    QStackedWidget* m_states = nullptr;
    QListView* m_view = nullptr;
    FlowsListModel* m_model = nullptr;
    FlowRowDelegate* m_delegate = nullptr;
    QSet<qint64> m_running;
};

// The banner over the flows list while WhatsApp sends go to the test mode.
QWidget* makeModoPruebaBanner(std::function<void()> onConfigure, QWidget* parent);

} // namespace tallyra
