/*
 * Draws a modal search box inside its window and runs the entry chosen from it. Typed text goes
 * through the filter in rebuild, whose result is shared with a list model that mixes heading rows
 * with entries; a delegate then paints the rows as the view asks for them. The palette keeps the
 * selection itself, as an entry index and not a row, and the delegate reads it back at each paint.
 * Keys reach handleKey from the search field or from the dialog, and mouse events reach
 * eventFilter from the list's viewport; both end in setSelectedIndex or runEntry.
 */
#include "app/shell/command_palette.h"

#include "app/shell/shell_colors.h"
#include "design_system/components/elided_text_label.h"
#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"
#include "shared/domain/spanish_text.h"
#include "design_system/feedback/in_window_modal.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

QList<BvCommand> filterCommands(const QList<BvCommand>& entries, const SearchNeedle& needle)
{
    if (needle.isEmpty())
        return entries;
    // Case and accents do not matter, and a CUIT typed without dashes finds its display form.
    // A text is searched as far as its line can show it: an old name of a million characters is
    // not folded whole at every keystroke.
    const auto matches = [&needle](const QString& text) {
        return needle.matches(text.size() <= kLongestShownText ? text : text.first(kLongestShownText));
    };
    QList<BvCommand> found;
    for (const BvCommand& entry : entries) {
        // Keywords are tried only when title and subtitle both miss, and the loop stops at the
        // first one that hits, so an entry is added once however many of its texts match.
        bool hit = matches(entry.title) || (entry.subtitle && matches(*entry.subtitle));
        for (qsizetype i = 0; !hit && i < entry.keywords.size(); ++i)
            hit = matches(entry.keywords[i]);
        if (hit)
            found.append(entry);
    }
    return found;
}

PaletteResults::~PaletteResults() = default;

// The visible entries with a heading row before each change of group, so thousands of clients
// are drawn by one view instead of a widget each.
class CommandPaletteModel : public QAbstractListModel {
public:
    enum Role { EntryRole = Qt::UserRole + 1, SubtitleRole, IconRole, FirstHeadingRole, HasSubtitleRole };

    using QAbstractListModel::QAbstractListModel;

    // Flattens the entries into rows and keeps the way back from entry to row. Entries in groups
    // A, A, B give the rows -1, 0, 1, -3, 2 and the entry-to-row table 1, 2, 4. Only neighbours
    // are compared, so a group that comes back later in the list gets a second heading. A null
    // result gives an empty model.
    void setEntries(std::shared_ptr<const PaletteResults> entries)
    {
        beginResetModel();
        m_entries = std::move(entries);
        m_rows.clear();
        m_rowOfEntry.clear();
        const int count = m_entries ? int(m_entries->size()) : 0;
        // The extra 8 is room for headings, not a limit; more groups just make the vector grow.
        m_rows.reserve(std::size_t(count) + 8);
        m_rowOfEntry.reserve(std::size_t(count));
        for (int i = 0; i < count; ++i) {
            if (i == 0 || m_entries->group(i) != m_entries->group(i - 1))
                m_rows.push_back(-1 - i); // a heading, naming the group of entry i
            m_rowOfEntry.push_back(int(m_rows.size()));
            m_rows.push_back(i);
        }
        endResetModel();
    }

    // The entry shown at a row, or -1 for a heading.
    int entryAt(int row) const { return row >= 0 && row < int(m_rows.size()) && m_rows[row] >= 0 ? m_rows[row] : -1; }
    int rowOf(int entry) const { return entry >= 0 && entry < int(m_rowOfEntry.size()) ? m_rowOfEntry[entry] : -1; }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || !m_entries)
            return {};
        const int code = m_rows[index.row()];
        // The heading code is its own inverse: -3 gives -1 - (-3) = 2, the entry whose group the
        // heading names. Entry 0 is the reason for the offset, since a plain minus sign could not
        // tell its heading from the entry.
        const int entry = code >= 0 ? code : -1 - code;
        switch (role) {
        // What a line shows, never more: the delegate elides these at every paint.
        case Qt::DisplayRole:
            return code >= 0 ? shownLineText(m_entries->title(entry)) : m_entries->group(entry).toUpper();
        case EntryRole:
            // The raw code is passed on, so a negative value is how the delegate recognises a
            // heading.
            return code;
        case SubtitleRole:
            if (code >= 0)
                if (const std::optional<QString> subtitle = m_entries->subtitle(entry))
                    return shownLineText(*subtitle);
            // An invalid variant, not an empty string, stands for no subtitle; paint tests isValid
            // to choose between one line and two.
            return {};
        // What sizes a row, without making its texts.
        case HasSubtitleRole:
            return code >= 0 && m_entries->hasSubtitle(entry);
        case IconRole:
            return int(m_entries->icon(entry));
        case FirstHeadingRole:
            return index.row() == 0;
        default:
            return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return entryAt(index.row()) >= 0 ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }

private:
    std::shared_ptr<const PaletteResults> m_entries;
    std::vector<int> m_rows;       // entry index, or -1 - entry for the heading before it
    std::vector<int> m_rowOfEntry; // the row of each entry
};

namespace {

class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), ShellColors::of(this).hairline); }
};

class PaletteDelegate : public QStyledItemDelegate {
public:
    PaletteDelegate(std::function<int()> selected, QObject* parent)
        : QStyledItemDelegate(parent), m_selected(std::move(selected))
    {
    }

    // Used for both measuring and painting, so that a heading's row height fits the text drawn in
    // it.
    static QFont headingFont(QFont font)
    {
        font.setPointSizeF(font.pointSizeF() * 0.8);
        font.setWeight(QFont::DemiBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        return font;
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int entry = index.data(CommandPaletteModel::EntryRole).toInt();
        if (entry < 0) {
            // Headings after the first get a wider gap above, 14 instead of 8, to set the groups
            // apart. The 4 added below is the space that paint leaves under the text.
            const int above = index.data(CommandPaletteModel::FirstHeadingRole).toBool() ? 8 : 14;
            return {option.rect.width(), above + QFontMetrics(headingFont(option.font)).height() + 4};
        }
        // These heights belong to the fixed offsets in paint: in a 48 pixel row the title takes 5
        // to 25 and the subtitle 24 to 42. Changing one means changing the other.
        return {option.rect.width(), index.data(CommandPaletteModel::HasSubtitleRole).toBool() ? 48 : 36};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto* widget = option.widget;
        const ShellColors colors = ShellColors::of(widget);
        const QRect r = option.rect;
        const int entry = index.data(CommandPaletteModel::EntryRole).toInt();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (entry < 0) {
            const QFont font = headingFont(option.font);
            painter->setFont(font);
            painter->setPen(colors.textMuted);
            const int height = QFontMetrics(font).height();
            // QRect::bottom() is the last pixel inside the rectangle, so starting at bottom - 3 -
            // height leaves 4 pixels free under the text, and the rest of the row's extra height
            // falls above it.
            painter->drawText(QRect(r.left() + 16, r.bottom() - 3 - height, r.width() - 32, height),
                              Qt::AlignVCenter | Qt::AlignLeft, index.data(Qt::DisplayRole).toString());
            painter->restore();
            return;
        }
        // Selection comes from the palette through the callback, not from the view's selection
        // state, which is switched off.
        const bool selected = entry == m_selected();
        if (selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(colors.surfaceSunken);
            painter->drawRoundedRect(QRectF(r).adjusted(4, 0, -4, 0), 6, 6);
        }
        const qreal dpr = widget ? widget->devicePixelRatioF() : 1.0;
        const auto icon = Glyph(index.data(CommandPaletteModel::IconRole).toInt());
        painter->drawPixmap(QPoint(r.left() + 16, r.top() + (r.height() - 20) / 2),
                            glyphPixmap(icon, 20, colors.onSurface, dpr));
        int right = r.right() - 16;
        if (selected) {
            painter->drawPixmap(QPoint(right - 18, r.top() + (r.height() - 18) / 2),
                                glyphPixmap(Glyph::keyboardReturn, 18, colors.textMuted, dpr));
            // The return glyph takes 18 pixels plus a gap of 8, so the selected row elides its
            // text earlier than the others do.
            right -= 26;
        }
        // Left margin 16, icon 20 and gap 12 put the text 48 pixels in.
        const int left = r.left() + 16 + 20 + 12;
        const QFontMetrics metrics(option.font);
        const QString title = index.data(Qt::DisplayRole).toString();
        painter->setFont(option.font);
        painter->setPen(colors.onSurface);
        const QVariant subtitle = index.data(CommandPaletteModel::SubtitleRole);
        if (!subtitle.isValid()) {
            painter->drawText(QRect(left, r.top(), right - left, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                              metrics.elidedText(title, Qt::ElideRight, right - left));
            painter->restore();
            return;
        }
        painter->drawText(QRect(left, r.top() + 5, right - left, 20), Qt::AlignVCenter | Qt::AlignLeft,
                          metrics.elidedText(title, Qt::ElideRight, right - left));
        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.9);
        painter->setFont(small);
        painter->setPen(colors.onSurfaceVariant);
        painter->drawText(QRect(left, r.top() + 24, right - left, 18), Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(small).elidedText(subtitle.toString(), Qt::ElideRight, right - left));
        painter->restore();
    }

private:
    std::function<int()> m_selected;
};

} // namespace

