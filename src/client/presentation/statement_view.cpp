/*
 * Shows a client's ledger as a statement table with a running balance, a balance card above it and
 * a menu on each live entry. The view passes a ledger to the model, which orders the entries, sums
 * the balances and keeps one row per visible entry; the delegate then paints cells from what the
 * model returns by role. Clicks and keys on the table reach the view through an event filter and
 * end in one place that opens the entry menu. Balances and greyed-out rows rest on the same test
 * of which entries count, and a separate function gives those balances as a map by entry id.
 */
#include "client/presentation/statement_view.h"

#include "client/presentation/entry_menu.h"
#include "client/presentation/ledger_entry_text.h"
#include "client/presentation/ledger_lookup.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/text_theme.h"
#include "design_system/theme/theme.h"
#include "shared/domain/date_functions.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace tallyra {

namespace {

constexpr int kActionsWidth = 36;
constexpr int kCellPadding = 6;

// Tells whether an entry moves the balance. A reverted entry and the reversal that cancels it are
// both left out, so the pair adds nothing and neither gets a balance of its own.
bool counts(const LedgerEntryView& view)
{
    return view.entry.isLive() && !view.isReverted && view.entry.type != EntryType::reversal;
}

// Orders entries by instant, oldest first. StatementModel::setLedger sorts indices by the same
// rule; the two must stay in step or the map from runningBalances would differ from the balances
// in the rows.
void sortByInstant(QList<LedgerEntryView>& entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const LedgerEntryView& a, const LedgerEntryView& b) {
        if (a.entry.occurredAt != b.entry.occurredAt)
            return a.entry.occurredAt < b.entry.occurredAt;
        // Entries at the same instant fall back to their id, so their order, and with it each
        // intermediate balance, does not depend on the input order.
        return a.entry.id < b.entry.id;
    });
}

// As tall as its rows, so that the page around it scrolls; it paints only the rows exposed.
class FullHeightTable final : public QTableView {
public:
    using QTableView::QTableView;

    // Height is the header plus the total length of the rows: 10 rows of 36 px under a 30 px
    // header with no frame give 390 px. The scroll bars are off in StatementView::build, so a
    // smaller height would leave rows out of reach.
    QSize sizeHint() const override
    {
        const int frame = 2 * frameWidth();
        const int header = horizontalHeader()->isHidden() ? 0 : horizontalHeader()->sizeHint().height();
        return {QTableView::sizeHint().width(), header + verticalHeader()->length() + frame};
    }
    // The width may shrink to nothing, but the height may not, so a layout cannot squeeze rows
    // away.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }
};

} // namespace

// Sorts a copy and adds up the entries that count, storing the sum after each one. An entry that
// does not count has no key in the result, so a caller must tell a missing key from a zero
// balance.
QHash<qint64, Money> runningBalances(const QList<LedgerEntryView>& entries)
{
    QList<LedgerEntryView> sorted = entries;
    sortByInstant(sorted);
    QHash<qint64, Money> balances;
    Money sum(0);
    for (const LedgerEntryView& view : std::as_const(sorted)) {
        if (!counts(view))
            continue;
        sum = sum + view.entry.amount;
        balances.insert(view.entry.id, sum);
    }
    return balances;
}

StatementModel::StatementModel(QObject* parent) : QAbstractTableModel(parent) {}

