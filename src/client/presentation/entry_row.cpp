/*
 * Draws ledger entries as painted list rows, with no widget per row, and turns clicks and keys
 * into entry actions. EntryListModel holds the entries and the indices of those shown,
 * EntryRowDelegate measures and paints them, and EntryListView joins the two and calls the
 * actions. Painting, hit tests and menu placement share the delegate's geometry(), so a button
 * reacts where it is drawn. Heights rest on cached font metrics, which the view refreshes in
 * measure() after new rows or a style or font change; the view then reports the height of all its
 * rows as its size hint.
 */
#include "client/presentation/entry_row.h"

#include "client/presentation/entry_menu.h"
#include "client/presentation/ledger_entry_text.h"
#include "client/presentation/ledger_lookup.h"
#include "design_system/components/pill.h"
#include "design_system/theme/text_theme.h"
#include "design_system/theme/theme.h"
#include "shared/domain/date_functions.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

namespace tallyra {

namespace {

constexpr int kDateWidth = 110;
constexpr int kStatusWidth = 130;
constexpr int kAmountWidth = 160;
constexpr int kMenuWidth = 36;
// Kept free at the right of a deleted row in place of the menu button. It is 12 wider than the
// button, so the amount there ends further left than on a live row without "Imputar".
constexpr int kDeletedBlank = 48;
constexpr int kGap = 12;
constexpr int kPadX = 8;
constexpr int kPadY = 6;
constexpr int kLineGap = 2;

PillVariant pillVariantFor(FeeStatus status)
{
    switch (status) {
    case FeeStatus::pagado:
        return PillVariant::success;
    case FeeStatus::pendiente:
        return PillVariant::danger;
    case FeeStatus::parcial:
        return PillVariant::warning;
    }
    // Reached only by a value outside the three cases above.
    return PillVariant::neutral;
}

bool isParcial(const LedgerEntryView& view)
{
    // rowHeight() uses this to reserve the two small lines that paint() adds under a partly paid
    // amount. The two conditions must stay in step, or those lines would run out of the row.
    return !view.isReverted && view.outstanding && feeStatusOf(view) == FeeStatus::parcial;
}

qint64 unappliedCents(const LedgerEntryView& view)
{
    // No value means nothing left to apply, so callers can test for more than zero without looking
    // at the optional.
    return view.unapplied ? view.unapplied->cents() : 0;
}

QFont semiBold(QFont font)
{
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

EntryListModel::EntryListModel(QObject* parent) : QAbstractListModel(parent) {}

void EntryListModel::setRows(const QList<LedgerEntryView>& all, const QList<int>& indices,
                             const QHash<qint64, QString>& serviceNames, const LedgerLookup& lookup)
{
    // Each row keeps its position in the full list and the id that undoes its reversal, looked up
    // once here because the lookup itself is not kept. Every index must be valid for the list
    // passed with it.
    QList<Row> rows;
    rows.reserve(indices.size());
    for (int index : indices)
        rows.push_back(Row{index, lookup.unrevertIdFor(all.at(index))});
    // Rows point into the entries by position, so both are swapped inside one reset; a view
    // reading between the two would see the wrong entry. The reset also makes views forget their
    // current index.
    beginResetModel();
    m_entries = all;
    m_rows = std::move(rows);
    m_serviceNames = serviceNames;
    endResetModel();
}

// Searches only the rows shown: an entry that is in the full list but not among the indices gives
// -1.
int EntryListModel::rowOf(qint64 entryId) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (viewAt(i).entry.id == entryId)
            return i;
    return -1;
}

QString EntryListModel::description(int index) const
{
    return resolveEntryDescription(viewAt(index).entry, m_serviceNames);
}

int EntryListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent, which would be a row, has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const LedgerEntry& entry = viewAt(index.row()).entry;
    switch (role) {
    case entryIdRole:
        return entry.id;
    case dateTextRole:
        return formatDateForDisplay(entry.occurredAt);
    case deletedRole:
        return !entry.isLive();
    // The row may cut a long description with an ellipsis; the tooltip and the accessible text
    // give it in full.
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        return description(index.row());
    default:
        return {};
    }
}

EntryRowDelegate::EntryRowDelegate(bool withFeeStatus, bool withImputar, QObject* parent)
    : QStyledItemDelegate(parent), m_withFeeStatus(withFeeStatus), m_withImputar(withImputar)
{
    refreshMetrics();
}

// Measured once and kept, since every row height and rectangle needs these values. After a theme
// or font change they are stale until this runs again.
void EntryRowDelegate::refreshMetrics()
{
    const Theme& theme = Theme::current();
    m_body = theme.font(TextRole::bodyMedium);
    m_small = theme.font(TextRole::bodySmall);
    m_label = theme.font(TextRole::labelMedium);
    m_bodyHeight = QFontMetrics(m_body).height();
    m_smallHeight = QFontMetrics(m_small).height();
    m_labelHeight = QFontMetrics(m_label).height();
    m_imputarWidth = QFontMetrics(theme.font(TextRole::labelLarge)).horizontalAdvance(QStringLiteral("Imputar")) + 24;
}

// The one rule for the "Imputar" button: geometry() uses it to reserve the space and
// EntryListView::imputar() checks it again before acting.
bool EntryRowDelegate::offersImputar(const LedgerEntryView& view) const
{
    return m_withImputar && view.entry.isLive() && !view.isReverted && unappliedCents(view) > 0;
}

int EntryRowDelegate::rowHeight(const LedgerEntryView& view) const
{
    // The tallest of three parts decides. With heights of 20 for body, 16 for small and 15 for
    // label text, a plain row takes max(20, 20, 28) + 12 + 1 = 41, and a partly paid one 20 + 2 *
    // 18 = 56, plus 13 = 69.
    int text = m_bodyHeight;
    if (unappliedCents(view) > 0)
        text += kLineGap + m_smallHeight;
    if (!view.entry.isLive())
        text += kLineGap + m_labelHeight + 4;
    const int amount = isParcial(view) ? m_bodyHeight + 2 * (kLineGap + m_smallHeight) : m_bodyHeight;
    // Room for the buttons and the pill on a one-line row.
    const int controls = std::max(28, m_labelHeight + 6);
    // The extra pixel is for the separator line at the bottom of the row.
    return std::max({text, amount, controls}) + 2 * kPadY + 1;
}

// Columns are placed from both ends and the description gets what remains. In a live row 800 wide
// from x = 0, with a status column and an 80 wide "Imputar", the left side ends at 272; the menu
// starts at 756, "Imputar" at 676 and the amount at 508, which leaves the description 272 to 496,
// or 224 pixels. Areas that do not apply stay empty, so they are neither painted nor hit.
EntryRowGeometry EntryRowDelegate::geometry(const QRect& rect, const LedgerEntryView& view) const
{
    const QRect inner = rect.adjusted(kPadX, kPadY, -kPadX, -kPadY - 1);
    EntryRowGeometry g;
    int left = inner.left();
    g.date = QRect(left, inner.top(), kDateWidth, inner.height());
    left += kDateWidth + kGap;
    if (m_withFeeStatus) {
        g.status = QRect(left, inner.top(), kStatusWidth, inner.height());
        left += kStatusWidth + kGap;
    }
    // QRect::right() is the last pixel inside, so one is added to work with the edge just past it.
    int right = inner.right() + 1;
    if (view.entry.isLive()) {
        g.menu = QRect(right - kMenuWidth, inner.top(), kMenuWidth, inner.height());
        right -= kMenuWidth;
    } else {
        right -= kDeletedBlank;
    }
    if (offersImputar(view)) {
        g.imputar = QRect(right - m_imputarWidth, inner.top(), m_imputarWidth, inner.height());
        right -= m_imputarWidth;
    }
    right -= 8;
    g.amount = QRect(right - kAmountWidth, inner.top(), kAmountWidth, inner.height());
    right -= kAmountWidth + kGap;
    // In a very narrow view the two sides meet or cross; the width then stops at zero instead of
    // going negative.
    g.description = QRect(left, inner.top(), std::max(0, right - left), inner.height());
    return g;
}

QSize EntryRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const EntryListModel*>(index.model());
    // Without the expected model or row there is no entry to measure, so a one-line height stands
    // in.
    if (!model || index.row() >= model->rows().size())
        return {1, m_bodyHeight + 2 * kPadY};
    // Width 1: a list in list mode draws its rows as wide as the view.
    return {1, rowHeight(model->viewAt(index.row()))};
}

void EntryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const EntryListModel*>(index.model());
    if (!model || index.row() >= model->rows().size())
        return;
    const LedgerEntryView& view = model->viewAt(index.row());
    const bool deleted = !view.entry.isLive();

    // The hover and focus background the style draws for every item.
    QStyleOptionViewItem base = option;
    // Text and icon are cleared after this call, which fills them from the model; otherwise the
    // style would draw the description under the text painted below.
    initStyleOption(&base, index);
    base.text.clear();
    base.icon = {};
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

    const Theme& theme = Theme::current();
    const QColor muted = theme.tokens().textMuted;
    const EntryRowGeometry g = geometry(option.rect, view);
    // Pen, font, opacity and render hints change from here on, and the painter is shared with the
    // other rows, so restore() at the end must be reached.
    painter->save();
    painter->setPen(theme.scheme().outlineVariant);
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    // Set after the separator is drawn, so the line keeps its full strength while the content of a
    // deleted row fades.
    if (deleted)
        painter->setOpacity(0.55);

    const QFontMetrics body(m_body);
    painter->setFont(m_body);
    painter->setPen(muted);
    painter->drawText(g.date, Qt::AlignLeft | Qt::AlignVCenter,
                      body.elidedText(formatDateForDisplay(view.entry.occurredAt), Qt::ElideRight, g.date.width()));

    if (m_withFeeStatus) {
        // An entry without a fee status leaves the column blank, and the columns after it still
        // line up.
        if (const auto status = feeStatusOf(view)) {
            const PillColors colors = pillColors(pillVariantFor(*status), theme);
            const QFontMetrics metrics(m_label);
            const QString label = feeStatusLabel(*status);
            // The pill is the label plus 20, capped at the column: a label of 60 gives 80, one of
            // 120 gives 130.
            const int width = std::min(g.status.width(), metrics.horizontalAdvance(label) + 20);
            const int height = m_labelHeight + 6;
            const QRect pill(g.status.center().x() - width / 2, g.status.center().y() - height / 2 + 1, width,
                             height);
            paintPillShape(*painter, pill, label, colors, m_label);
        }
    }

    // Description block, centred as a whole.
    const qint64 unapplied = unappliedCents(view);
    const QFontMetrics small(m_small);
    // These sums repeat those of rowHeight(); a line added here needs the same room there.
    int blockHeight = m_bodyHeight;
    if (unapplied > 0)
        blockHeight += kLineGap + m_smallHeight;
    if (deleted)
        blockHeight += kLineGap + m_labelHeight + 4;
    // Half of the spare height goes above the block: in an inner height of 56, a single line of 20
    // starts 18 below the top.
    int y = g.description.top() + (g.description.height() - blockHeight) / 2;
    QFont descriptionFont = m_body;
    descriptionFont.setStrikeOut(view.isReverted);
    painter->setFont(descriptionFont);
    painter->setPen(theme.scheme().onSurface);
    const QRect descriptionLine(g.description.left(), y, g.description.width(), m_bodyHeight);
    painter->drawText(descriptionLine, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(descriptionFont)
                          .elidedText(model->description(index.row()), Qt::ElideRight, descriptionLine.width()));
    y += m_bodyHeight;
    // An amount above zero proves that view.unapplied holds a value, which the text below reads
    // directly.
    if (unapplied > 0) {
        y += kLineGap;
        painter->setFont(m_small);
        painter->setPen(theme.scheme().error);
        const QRect line(g.description.left(), y, g.description.width(), m_smallHeight);
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                          small.elidedText(QStringLiteral("• sin imputar ") + formatPesos(*view.unapplied),
                                           Qt::ElideRight, line.width()));
        y += m_smallHeight;
    }
    if (deleted) {
        y += kLineGap;
        QFont italic = m_label;
        italic.setItalic(true);
        const QFontMetrics metrics(italic);
        const QString text = QStringLiteral("Eliminado");
        const int width = metrics.horizontalAdvance(text) + 12;
        // The chip ends flush with the right edge of the description column, on its own line under
        // the text.
        const QRect chip(g.description.right() + 1 - width, y, width, m_labelHeight + 4);
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(chip), 4, 4);
        painter->fillPath(path, theme.tokens().surfaceSunken);
        painter->setFont(italic);
        painter->setPen(muted);
        painter->drawText(chip, Qt::AlignCenter, text);
    }

    // Amount cell.
    const QString amount = formatPesos(view.entry.amount);
    const QFont amountFont = semiBold(m_body);
    const QFont smallAmountFont = semiBold(m_small);
    QColor tone = theme.scheme().onSurface;
    QStringList extra;
    QList<QColor> extraTones;
    QFont firstFont = amountFont;
    // The order matters: a reverted entry is muted and struck through whatever its fee status.
    // Next, an entry with an outstanding amount is coloured by status, and the remaining ones by
    // sign.
    if (view.isReverted) {
        tone = muted;
        firstFont.setStrikeOut(true);
    } else if (view.outstanding) {
        const auto status = feeStatusOf(view);
        if (status == FeeStatus::pagado) {
            tone = theme.tokens().success;
        } else if (status == FeeStatus::pendiente) {
            tone = theme.scheme().error;
        } else {
            tone = theme.tokens().warning;
            extra << QStringLiteral("Pago ") + formatPesos(view.appliedToFee.value_or(Money(0)))
                  << QStringLiteral("Debe ") + formatPesos(*view.outstanding);
            // Colours are matched to the extra lines by position, so both lists must grow
            // together.
            extraTones << theme.tokens().success << theme.scheme().error;
        }
    } else {
        const qint64 cents = view.entry.amount.cents();
        // A positive amount is shown in the error colour, a negative one such as a payment in the
        // success colour, and zero muted.
        tone = cents > 0 ? theme.scheme().error : cents == 0 ? muted : theme.tokens().success;
    }
    const int amountBlock = m_bodyHeight + int(extra.size()) * (kLineGap + m_smallHeight);
    y = g.amount.top() + (g.amount.height() - amountBlock) / 2;
    painter->setFont(firstFont);
    painter->setPen(tone);
    // An amount too wide for the column loses its left part, so the last digits stay visible.
    painter->drawText(QRect(g.amount.left(), y, g.amount.width(), m_bodyHeight), Qt::AlignRight | Qt::AlignVCenter,
                      QFontMetrics(firstFont).elidedText(amount, Qt::ElideLeft, g.amount.width()));
    y += m_bodyHeight;
    painter->setFont(smallAmountFont);
    for (int i = 0; i < extra.size(); ++i) {
        y += kLineGap;
        painter->setPen(extraTones[i]);
        painter->drawText(QRect(g.amount.left(), y, g.amount.width(), m_smallHeight),
                          Qt::AlignRight | Qt::AlignVCenter, extra[i]);
        y += m_smallHeight;
    }

    if (!g.imputar.isEmpty()) {
        painter->setFont(theme.font(TextRole::labelLarge));
        // The muted colour of a disabled view matches imputar() and openMenu(), which both refuse
        // to act then.
        painter->setPen(widget && !widget->isEnabled() ? muted : theme.scheme().primary);
        painter->drawText(g.imputar, Qt::AlignCenter, QStringLiteral("Imputar"));
    }
    if (!g.menu.isEmpty()) {
        QFont glyph = m_body;
        glyph.setBold(true);
        painter->setFont(glyph);
        painter->setPen(widget && !widget->isEnabled() ? muted : theme.scheme().onSurfaceVariant);
        painter->drawText(g.menu, Qt::AlignCenter, entryMenuGlyph());
    }
    painter->restore();
}

