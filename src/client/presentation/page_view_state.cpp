/*
 * Saves the vertical scroll offsets and current rows of the scrolling widgets under a root and
 * puts them back on a rebuilt tree. capture and restore both key a widget by placeOf, so a value
 * returns only where the new tree yields the same path. Content may arrive after restore, so
 * keepScroll and keepRow try at once and again on each change of range or model, until the value
 * takes or the time window closes.
 */
#include "client/presentation/page_view_state.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QItemSelectionModel>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <memory>

namespace tallyra {

namespace {

// A rebuilt page lays out and loads in a few turns of the event loop; past this a late change of
// its length is the user's doing, not the rebuild's.
constexpr int kRestoreWindowMs = 3000;

// The widget's place in the page: the names (or classes) of its ancestors below the root and its
// rank among its parent's children of the same class.
QString placeOf(const QWidget* widget, const QWidget* root)
{
    QStringList parts;
    for (const QObject* at = widget; at && at != root; at = at->parent()) {
        int rank = 0;
        if (const QObject* parent = at->parent()) {
            for (const QObject* sibling : parent->children()) {
                if (sibling == at)
                    break;
                // Only earlier siblings with the same class and the same name count. Two unnamed
                // QTableViews inside "page" become "page#0/QTableView#0" and
                // "page#0/QTableView#1", and adding a sibling with another name moves neither.
                if (sibling->metaObject() == at->metaObject() && sibling->objectName() == at->objectName())
                    ++rank;
            }
        }
        const QString name = at->objectName().isEmpty() ? QString::fromLatin1(at->metaObject()->className())
                                                        : at->objectName();
        parts.prepend(name + QLatin1Char('#') + QString::number(rank));
    }
    return parts.join(QLatin1Char('/'));
}

void keepScroll(QScrollBar* bar, int wanted)
{
    // The list is shared because the lambdas are copied into the connections before it is filled;
    // each copy must reach the same handles to disconnect them.
    auto connections = std::make_shared<QList<QMetaObject::Connection>>();
    QPointer<QScrollBar> guarded(bar);
    const auto stop = [connections] {
        for (const QMetaObject::Connection& connection : std::as_const(*connections))
            QObject::disconnect(connection);
        connections->clear();
    };
    const auto apply = [guarded, wanted, stop] {
        if (!guarded)
            return;
        // setValue clamps to the current range: wanting 400 while the maximum is 150 gives 150, so
        // the connections stay and the next rangeChanged tries again. It does not emit
        // actionTriggered, so only the user's own scrolling ends the attempt through that signal.
        guarded->setValue(wanted);
        if (guarded->value() == wanted)
            stop();
    };
    *connections << QObject::connect(bar, &QScrollBar::rangeChanged, bar, apply)
                 << QObject::connect(bar, &QScrollBar::actionTriggered, bar, stop);
    QTimer::singleShot(kRestoreWindowMs, bar, stop);
    apply();
}

void keepRow(QAbstractItemView* view, int row)
{
    QAbstractItemModel* model = view->model();
    if (!model || !view->selectionModel())
        return;
    auto connections = std::make_shared<QList<QMetaObject::Connection>>();
    QPointer<QAbstractItemView> guarded(view);
    const auto stop = [connections] {
        for (const QMetaObject::Connection& connection : std::as_const(*connections))
            QObject::disconnect(connection);
        connections->clear();
    };
    const auto apply = [guarded, row, stop] {
        // Row 12 of a model holding 10 rows has to wait for a later insert, reset or layout
        // change.
        if (!guarded || !guarded->model() || row >= guarded->model()->rowCount(guarded->rootIndex()))
            return;
        guarded->setCurrentIndex(guarded->model()->index(row, 0, guarded->rootIndex()));
        stop();
    };
    *connections << QObject::connect(model, &QAbstractItemModel::rowsInserted, view, apply)
                 << QObject::connect(model, &QAbstractItemModel::modelReset, view, apply)
                 << QObject::connect(model, &QAbstractItemModel::layoutChanged, view, apply);
    QTimer::singleShot(kRestoreWindowMs, view, stop);
    apply();
}

} // namespace

PageViewState PageViewState::capture(const QWidget* root)
{
    PageViewState state;
    if (!root)
        return state;
    for (const QAbstractScrollArea* area : root->findChildren<QAbstractScrollArea*>()) {
        const int value = area->verticalScrollBar()->value();
        // Offset 0 is where a fresh area starts, so it is not worth storing.
        if (value > 0)
            state.m_scroll.insert(placeOf(area, root), value);
        const auto* view = qobject_cast<const QAbstractItemView*>(area);
        // Only the row number is kept; keepRow selects column 0 of that row under the view's root
        // index.
        if (view && view->selectionModel() && view->currentIndex().isValid())
            state.m_rows.insert(placeOf(area, root), view->currentIndex().row());
    }
    return state;
}

void PageViewState::restore(QWidget* root) const
{
    if (!root || isEmpty())
        return;
    for (QAbstractScrollArea* area : root->findChildren<QAbstractScrollArea*>()) {
        const QString place = placeOf(area, root);
        if (const auto row = m_rows.constFind(place); row != m_rows.cend()) {
            if (auto* view = qobject_cast<QAbstractItemView*>(area))
                keepRow(view, *row);
        }
        // After the row: making a row current may scroll it into view.
        if (const auto value = m_scroll.constFind(place); value != m_scroll.cend())
            keepScroll(area->verticalScrollBar(), *value);
    }
}

} // namespace tallyra