CommandPalette::CommandPalette(Filter filter, QWidget* window)
    : QDialog(window)
    , m_filter(std::move(filter))
{
    setObjectName(QStringLiteral("commandPalette"));
    setModal(true);
    // The scrim is drawn inside the window, not as a translucent window of its own.
    if (window)
        InWindowModal::embed(this, window);

    m_card = new HairlineCard(QStringLiteral("paletteCard"), 12, this);
    auto* cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(0, 0, 0, 8);
    cardLayout->setSpacing(0);

    // The icons made here keep the colours read at construction, while the scrim, the divider and
    // the rows read theirs at each paint.
    const ShellColors colors = ShellColors::of(this);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 8, 8, 8);
    auto* searchIcon = new GlyphLabel(Glyph::search, 20, colors.textMuted, m_card);
    searchRow->addWidget(searchIcon);
    m_search = new QLineEdit(m_card);
    m_search->setObjectName(QStringLiteral("paletteSearch"));
    m_search->setFrame(false);
    m_search->setPlaceholderText(hint);
    QFont large = m_search->font();
    large.setPointSizeF(large.pointSizeF() * 1.15);
    m_search->setFont(large);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    // The filter sees keys before the line edit does, so Up, Down and Enter drive the list while
    // typing goes on in the field.
    m_search->installEventFilter(this);
    searchRow->addWidget(m_search, 1);
    auto* close = new QToolButton(m_card);
    close->setObjectName(QStringLiteral("paletteClose"));
    close->setAutoRaise(true);
    close->setIcon(glyphIcon(Glyph::close, colors.onSurfaceVariant));
    close->setToolTip(QStringLiteral("Cerrar (Esc)"));
    close->setAccessibleName(QStringLiteral("Cerrar (Esc)"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    searchRow->addWidget(close);
    cardLayout->addLayout(searchRow);
    cardLayout->addWidget(new Divider(m_card));

    m_model = new CommandPaletteModel(this);
    m_results = new QListView(m_card);
    m_results->setObjectName(QStringLiteral("paletteResults"));
    m_results->setModel(m_model);
    m_results->setItemDelegate(new PaletteDelegate([this] { return m_selected; }, m_results));
    m_results->setFrameShape(QFrame::NoFrame);
    m_results->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_results->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_results->setSelectionMode(QAbstractItemView::NoSelection);
    // Clicking or scrolling the list must not take the focus away from the search field.
    m_results->setFocusPolicy(Qt::NoFocus);
    // Without tracking, the viewport would get move events only while a button is held, and
    // hovering could not select a row.
    m_results->setMouseTracking(true);
    m_results->viewport()->setCursor(Qt::PointingHandCursor);
    m_results->viewport()->installEventFilter(this);
    m_results->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    cardLayout->addWidget(m_results, 1);
    m_empty = new QLabel(m_card);
    m_empty->setObjectName(QStringLiteral("paletteEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    m_empty->setContentsMargins(16, 24, 16, 24);
    cardLayout->addWidget(m_empty, 1);

    // New text starts again at the first entry, because the old index would point at an unrelated
    // one in the new results.
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        m_selected = 0;
        rebuild();
    });
    // The signal has not fired yet, so the list for the empty query is asked for here; until this
    // call m_visible is the empty default.
    rebuild();
}

void CommandPalette::setFilter(Filter filter)
{
    m_filter = std::move(filter);
    // rebuild leaves m_selected alone but scrolls to the top, so setSelectedIndex is needed
    // afterwards to clamp the index and bring its row back into view. With entry 5 selected and a
    // new list of 3, entry 2 becomes selected.
    const int selected = m_selected;
    rebuild();
    if (m_visible->size() != 0)
        setSelectedIndex(selected);
}

QString CommandPalette::emptyText() const
{
    // The label keeps its last text while hidden, so the result count decides, not the label.
    return m_visible->size() == 0 ? m_empty->text() : QString();
}

// Calls the filter and dereferences its result, so the filter must be callable and must return an
// object, even for no matches. The model shares ownership of that object, and m_visible and the
// model have to be replaced together for row and entry numbers to agree.
void CommandPalette::rebuild()
{
    m_visible = m_filter(m_search->text());
    m_model->setEntries(m_visible);
    const bool empty = m_visible->size() == 0;
    m_results->setVisible(!empty);
    m_empty->setVisible(empty);
    if (empty) {
        const QString query = m_search->text();
        m_empty->setText(query.isEmpty() ? QStringLiteral("Empezá a tipear para buscar.")
                                         : QStringLiteral("Sin resultados para \"%1\".").arg(query));
        return;
    }
    m_results->scrollToTop();
}

// Clamps instead of wrapping: Down on the last entry and Up on the first stay where they are. An
// empty list leaves the index untouched.
void CommandPalette::setSelectedIndex(int index)
{
    if (m_visible->size() == 0)
        return;
    m_selected = std::clamp(index, 0, int(m_visible->size()) - 1);
    // Entry and row numbers differ by the headings above, so the index has to go through rowOf.
    const QModelIndex row = m_model->index(m_model->rowOf(m_selected));
    // Keep the group's heading in view above the first entry of the list.
    m_results->scrollTo(m_selected == 0 ? m_model->index(0) : row);
    // The model knows nothing of the selection and sends no change signal for it, so the highlight
    // moves only if the viewport is repainted here.
    m_results->viewport()->update();
}

QWidget* CommandPalette::resultsViewport() const
{
    return m_results->viewport();
}

// The rectangle is in viewport coordinates. An index outside the list maps to row -1 and gives an
// empty rectangle.
QRect CommandPalette::entryRect(int index) const
{
    return m_results->visualRect(m_model->index(m_model->rowOf(index)));
}

void CommandPalette::runEntry(int index)
{
    if (index < 0 || index >= m_visible->size())
        return;
    // The action is fetched before closing and then moved into the timer, which has no context
    // object. It therefore needs neither the results nor the palette, and still runs if the
    // palette is deleted in between.
    std::function<void()> action = m_visible->action(index);
    accept();
    // The action runs after the palette has gone, and is not waited for.
    if (action)
        QTimer::singleShot(0, std::move(action));
}

// Returns whether the key was used up. It is called for keys seen on the search field and for
// those that reach the dialog itself, such as when the close button has the focus. Escape is left
// out on purpose of the return value: it falls through to QDialog, which rejects.
bool CommandPalette::handleKey(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Down:
        setSelectedIndex(m_selected + 1);
        return true;
    case Qt::Key_Up:
        setSelectedIndex(m_selected - 1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Handled even on an empty list, so the palette stays open.
        if (m_visible->size() != 0)
            runEntry(std::clamp(m_selected, 0, int(m_visible->size()) - 1));
        return true;
    default:
        return false;
    }
}

bool CommandPalette::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_search && event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event)))
        return true;
    if (watched == m_results->viewport()
        && (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress)) {
        // Resting on a row selects it; a click runs it. Headings do neither.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A point below the last row gives an invalid index with row -1, which entryAt turns into
        // -1 just as it does for a heading.
        const int entry = m_model->entryAt(m_results->indexAt(mouse->position().toPoint()).row());
        if (entry >= 0) {
            if (event->type() == QEvent::MouseMove) {
                // Moves within the selected row are ignored, which spares a scroll and a repaint
                // for each pixel of travel.
                if (entry != m_selected)
                    setSelectedIndex(entry);
            } else if (mouse->button() == Qt::LeftButton) {
                runEntry(entry);
            }
        }
        // Presses are consumed, on headings and with other buttons too, so the view does not act
        // on them; moves still go on to the view.
        return event->type() == QEvent::MouseButtonPress;
    }
    return QDialog::eventFilter(watched, event);
}