EntryListView::EntryListView(bool withFeeStatus, bool withImputar, const EntryActions& actions, QWidget* parent)
    : QListView(parent), m_actions(actions)
{
    setObjectName(QStringLiteral("entryList"));
    m_model = new EntryListModel(this);
    m_delegate = new EntryRowDelegate(withFeeStatus, withImputar, this);
    setModel(m_model);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    // Rows are never selected; the keyboard position is the current index alone.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    // Together with the hidden scroll bars, the fixed vertical policy makes a layout give the list
    // exactly the height from sizeHint(), so all rows show at once.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setUniformItemSizes(false);
    setSpacing(0);
    // Without tracking, move events come only while a button is held, and the pointer would not
    // change over the painted buttons.
    setMouseTracking(true);
    setAutoScroll(false);
}

void EntryListView::setRows(const QList<LedgerEntryView>& all, const QList<int>& indices,
                            const QHash<qint64, QString>& serviceNames, const LedgerLookup& lookup)
{
    // The row the keyboard is on stays on its entry through new data.
    const QModelIndex current = currentIndex();
    // The id is remembered instead of the row number, because the same entry may land on another
    // row. Zero stands for no current row.
    const qint64 currentEntry = current.isValid() ? m_model->viewAt(current.row()).entry.id : 0;
    m_model->setRows(all, indices, serviceNames, lookup);
    // If the entry is no longer shown, the list is left without a current row. NoUpdate moves the
    // current index without touching the selection.
    if (const int row = currentEntry ? m_model->rowOf(currentEntry) : -1; row >= 0)
        selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::NoUpdate);
    measure();
}

