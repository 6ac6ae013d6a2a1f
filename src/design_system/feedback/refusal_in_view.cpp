#include "design_system/feedback/refusal_in_view.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>

namespace tallyra {

namespace {

int depthOf(const QWidget* widget)
{
    int depth = 0;
    for (; widget; widget = widget->parentWidget())
        ++depth;
    return depth;
}

// The scroll areas whose form holds `widget`, added to `areas` once.
void addScrollAreasAround(const QWidget* widget, QList<QScrollArea*>& areas)
{
    for (QWidget* up = widget ? widget->parentWidget() : nullptr; up; up = up->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(up);
        if (area && area->widget() && area->widget()->isAncestorOf(widget) && !areas.contains(area))
            areas.append(area);
    }
}

// Scrolls `area` so that the whole of `widget` and some room around it are in sight, as far as the
// area allows. QScrollArea::ensureWidgetVisible keeps only a text field's cursor in sight, which may
// leave the field's frame cut.
void showWhole(QScrollArea* area, const QWidget* widget)
{
    constexpr int kRoom = 50;
    const QRect place(widget->mapTo(area->widget(), QPoint(0, 0)), widget->size());
    const QSize view = area->viewport()->size();
    area->ensureVisible(place.center().x(), place.center().y(), std::min(place.width() / 2 + kRoom, view.width() / 2),
                        std::min(place.height() / 2 + kRoom, view.height() / 2));
}

// Messages shown a moment ago have no place in their form yet: each pass lays out one more level
// of widgets, from the message's own layout up to the scroll area that sizes the form.
void settleLayouts(const QWidget* shown)
{
    for (const QWidget* level = shown; level; level = level->parentWidget()) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (level->isWindow())
            break;
    }
}

} // namespace

void bringRefusalIntoView(QWidget* field, QWidget* message)
{
    // What its window shows once it is shown (a dialog may be checked before it opens).
    const auto shown = [](const QWidget* widget) { return widget && widget->isVisibleTo(widget->window()); };
    if (!shown(field))
        field = nullptr;
    if (!shown(message))
        message = nullptr;
    if (!field && !message)
        return;
    settleLayouts(message ? message : field);
    QList<QScrollArea*> areas;
    addScrollAreasAround(message, areas);
    addScrollAreasAround(field, areas);
    // Inner areas first, so an outer one scrolls to where the inner one left the field.
    std::stable_sort(areas.begin(), areas.end(),
                     [](const QScrollArea* a, const QScrollArea* b) { return depthOf(a) > depthOf(b); });
    for (QScrollArea* area : areas) {
        if (message && area->widget()->isAncestorOf(message))
            showWhole(area, message);
        if (field && area->widget()->isAncestorOf(field))
            showWhole(area, field);
    }
    if (field)
        field->setFocus(Qt::OtherFocusReason);
}

void keepFocusedFieldInView(QScrollArea* area)
{
    area->setFocusPolicy(Qt::NoFocus);
    QObject::connect(qApp, &QApplication::focusChanged, area, [area](QWidget* old, QWidget* now) {
        // A window coming back to the front keeps its scroll.
        if (!old || !now || QGuiApplication::mouseButtons() != Qt::NoButton)
            return;
        if (area->widget() && area->widget()->isAncestorOf(now))
            showWhole(area, now);
    });
}

} // namespace tallyra