// Builds the new rows in locals first and swaps them in within a model reset. A row holds an index
// into the entries rather than a copy, which is valid because m_entries is replaced together with
// m_rows and keeps the order of `ledger.entries`.
void StatementModel::setLedger(const LedgerView& ledger, const QHash<qint64, QString>& serviceNames,
                               bool showHistory, const LedgerLookup& lookup)
{
    const QList<LedgerEntryView>& entries = ledger.entries;
    // The store already gives instant-then-id order; the indices are sorted only when it did not.
    std::vector<int> order(std::size_t(entries.size()));
    for (int i = 0; i < int(order.size()); ++i)
        order[std::size_t(i)] = i;
    const auto before = [&entries](int a, int b) {
        const LedgerEntry& x = entries.at(a).entry;
        const LedgerEntry& y = entries.at(b).entry;
        if (x.occurredAt != y.occurredAt)
            return x.occurredAt < y.occurredAt;
        return x.id < y.id;
    };
    if (!std::is_sorted(order.begin(), order.end(), before))
        std::stable_sort(order.begin(), order.end(), before);
    QList<Row> rows;
    rows.reserve(entries.size());
    Money sum(0);
    qint64 widest = 0;
    for (int index : order) {
        const LedgerEntryView& view = entries.at(index);
        // Balances run over every entry, shown or not.
        std::optional<Money> balance;
        if (counts(view)) {
            // With amounts in cents of 10000, a reverted 5000, its reversal of -5000 and then
            // -4000, the balances are 10000, none, none and 6000.
            sum = sum + view.entry.amount;
            balance = sum;
        }
        // This check has to come after the sum: a hidden entry that counts still changes the
        // balances of the rows below it.
        if (!lookup.isVisible(showHistory, LedgerSubTab::ctaCte, view))
            continue;
        // Tracks the largest absolute amount or balance among visible rows, from which
        // StatementView::fitColumns sizes the money columns.
        widest = std::max({widest, std::abs(view.entry.amount.cents()), balance ? std::abs(balance->cents()) : 0});
        std::optional<qint64> undoId;
        if (view.entry.isLive())
            undoId = lookup.unrevertIdFor(view);
        rows.push_back(Row{index, balance, undoId});
    }
    // A reset makes attached views drop their current index, so StatementView::setLedger notes the
    // current entry before calling this and looks it up again afterwards.
    beginResetModel();
    m_entries = entries;
    m_rows = std::move(rows);
    m_serviceNames = serviceNames;
    m_widest = Money(widest);
    endResetModel();
}

// Linear search by entry id; -1 means the entry is not among the rows, for example because the
// history is now hidden.
int StatementModel::rowOf(qint64 entryId) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (viewAt(i).entry.id == entryId)
            return i;
    return -1;
}

int StatementModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int StatementModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

// Deleted takes precedence over reverted, so an entry that is both gets only the first suffix.
QString StatementModel::description(const LedgerEntryView& view) const
{
    QString text = resolveEntryDescription(view.entry, m_serviceNames);
    if (!view.entry.isLive())
        text += QStringLiteral(" (eliminado)");
    else if (view.isReverted)
        text += QStringLiteral(" (anulado)");
    return text;
}

QVariant StatementModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    const LedgerEntryView& view = m_entries.at(row.entry);
    const LedgerEntry& entry = view.entry;
    const bool deleted = !entry.isLive();
    // This is the exact opposite of counts(), so the muted rows are those with an empty balance
    // cell. A change to one condition needs the same change in the other.
    const bool muted = deleted || view.isReverted || entry.type == EntryType::reversal;
    const qint64 cents = entry.amount.cents();
    switch (role) {
    case entryIdRole:
        return entry.id;
    case mutedRole:
        return muted;
    case deletedRole:
        return deleted;
    case hasMenuRole:
        return !deleted;
    // The tooltip repeats the full cell text because the delegate may cut it short. Only the
    // actions column differs: a glyph in the cell, words in the tooltip.
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        switch (index.column()) {
        case dateColumn:
            return formatDateForDisplay(entry.occurredAt);
        case typeColumn:
            return entryTypeLabel(entry.type);
        case descriptionColumn:
            return description(view);
        case debitColumn:
            // The sign picks the column: 5000 cents appears under debit, -5000 appears as a
            // positive 5000 under credit, and a zero amount leaves both empty.
            return cents >= 1 ? formatPesos(entry.amount) : QString();
        case creditColumn:
            return cents < 0 ? formatPesos(Money(-cents)) : QString();
        case balanceColumn:
            return row.balance ? formatPesos(*row.balance) : QString();
        case actionsColumn:
            if (deleted)
                return {};
            return role == Qt::DisplayRole ? entryMenuGlyph() : entryMenuToolTip();
        }
        return {};
    case Qt::TextAlignmentRole:
        // The range test relies on debit, credit and balance being adjacent columns in that order;
        // a column placed between them would be right-aligned too.
        if (index.column() >= debitColumn && index.column() <= balanceColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (index.column() == actionsColumn)
            return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole: {
        const Theme& theme = Theme::current();
        // Muted is tested first, so an entry that does not count loses the debit or credit colour
        // as well.
        if (muted)
            return theme.tokens().textMuted;
        if (index.column() == debitColumn)
            return theme.scheme().error;
        if (index.column() == creditColumn)
            return theme.tokens().success;
        return theme.scheme().onSurface;
    }
    case Qt::FontRole: {
        QFont font = Theme::current().font(TextRole::bodyMedium);
        if (index.column() == balanceColumn)
            font.setWeight(QFont::DemiBold);
        // The menu glyph is spared from the strike-through because a reverted entry that is still
        // live keeps its menu.
        if (view.isReverted && index.column() != actionsColumn)
            font.setStrikeOut(true);
        return font;
    }
    default:
        return {};
    }
}