void EntryListView::measure()
{
    // Must come before the sum, which uses the cached font heights.
    m_delegate->refreshMetrics();
    int height = 0;
    for (int row = 0; row < m_model->rows().size(); ++row)
        height += m_delegate->rowHeight(m_model->viewAt(row));
    m_contentHeight = height;
    // Tells the parent layout that the size hint changed; the list would otherwise keep its old
    // height.
    updateGeometry();
}

QSize EntryListView::sizeHint() const
{
    return {QListView::sizeHint().width(), m_contentHeight + 2 * frameWidth()};
}

QSize EntryListView::minimumSizeHint() const
{
    // The width may shrink to nothing, but the height may not go below that of all the rows.
    return {0, sizeHint().height()};
}

EntryRowGeometry EntryListView::rowGeometry(int row) const
{
    if (row < 0 || row >= m_model->rows().size())
        return {};
    // visualRect() is in viewport coordinates, the same as mouse positions, so the result can be
    // compared with them directly.
    return m_delegate->geometry(visualRect(m_model->index(row)), m_model->viewAt(row));
}

QMenu* EntryListView::openMenu(int row)
{
    // A null result, for a bad row, a disabled list or a deleted entry, tells the key and context
    // menu handlers to pass the event on.
    if (row < 0 || row >= m_model->rows().size() || !isEnabled())
        return nullptr;
    const LedgerEntryView& view = m_model->viewAt(row);
    if (!view.entry.isLive())
        return nullptr;
    // The false leaves "Imputar" out of the popup; in this list it is a painted button of the row.
    QMenu* menu = buildEntryMenu(this, QStringLiteral("entryRowMenu"), view, m_model->row(row).unrevertId, false,
                                 m_actions);
    menu->setProperty("entryId", view.entry.id);
    const QRect rect = rowGeometry(row).menu;
    popUpEntryMenu(menu, viewport()->mapToGlobal(rect.bottomLeft()));
    return menu;
}

