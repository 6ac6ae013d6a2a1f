/*
 * Wraps Qt's Fusion style and passes on to it whatever it does not change: two hints, the check
 * box and radio button indicators, and the delegates of drop-downs. Qt calls polish when a widget
 * takes on the style and unpolish when it gives it up, and one FocusedWheelGuard, shared by all
 * widgets, follows both calls. Colours are read from the current theme at each paint, so no copy
 * here can go stale.
 */
#include "design_system/theme/brivant_style.h"

#include "design_system/theme/focused_wheel.h"
#include "design_system/theme/theme.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>
#include <QStyledItemDelegate>

namespace tallyra {

BrivantStyle::BrivantStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    , m_wheel(new FocusedWheelGuard(this))
{
}

int BrivantStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                            QStyleHintReturn* returnData) const
{
    switch (hint) {
    case SH_ToolTip_WakeUpDelay:
        return 500;
    case SH_DialogButtonBox_ButtonsHaveIcons:
        return 0;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

void BrivantStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    m_wheel->guard(widget);
    auto* combo = qobject_cast<QComboBox*>(widget);
    if (!combo || !combo->itemDelegate())
        return;
    // Only Qt's own delegates are replaced; a screen's own delegate stays.
    const QByteArray kind = combo->itemDelegate()->metaObject()->className();
    // Compared by name because these classes are private to Qt. The replacement has another name,
    // so polishing the same drop-down again leaves it in place.
    if (kind == "QComboBoxDelegate" || kind == "QComboMenuDelegate")
        combo->setItemDelegate(new QStyledItemDelegate(combo));
}

void BrivantStyle::unpolish(QWidget* widget)
{
    m_wheel->release(widget);
    QProxyStyle::unpolish(widget);
}

void BrivantStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    const bool checkBox = element == PE_IndicatorCheckBox || element == PE_IndicatorItemViewItemCheck;
    if (!checkBox && element != PE_IndicatorRadioButton) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const ColorScheme& s = Theme::current().scheme();
    const bool enabled = option->state & State_Enabled;
    // A partly checked box counts as on: it gets the filled square, with a dash in place of the
    // tick.
    const bool on = option->state & (State_On | State_NoChange);
    QColor accent = s.primary;
    QColor edge = orElse(s.onSurfaceVariant, s.onSurface);
    if (!enabled) {
        accent = s.onSurface;
        accent.setAlphaF(0.38f);
        edge = accent;
    }
    const qreal side = std::min(option->rect.width(), option->rect.height());
    // The largest centred square: a rectangle 20 by 16 gives a side of 16, moved 2 to the right.
    const QRectF box(option->rect.x() + (option->rect.width() - side) / 2.0,
                     option->rect.y() + (option->rect.height() - side) / 2.0, side, side);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (checkBox) {
        // Half the 1.5 pen width, so the outline stays inside the box. The filled box has no
        // outline and takes the inset back.
        const QRectF frame = box.adjusted(0.75, 0.75, -0.75, -0.75);
        if (on) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(accent);
            painter->drawRoundedRect(frame.adjusted(-0.75, -0.75, 0.75, 0.75), 3, 3);
            painter->setPen(QPen(enabled ? s.onPrimary : s.surface, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            QPainterPath mark;
            if (option->state & State_NoChange) {
                mark.moveTo(frame.left() + side * 0.25, frame.center().y());
                mark.lineTo(frame.right() - side * 0.25, frame.center().y());
            } else {
                // With a side of 16 the tick runs from (4.27, 8.75) through (7.47, 11.63) to
                // (12.05, 5.55), measured from the box's corner.
                mark.moveTo(frame.left() + side * 0.22, frame.top() + side * 0.5);
                mark.lineTo(frame.left() + side * 0.42, frame.top() + side * 0.68);
                mark.lineTo(frame.right() - side * 0.2, frame.top() + side * 0.3);
            }
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(mark);
        } else {
            painter->setPen(QPen(edge, 1.5));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(frame, 3, 3);
        }
    } else {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(on ? accent : edge, 1.5));
        painter->drawEllipse(box.adjusted(0.75, 0.75, -0.75, -0.75));
        if (on) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(accent);
            // The last two arguments are radii, so a side of 16 gives a dot 8 across.
            painter->drawEllipse(box.center(), side * 0.25, side * 0.25);
        }
    }
    painter->restore();
}

} // namespace tallyra