QVariant StatementModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        // Titles are looked up by section number, so their order must follow the model's columns.
        // The last one is empty, for the actions column.
        static const QStringList titles{QStringLiteral("Fecha"),   QStringLiteral("Tipo"),
                                        QStringLiteral("Descripción"), QStringLiteral("Débito"),
                                        QStringLiteral("Crédito"), QStringLiteral("Saldo"), QString()};
        return section >= 0 && section < titles.size() ? titles[section] : QString();
    }
    if (role == Qt::TextAlignmentRole)
        return int((section >= debitColumn && section <= balanceColumn ? Qt::AlignRight : Qt::AlignLeft) |
                   Qt::AlignVCenter);
    if (role == Qt::FontRole) {
        QFont font = Theme::current().font(TextRole::bodyMedium);
        font.setBold(true);
        return font;
    }
    return {};
}

int StatementDelegate::rowHeight()
{
    // The text height of the current theme font plus 10 px above and below. The view sets this
    // same value as its fixed row height, so both change together.
    return QFontMetrics(Theme::current().font(TextRole::bodyMedium)).height() + 2 * 10;
}

QSize StatementDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(rowHeight());
    return size;
}

// Paints in two passes: the style draws the cell without text, then the text is drawn here with
// the model's font, colour and alignment.
void StatementDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The focus and hover background the style draws for every cell.
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    // Without this the style would draw the text too, and it would show beneath the text painted
    // below.
    base.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

    painter->save();
    const Theme& theme = Theme::current();
    painter->setPen(theme.scheme().outlineVariant);
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    // Set after the separator line is drawn, so only the text of a deleted entry fades. The
    // restore at the end keeps the opacity from leaking into the next cell.
    if (index.data(StatementModel::deletedRole).toBool())
        painter->setOpacity(0.55);
    const QString text = index.data(Qt::DisplayRole).toString();
    if (!text.isEmpty()) {
        const QFont font = qvariant_cast<QFont>(index.data(Qt::FontRole));
        const QFontMetrics metrics(font);
        // The padding comes off both sides before the text is cut: a 100 px cell leaves 88 px for
        // it.
        const QRect rect = option.rect.adjusted(kCellPadding, 0, -kCellPadding, 0);
        painter->setFont(font);
        painter->setPen(qvariant_cast<QColor>(index.data(Qt::ForegroundRole)));
        const auto align = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
        painter->drawText(rect, align, metrics.elidedText(text, Qt::ElideRight, rect.width()));
    }
    painter->restore();
}

StatementView::StatementView(const LedgerView& ledger, const QHash<qint64, QString>& serviceNames,
                             bool showHistory, const EntryActions& actions, QWidget* parent)
    : StatementView(actions, parent)
{
    // The delegated constructor has already built the widgets and the model, which setLedger
    // needs.
    setLedger(ledger, serviceNames, showHistory, LedgerLookup(ledger.entries));
}

StatementView::StatementView(const EntryActions& actions, QWidget* parent) : QWidget(parent), m_actions(actions)
{
    build();
}