void CommandPalette::keyPressEvent(QKeyEvent* event)
{
    if (handleKey(event))
        return;
    QDialog::keyPressEvent(event);
}

void CommandPalette::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ShellColors::of(this).scrim);
}

// Centres the card with at least 24 pixels on each side, up to 560 by 480. A 1000 by 700 window
// gives the full size at (220, 110); a 400 by 300 one gives 352 by 252 at (24, 24).
void CommandPalette::layoutCard()
{
    const int cardWidth = std::min(560, width() - 48);
    const int cardHeight = std::min(480, height() - 48);
    m_card->setGeometry((width() - cardWidth) / 2, (height() - cardHeight) / 2, cardWidth, cardHeight);
}

void CommandPalette::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    layoutCard();
}

void CommandPalette::mousePressEvent(QMouseEvent* event)
{
    // A tap on the dimmed area closes the palette.
    if (!m_card->geometry().contains(event->position().toPoint()))
        reject();
}

void CommandPalette::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    layoutCard();
    QPointer<QLineEdit> search = m_search;
    // Focus is requested on the next turn of the event loop, after the show event has been
    // handled. The palette as context cancels the call if it is destroyed first.
    QTimer::singleShot(0, this, [search] {
        if (search)
            search->setFocus();
    });
}

} // namespace tallyra
