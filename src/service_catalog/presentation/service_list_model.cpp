/*
 * Feeds a list view with services and paints each as a line with the name above its periodicity.
 * The model keeps its own list, replaced as a whole by setServices(), and answers by role. The
 * delegate reads those roles through the index and never touches a Service. paint() and sizeHint()
 * add up the same two fonts and the same gap, so a change in one has to be made in the other.
 */
#include "service_catalog/presentation/service_list_model.h"

#include "design_system/components/pill.h"
#include "design_system/theme/theme.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>

namespace tallyra {

namespace {

constexpr int kPadding = 16;
constexpr int kPillGap = 8;
// Shared by the pill and the accessible text, so both say the same word.
const QString kInactive = QStringLiteral("inactivo");

} // namespace

void ServiceListModel::setServices(QList<Service> services)
{
    // A reset makes attached views drop their selection and current row; rowOf() finds a service's
    // row again afterwards.
    beginResetModel();
    m_services = std::move(services);
    endResetModel();
}

int ServiceListModel::rowOf(qint64 id) const
{
    for (int row = 0; row < m_services.size(); ++row)
        if (m_services.at(row).id() == id)
            return row;
    return -1;
}

int ServiceListModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(m_services.size());
}

QVariant ServiceListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_services.size())
        return {};
    const Service& service = m_services.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return service.name();
    case Qt::ToolTipRole:
        return service.name();
    case Qt::AccessibleTextRole:
        // Italics and the pill say nothing to a screen reader, so the state is put in words after
        // the name.
        return service.active() ? service.name() : service.name() + QStringLiteral(" (") + kInactive + QLatin1Char(')');
    case idRole:
        return service.id();
    case activeRole:
        return service.active();
    case periodicityRole:
        return labelOf(service.periodicity());
    default:
        return {};
    }
}

void ServiceListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The hover and selection background the style draws for every line.
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    // initStyleOption() has just filled in the name; left there, the style would draw it beneath
    // the one painted below.
    base.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

    const Theme& theme = Theme::current();
    const bool active = index.data(ServiceListModel::activeRole).toBool();
    QFont nameFont = theme.font(TextRole::bodyLarge);
    nameFont.setItalic(!active);
    const QFont periodFont = theme.font(TextRole::bodySmall);
    const QFont pillFont = theme.font(TextRole::labelMedium);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics periodMetrics(periodFont);
    const QFontMetrics pillMetrics(pillFont);

    // The painter is shared with the view's other lines, so the font and pen set here are undone
    // at the end.
    painter->save();
    const QRect rect = option.rect.adjusted(kPadding, 0, -kPadding, 0);
    const int total = nameMetrics.height() + 2 + periodMetrics.height();
    const int top = rect.top() + (rect.height() - total) / 2;
    const int pillWidth = active ? 0 : pillMetrics.horizontalAdvance(kInactive) + 16;
    // The pill's room is set aside first, so a long name is cut and the pill stays inside: 300
    // wide with a pill of 60 leaves 232. The lower bound of 0 covers very narrow views.
    const int nameRoom = std::max(0, rect.width() - (active ? 0 : pillWidth + kPillGap));
    const QString name = nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, nameRoom);
    painter->setFont(nameFont);
    painter->setPen(theme.scheme().onSurface);
    painter->drawText(QRect(rect.left(), top, nameRoom, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    if (!active) {
        const PillColors colors = pillColors(PillVariant::neutral, theme);
        const int height = pillMetrics.height() + 4;
        // Measured on the name after cutting, so the pill follows the text actually drawn.
        const QRect pill(rect.left() + nameMetrics.horizontalAdvance(name) + kPillGap,
                         top + (nameMetrics.height() - height) / 2, pillWidth, height);
        paintPillShape(*painter, pill, kInactive, colors, pillFont);
    }
    painter->setFont(periodFont);
    painter->setPen(theme.tokens().textMuted);
    painter->drawText(QRect(rect.left(), top + nameMetrics.height() + 2, rect.width(), periodMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, index.data(ServiceListModel::periodicityRole).toString());
    painter->restore();
}

QSize ServiceListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Theme& theme = Theme::current();
    // The `total` of paint() plus 20, which leaves 10 above and 10 below the text.
    const int height = QFontMetrics(theme.font(TextRole::bodyLarge)).height() + 2 +
                       QFontMetrics(theme.font(TextRole::bodySmall)).height() + 20;
    // As wide as the view gives: the text is cut to fit.
    return {0, height};
}

} // namespace tallyra