void StatementView::build()
{
    setObjectName(QStringLiteral("statementView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    m_empty = new QLabel(QStringLiteral("Sin movimientos todavía."), this);
    m_empty->setObjectName(QStringLiteral("statementEmpty"));
    setTextTone(m_empty, TextTone::muted);
    column->addWidget(m_empty);

    m_card = new QFrame(this);
    m_card->setObjectName(QStringLiteral("statementBalanceCard"));
    setChip(m_card);
    auto* cardRow = new QHBoxLayout(m_card);
    m_cardLabel = new QLabel(m_card);
    m_cardLabel->setObjectName(QStringLiteral("statementBalanceLabel"));
    m_cardAmount = new QLabel(m_card);
    m_cardAmount->setObjectName(QStringLiteral("statementBalanceAmount"));
    for (QLabel* label : {m_cardLabel, m_cardAmount}) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    cardRow->addWidget(m_cardLabel);
    cardRow->addStretch(1);
    cardRow->addWidget(m_cardAmount);
    column->addWidget(m_card);

    m_model = new StatementModel(this);
    auto* table = new FullHeightTable(this);
    m_table = table;
    table->setObjectName(QStringLiteral("statementTable"));
    table->setModel(m_model);
    table->setItemDelegate(new StatementDelegate(table));
    table->setShowGrid(false);
    table->setFrameShape(QFrame::NoFrame);
    // Nothing can be selected, but the table still has a current cell, which the keyboard moves
    // and eventFilter uses to find the row.
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    // Fixed vertically, so the layout gives the table exactly its size hint; the stretch added
    // after it takes up any space left over.
    table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    table->verticalHeader()->hide();
    // Fixed row heights: the view never measures thousands of rows.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(StatementDelegate::rowHeight());
    table->horizontalHeader()->setHighlightSections(false);
    table->horizontalHeader()->setSectionsClickable(false);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->horizontalHeader()->setSectionResizeMode(StatementModel::descriptionColumn, QHeaderView::Stretch);
    // Both objects are watched because mouse events arrive at the viewport while key presses go to
    // the table itself.
    table->viewport()->installEventFilter(this);
    table->installEventFilter(this);
    column->addWidget(table);
    column->addStretch(1);
    fitColumns();
}

void StatementView::setLedger(const LedgerView& ledger, const QHash<qint64, QString>& serviceNames,
                              bool showHistory, const LedgerLookup& lookup)
{
    // The row the keyboard is on stays on its entry through new data.
    const QModelIndex current = m_table->currentIndex();
    // The entry must be read before the model changes, as the row number may mean another entry
    // afterwards. Zero stands for no current row.
    const qint64 currentEntry = current.isValid() ? m_model->viewAt(current.row()).entry.id : 0;
    m_model->setLedger(ledger, serviceNames, showHistory, lookup);
    if (const int row = currentEntry ? m_model->rowOf(currentEntry) : -1; row >= 0)
        m_table->selectionModel()->setCurrentIndex(m_model->index(row, current.column()),
                                                   QItemSelectionModel::NoUpdate);
    // Tests the ledger, not the visible rows: when entries exist but are all hidden, the card and
    // the table's header stay on show instead of the empty message.
    const bool none = ledger.entries.isEmpty();
    m_empty->setVisible(none);
    m_card->setVisible(!none);
    m_table->setVisible(!none);
    const qint64 balance = ledger.balance.cents();
    m_cardLabel->setText(balance > 0   ? QStringLiteral("Saldo deudor")
                         : balance < 0 ? QStringLiteral("Saldo a favor")
                                       : QStringLiteral("Sin saldo pendiente"));
    m_cardAmount->setText(formatPesos(ledger.balance));
    // A positive balance is owed by the client and takes the error tone; a negative one is in
    // their favour and takes the success tone. At zero, the invalid QVariant removes the dynamic
    // property.
    if (balance > 0)
        setTextTone(m_cardAmount, TextTone::error);
    else if (balance < 0)
        setTextTone(m_cardAmount, TextTone::success);
    else
        m_cardAmount->setProperty("brivantTone", QVariant());
    // Qt does not re-evaluate style sheet rules when a dynamic property changes, so the label has
    // to be polished again.
    repolish(m_cardAmount);
    // The row height depends on the theme font, so it is applied again with each ledger.
    m_table->verticalHeader()->setDefaultSectionSize(StatementDelegate::rowHeight());
    fitColumns();
    // The size hint follows the number of rows, so the layout must be told to ask for it again.
    m_table->updateGeometry();
}

void StatementView::fitColumns()
{
    // Widths from one measured sample per column, not from every row.
    QFont font = Theme::current().font(TextRole::bodyMedium);
    // Headers are bold and balances semi-bold, so measuring in bold leaves room for both as well
    // as for regular text.
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int pad = 2 * kCellPadding + 4;
    QHeaderView* header = m_table->horizontalHeader();
    header->resizeSection(StatementModel::dateColumn,
                          std::max(metrics.horizontalAdvance(QStringLiteral("00-00-0000")),
                                   metrics.horizontalAdvance(QStringLiteral("Fecha"))) + pad);
    int typeWidth = 0;
    // A type missing from this list is not measured, and its label could be cut short in the
    // column.
    for (EntryType type : {EntryType::feeAccrual, EntryType::payment, EntryType::adjustment, EntryType::interest,
                           EntryType::reversal})
        typeWidth = std::max(typeWidth, metrics.horizontalAdvance(entryTypeLabel(type)));
    header->resizeSection(StatementModel::typeColumn, typeWidth + pad);
    const int amountWidth =
        std::max(metrics.horizontalAdvance(formatPesos(Money(-m_model->widestAmount().cents() - 1))),
                 metrics.horizontalAdvance(QStringLiteral("Crédito"))) + pad;
    for (int column : {StatementModel::debitColumn, StatementModel::creditColumn, StatementModel::balanceColumn})
        header->resizeSection(column, amountWidth);
    header->resizeSection(StatementModel::actionsColumn, kActionsWidth);
}

// The cell of the row's menu button in viewport coordinates, or an empty rectangle when the row
// does not exist or its entry is deleted.
QRect StatementView::menuRect(int row) const
{
    const QModelIndex index = m_model->index(row, StatementModel::actionsColumn);
    if (!index.isValid() || !index.data(StatementModel::hasMenuRole).toBool())
        return {};
    return m_table->visualRect(index);
}

// Mouse, Return and context menu all come through here, so the guards sit here: a row out of
// range, a disabled view or a deleted entry opens nothing and returns null.
QMenu* StatementView::openMenu(int row)
{
    if (row < 0 || row >= m_model->rows().size() || !isEnabled())
        return nullptr;
    const LedgerEntryView& view = m_model->viewAt(row);
    if (!view.entry.isLive())
        return nullptr;
    QMenu* menu = buildEntryMenu(m_table, QStringLiteral("statementRowMenu"), view, m_model->rows().at(row).undoId,
                                 true, m_actions);
    menu->setProperty("entryId", view.entry.id);
    // The cell rectangle is relative to the viewport, so the viewport, not the table, has to map
    // it to the screen for the menu to open below the button.
    const QRect rect = m_table->visualRect(m_model->index(row, StatementModel::actionsColumn));
    popUpEntryMenu(menu, m_table->viewport()->mapToGlobal(rect.bottomLeft()));
    return menu;
}

bool StatementView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_table || watched == m_table->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease && watched != m_table) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Off the rows the index is invalid and its column is -1, which does not match the
            // actions column, so no menu opens.
            const QModelIndex index = m_table->indexAt(mouse->position().toPoint());
            // The view still sees the release, so its press state ends as usual.
            if (mouse->button() == Qt::LeftButton && index.column() == StatementModel::actionsColumn)
                openMenu(index.row());
        } else if (event->type() == QEvent::KeyPress && watched == m_table) {
            // Return on the current row opens its menu, as a click on its button does.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_table->currentIndex().isValid()) {
                openMenu(m_table->currentIndex().row());
                // The key is consumed even when openMenu declines, as on a deleted entry.
                return true;
            }
        } else if (event->type() == QEvent::ContextMenu) {
            // Right click, or the menu key on the current row.
            auto* context = static_cast<QContextMenuEvent*>(event);
            // A mouse request carries the position of the row meant; one from the keyboard does
            // not point at a row, so the current cell is used. Either works from any column.
            const QModelIndex index = context->reason() == QContextMenuEvent::Mouse
                                          ? m_table->indexAt(context->pos())
                                          : m_table->currentIndex();
            if (index.isValid()) {
                openMenu(index.row());
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tallyra