bool EntryListView::imputar(int row)
{
    if (row < 0 || row >= m_model->rows().size() || !isEnabled())
        return false;
    // A copy: the action may lead to a reload that replaces the rows.
    const LedgerEntryView view = m_model->viewAt(row);
    // The rule is checked here too, so a call that does not come from a click cannot act on a row
    // that shows no button.
    if (!m_delegate->offersImputar(view) || !m_actions.imputar)
        return false;
    m_actions.imputar(view);
    return true;
}

void EntryListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        const QModelIndex index = indexAt(at);
        if (index.isValid()) {
            const EntryRowGeometry g = rowGeometry(index.row());
            // The actions only start dialogs; the list stays until the tab reloads later.
            if (g.imputar.contains(at))
                imputar(index.row());
            else if (g.menu.contains(at))
                openMenu(index.row());
        }
    }
    // The base class still gets the release, whether or not a painted button was hit.
    QListView::mouseReleaseEvent(event);
}

void EntryListView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    bool onButton = false;
    if (index.isValid()) {
        const EntryRowGeometry g = rowGeometry(index.row());
        onButton = g.imputar.contains(at) || g.menu.contains(at);
    }
    // Set on every move, so the arrow comes back once the pointer leaves a button.
    viewport()->setCursor(onButton ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QListView::mouseMoveEvent(event);
}

void EntryListView::keyPressEvent(QKeyEvent* event)
{
    // Return on the current row opens its menu, as a click on its button does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid() &&
        openMenu(currentIndex().row())) {
        // The key is consumed only if a menu opened; on a deleted row, for one, it goes to the
        // base class.
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void EntryListView::contextMenuEvent(QContextMenuEvent* event)
{
    // Right click, or the menu key on the current row.
    const QModelIndex index =
        event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    // With the keyboard the event's position says nothing about the row, so the current index was
    // taken instead.
    if (index.isValid() && openMenu(index.row())) {
        event->accept();
        return;
    }
    QListView::contextMenuEvent(event);
}

bool EntryListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        // Only the menu button has its own tip. Elsewhere the base class takes over and shows the
        // full description from the model.
        if (index.isValid() && rowGeometry(index.row()).menu.contains(help->pos())) {
            QToolTip::showText(help->globalPos(), entryMenuToolTip(), viewport());
            return true;
        }
    }
    return QListView::viewportEvent(event);
}

void EntryListView::changeEvent(QEvent* event)
{
    // The base class handles the change first; row heights are then measured again, since the new
    // fonts may be taller or shorter.
    QListView::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        measure();
}

} // namespace tallyra
