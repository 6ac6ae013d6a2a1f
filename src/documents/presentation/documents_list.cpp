/*
 * Shows the documents of one scope as cards with a year and a kind filter, and runs the action
 * chosen for one of them. reload() starts load(), whose result fills m_documents; rebuildFilters()
 * derives the filter choices from it, and applyFilters() hands the matching rows to the model that
 * the delegate paints. A click or key on a row opens a sheet, whose `chosen` signal leads through
 * runAction() to a coroutine or to navigation. A successful move to the trash asks for a new load.
 * Coroutines can outlive the widgets, so after a wait they reach them through a QPointer.
 */
#include "documents/presentation/documents_list.h"

#include "design_system/components/glyphs.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/user_error_text.h"
#include "design_system/components/elided_text_label.h"
#include "design_system/components/empty_state.h"
#include "design_system/feedback/confirm_dialog.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/snack_bar.h"
#include "design_system/feedback/snack_bars.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "documents/application/documents_use_cases.h"
#include "documents/presentation/screen_parts.h"
#include "shared/logging/fire_and_forget.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace tallyra {

namespace {

constexpr int kIconSize = 36;

// Up to two lines of `text` in `width`, the second cut with an ellipsis when more remains.
QStringList twoLines(const QString& text, const QFont& font, int width)
{
    QStringList lines;
    // QTextLayout finds the break of the first line only. Whatever it did not take, from `rest`
    // on, becomes one elided line, so a name that fits gives a single entry and paint() has to
    // count the entries instead of assuming two.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
        const int rest = line.textStart() + line.textLength();
        if (rest < text.size())
            lines << QFontMetrics(font).elidedText(text.mid(rest).trimmed(), Qt::ElideRight, width);
    }
    layout.endLayout();
    return lines;
}

// A card per document: the format's icon, the name on up to two lines, date and size, "more".
class DocumentCardDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Reserves two title lines whatever the name's length, so rows keep one height. The 24 covers
    // the card's 12 px inner margins above and below, the 8 the gap around the card. With a title
    // height of 20 and a small height of 16: max(36, 40 + 16 + 6) + 32 = 94. The width of 0 leaves
    // the horizontal extent to the view.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        const QFontMetrics title(titleFont(option.font));
        const QFontMetrics small(Theme::current().font(TextRole::bodySmall));
        return {0, std::max(kIconSize, title.height() * 2 + small.height() + 6) + 24 + 8};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const Theme& theme = Theme::current();
        const ColorScheme& scheme = theme.scheme();
        const BrivantTokens tokens = theme.tokens();
        const auto document = index.data(DocumentsListModel::documentRole).value<DocumentFile>();
        // The view uses one painter for its rows, so the pen, brush, fonts and render hint set
        // here must be undone by the restore() at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The half pixels centre the 1 px outline on a pixel, which keeps antialiasing from
        // spreading it over two.
        const QRectF card = QRectF(option.rect).adjusted(8.5, 4.5, -8.5, -4.5);
        // Keyboard focus is highlighted like hover, so the row that Enter or Space would act on
        // can be seen.
        const bool hovered = option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus);
        painter->setPen(QPen(tokens.hairline, 1));
        painter->setBrush(hovered ? scheme.surfaceContainerHigh : scheme.surfaceContainerLow);
        painter->drawRoundedRect(card, 8, 8);

        const QRect inner = card.toRect().adjusted(12, 12, -12, -12);
        const bool pdf = document.format == DocumentFormat::pdf;
        // The device pixel ratio is passed along so that the icon is rendered for the screen it is
        // painted on and stays sharp on scaled displays.
        const QPixmap icon = glyphPixmap(pdf ? Glyph::pictureAsPdf : Glyph::tableChart, kIconSize,
                                                pdf ? scheme.error : tokens.success, painter->device()->devicePixelRatioF());
        painter->drawPixmap(QPoint(inner.left(), inner.center().y() - kIconSize / 2), icon);
        const QPixmap moreIcon = glyphPixmap(Glyph::moreVert, 20, scheme.onSurfaceVariant,
                                                    painter->device()->devicePixelRatioF());
        painter->drawPixmap(QPoint(inner.right() - 20, inner.center().y() - 10), moreIcon);

        // Clears the format icon plus a 16 px gap on the left, and the 20 px "more" icon plus 12
        // px on the right.
        const QRect text = inner.adjusted(kIconSize + 16, 0, -32, 0);
        const QFont title = titleFont(option.font);
        const QFont small = theme.font(TextRole::bodySmall);
        const QStringList lines = twoLines(document.displayName, title, text.width());
        const QFontMetrics titleMetrics(title);
        const QFontMetrics smallMetrics(small);
        // Centres the name and subtitle as one block, using the lines really needed. With heights
        // of 20 and 16, one line gives 20 + 6 + 16 = 42 and starts 21 px above the centre; two
        // give 62 and start 31 px above.
        const int blockHeight = titleMetrics.height() * int(lines.size()) + 6 + smallMetrics.height();
        int y = text.center().y() - blockHeight / 2;
        painter->setFont(title);
        painter->setPen(scheme.onSurface);
        for (const QString& line : lines) {
            painter->drawText(QRect(text.left(), y, text.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              line);
            y += titleMetrics.height();
        }
        y += 6;
        painter->setFont(small);
        painter->setPen(tokens.textMuted);
        const QString subtitle = formatDocumentDate(document.modifiedAt) + QStringLiteral("  ·  ")
            + formatDocumentSize(document.sizeBytes);
        painter->drawText(QRect(text.left(), y, text.width(), smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          smallMetrics.elidedText(subtitle, Qt::ElideRight, text.width()));
        painter->restore();
    }

private:
    // sizeHint() and paint() must both take the title font from here, or the measured height would
    // not match the painted text. A theme font without a family falls back to the view's own font.
    static QFont titleFont(const QFont& base)
    {
        QFont font = Theme::current().font(TextRole::titleSmall);
        if (font.family().isEmpty())
            font = base;
        return font;
    }
};

QPushButton* actionTile(const QIcon& icon, const QString& label, const QString& name, QWidget* parent)
{
    auto* tile = new QPushButton(icon, label, parent);
    tile->setObjectName(name);
    setButtonVariant(tile, ButtonVariant::text);
    tile->setIconSize(QSize(20, 20));
    // A QPushButton centres its content by default; left alignment lines up the icons and labels
    // of the stacked tiles.
    tile->setStyleSheet(QStringLiteral("text-align: left; padding: 10px 12px;"));
    return tile;
}

QPushButton* actionTile(Glyph icon, const QString& label, const QString& name, QWidget* parent)
{
    // The icon takes the label's colour (a text button's).
    return actionTile(glyphIcon(icon, Theme::current().scheme().primary), label, name, parent);
}

// Shows the document in the file manager; false (logged) when that failed.
QCoro::Task<bool> tryReveal(std::shared_ptr<OpenDocumentLocation> locate, DocumentFile document)
{
    // The coroutine holds `locate` and `document` by value, so both last until the call ends even
    // if the list that started it is gone. The failed move's snack bar relies on this.
    QCoro::Task<void> revealing = locate->call(std::move(document));
    auto running = runScreenRead(QStringLiteral("DocumentsList.reveal"), std::move(revealing));
    const ScreenRead<std::monostate> revealed = co_await std::move(running);
    co_return !revealed.failure;
}

// Puts a caption in row 0 and its combo box in row 1 of the given column. The widgets belong to
// `parent`, and the equal stretch shares the width between the columns.
QComboBox* filterField(const QString& label, const QString& name, QWidget* parent, QGridLayout* grid, int column)
{
    auto* caption = new QLabel(label, parent);
    setTextRole(caption, TextRole::labelMedium);
    setTextTone(caption, TextTone::muted);
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    // The caption is a separate label with no buddy link to the combo, so a screen reader gets the
    // field's name from here.
    combo->setAccessibleName(label);
    // Sizes the field for a minimum of 8 characters instead of its longest item, so refilling it
    // after a load does not shift the layout.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(8);
    grid->addWidget(caption, 0, column);
    grid->addWidget(combo, 1, column);
    grid->setColumnStretch(column, 1);
    return combo;
}

} // namespace

// The pattern is fixed, not taken from the locale: 4 March 2025 gives "04/03/2025". An invalid
// date gives an empty string.
QString formatDocumentDate(const QDateTime& date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

// Sizes below one megabyte are given in KB, down to "0,0 KB" for an empty file. 1536 bytes give
// "1,5 KB" and 1572864 give "1,5 MB".
QString formatDocumentSize(qint64 bytes)
{
    constexpr qint64 megabyte = 1048576;
    // One decimal with the Argentine decimal comma, whatever the system's locale.
    const auto oneDecimal = [](double value) {
        // QString::number() writes a point in any locale, so replacing that one character is
        // enough.
        return QString::number(value, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
    };
    if (bytes >= megabyte)
        return oneDecimal(double(bytes) / double(megabyte)) + QStringLiteral(" MB");
    return oneDecimal(double(bytes) / 1024.0) + QStringLiteral(" KB");
}

void DocumentsListModel::setDocuments(QList<DocumentFile> documents)
{
    // A full reset makes attached views drop their current row and selection, so no index from the
    // former list stays in use there.
    beginResetModel();
    m_documents = std::move(documents);
    endResetModel();
}

int DocumentsListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: only the invalid root index has rows, and a row has no children.
    return parent.isValid() ? 0 : int(m_documents.size());
}

QVariant DocumentsListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_documents.size())
        return {};
    const DocumentFile& document = m_documents[index.row()];
    switch (role) {
    // Carries a copy of the whole document, which the delegate and the click and key handlers read
    // back with value<DocumentFile>().
    case documentRole:
        return QVariant::fromValue(document);
    case Qt::DisplayRole:
    // The delegate paints the card itself, so the name has to be offered as text for assistive
    // tools.
    case Qt::AccessibleTextRole:
        return document.displayName;
    // The card may cut a long name after two lines; the tooltip still gives it in full.
    case Qt::ToolTipRole:
        return document.displayName;
    default:
        return {};
    }
}

DocumentActionsSheet::DocumentActionsSheet(const DocumentFile& document, QWidget* context)
    : ModalOverlay(context, true, 24, 16, 16, true)
{
    setObjectName(QStringLiteral("documentActionsSheet"));
    // A sheet rises from the bottom of the window.
    layout()->setAlignment(card(), Qt::AlignBottom | Qt::AlignHCenter);
    // Follows the window with 24 px free on each side, but stays within 320 and 520: a 400 px
    // window gives 352, a 1000 px one 520, and a 300 px one still 320.
    card()->setMinimumWidth(std::min(520, std::max(320, context->window()->width() - 48)));
    card()->setMaximumWidth(560);
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(12, 16, 12, 12);
    column->setSpacing(2);
    auto* title = new ElidedTextLabel(document.displayName, card());
    title->setObjectName(QStringLiteral("documentActionsTitle"));
    setTextRole(title, TextRole::titleSmall);
    title->setContentsMargins(12, 0, 12, 8);
    column->addWidget(title);
    column->addWidget(makeDivider(Qt::Horizontal, card()));

    // Builds the click handler for an action that needs no question. Closing comes before the
    // signal, so whatever the action shows does not appear under an open sheet.
    auto choose = [this](Action action) {
        return [this, action] {
            finish(QDialog::Accepted);
            Q_EMIT chosen(action);
        };
    };
    auto* open = actionTile(Glyph::openInNew, QStringLiteral("Abrir"), QStringLiteral("documentActionOpen"), card());
    connect(open, &QPushButton::clicked, this, choose(Action::open));
    column->addWidget(open);
    if (document.format == DocumentFormat::pdf) {
        auto* preview = actionTile(Glyph::visibility, QStringLiteral("Ver"), QStringLiteral("documentActionPreview"), card());
        connect(preview, &QPushButton::clicked, this, choose(Action::preview));
        column->addWidget(preview);
    }
    auto* reveal = actionTile(Glyph::folder, QStringLiteral("Abrir ubicación"), QStringLiteral("documentActionReveal"), card());
    connect(reveal, &QPushButton::clicked, this, choose(Action::reveal));
    column->addWidget(reveal);
    auto* remove = actionTile(glyphIcon(Glyph::deleteOutline, Theme::current().scheme().primary),
                              QStringLiteral("Eliminar"), QStringLiteral("documentActionDelete"), card());
    // Deleting does not go through `choose`: the sheet has to stay open while the question is
    // asked, and closes only on a yes.
    connect(remove, &QPushButton::clicked, this, [this] { fireAndForget(confirmMove()); });
    column->addWidget(remove);
}

QCoro::Task<void> DocumentActionsSheet::confirmMove()
{
    // The sheet can be destroyed while the question is open, so after the wait it is reached
    // through this pointer and not through `this`.
    QPointer<DocumentActionsSheet> self = this;
    QCoro::Task<bool> asking = showDeleteConfirmation(this);
    const bool confirmed = co_await std::move(asking);
    // Declined: the sheet stays open.
    if (!self || !confirmed)
        co_return;
    self->finish(QDialog::Accepted);
    Q_EMIT self->chosen(Action::moveToTrash);
}

// The sheet waits for this answer before it emits moveToTrash, which is why
// DocumentsList::moveToTrash() starts at once without asking again.
QCoro::Task<bool> showDeleteConfirmation(QWidget* context)
{
    Confirmation confirmation;
    confirmation.objectName = QStringLiteral("deleteDocumentConfirmation");
    confirmation.title = QStringLiteral("¿Mover a la papelera?");
    confirmation.text = QStringLiteral("El archivo se va a poder recuperar desde la papelera del sistema.");
    confirmation.confirmLabel = QStringLiteral("Mover");
    confirmation.confirmVariant = ButtonVariant::filled;
    return askConfirmation(context, std::move(confirmation));
}

DocumentsList::DocumentsList(DocumentsScreenDeps deps, DocumentScope scope, QWidget* parent)
    : QWidget(parent), m_deps(std::move(deps)), m_scope(std::move(scope))
{
    setObjectName(QStringLiteral("documentsList"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The outer stack switches between the spinner, the data page and the error page that a failed
    // load adds. The data page has its own stack for the list and the empty state, so the filter
    // bar stays usable when a filter matches nothing.
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    m_loading = centredSpinner(QStringLiteral("documentsListLoading"), m_stack);
    m_stack->addWidget(m_loading);

    m_data = new QWidget(m_stack);
    auto* column = new QVBoxLayout(m_data);
    column->setContentsMargins(16, 12, 16, 8);
    column->setSpacing(8);
    m_filterBar = new QWidget(m_data);
    m_filterBar->setObjectName(QStringLiteral("documentsFilterBar"));
    auto* grid = new QGridLayout(m_filterBar);
    grid->setContentsMargins(8, 0, 8, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(4);
    m_yearFilter = filterField(QStringLiteral("Año"), QStringLiteral("documentsYearFilter"), m_filterBar, grid, 0);
    m_kindFilter = filterField(QStringLiteral("Tipo"), QStringLiteral("documentsKindFilter"), m_filterBar, grid, 1);
    column->addWidget(m_filterBar);

    m_body = new QStackedWidget(m_data);
    m_model = new DocumentsListModel(this);
    m_view = makeRowList(QStringLiteral("documentsListView"), m_model, new DocumentCardDelegate, QStringLiteral("Documentos"),
                         m_body);
    // The `clicked` signal below covers only the mouse; eventFilter() gives the keyboard the same
    // way to the actions.
    m_view->installEventFilter(this);
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex& index) {
        openActions(index.data(DocumentsListModel::documentRole).value<DocumentFile>());
    });
    m_body->addWidget(m_view);
    m_empty = new EmptyState({.title = emptyText,
                              .variant = EmptyStateVariant::empty,
                              .icon = glyphIcon(Glyph::folder, Qt::black)},
                             m_body);
    m_empty->setObjectName(QStringLiteral("documentsEmptyState"));
    m_body->addWidget(m_empty);
    column->addWidget(m_body, 1);
    m_stack->addWidget(m_data);

    connect(m_yearFilter, &QComboBox::activated, this, [this](int row) {
        const QVariant value = m_yearFilter->itemData(row);
        selectYear(value.isValid() ? std::optional<int>(value.toInt()) : std::nullopt);
    });
    // Kinds are stored as int in the item data and cast back here, in step with how
    // rebuildFilters() adds them.
    connect(m_kindFilter, &QComboBox::activated, this, [this](int row) {
        const QVariant value = m_kindFilter->itemData(row);
        selectKind(value.isValid() ? std::optional<DocumentKind>(static_cast<DocumentKind>(value.toInt())) : std::nullopt);
    });
    // The notifier is optional. Without it, moveToTrash() calls reload() on this list directly.
    if (m_deps.changes)
        connect(m_deps.changes, &DocumentsChanges::changed, this, &DocumentsList::reload);
    // The first load starts from the event loop: a quick scan can finish at once, and `loaded` must
    // not fire inside the constructor, before anyone could listen.
    m_stack->setCurrentWidget(m_loading);
    QMetaObject::invokeMethod(this, &DocumentsList::reload, Qt::QueuedConnection);
}

DocumentsList::~DocumentsList() = default;

void DocumentsList::reload()
{
    m_stack->setCurrentWidget(m_loading);
    // Each load gets a new number, which makes any load still running outdated. After two quick
    // calls, load 1 returns, finds m_generation at 2 and drops its result, whichever of them ends
    // first.
    fireAndForget(load(++m_generation));
}

bool DocumentsList::isLoading() const
{
    return m_stack->currentWidget() == m_loading;
}

// Fetches the documents and shows them or an error page. A load that was overtaken, or whose list
// is gone, ends without touching the page or emitting `loaded`, so listeners hear only of the
// current load.
QCoro::Task<void> DocumentsList::load(quint64 generation)
{
    QPointer<DocumentsList> self = this;
    QCoro::Task<QList<DocumentFile>> listing = m_deps.listDocuments->call(m_scope);
    auto running = runScreenRead(QStringLiteral("DocumentsList.load"), std::move(listing));
    ScreenRead<QList<DocumentFile>> documents = co_await std::move(running);
    if (!self || generation != self->m_generation)
        co_return;
    // m_documents, the filters and the model keep their former content on failure; only the
    // visible page changes. The value is read only once a failure has been ruled out.
    if (documents.failure) {
        showLoadError(self->m_stack, self->m_error,
                      QStringLiteral("Error al cargar documentos: ") + userErrorText(documents.failure),
                      QStringLiteral("documentsListError"));
        Q_EMIT self->loaded(false);
        co_return;
    }
    self->m_documents = std::move(*documents.value);
    self->showDocuments();
    // Emitted last, so that listeners already find the new documents, filters and rows in place.
    Q_EMIT self->loaded(true);
}

void DocumentsList::showDocuments()
{
    // Must run before applyFilters(), because it may clear a chosen year or kind that the
    // filtering would otherwise still use.
    rebuildFilters();
    applyFilters();
    m_stack->setCurrentWidget(m_data);
}

void DocumentsList::rebuildFilters()
{
    QList<int> years;
    QList<DocumentKind> kinds;
    for (const DocumentFile& document : std::as_const(m_documents)) {
        const int year = document.modifiedAt.date().year();
        if (!years.contains(year))
            years.append(year);
        if (document.kind != DocumentKind::unknown && !kinds.contains(document.kind))
            kinds.append(document.kind);
    }
    std::sort(years.begin(), years.end(), std::greater<>());
    std::sort(kinds.begin(), kinds.end(),
              [](DocumentKind a, DocumentKind b) { return displayLabel(a) < displayLabel(b); });
    m_years = years;
    m_kinds = kinds;
    // A choice that no longer has documents (the last one went to the trash) falls back to all.
    if (m_year && !m_years.contains(*m_year))
        m_year.reset();
    if (m_kind && !m_kinds.contains(*m_kind))
        m_kind.reset();

    m_yearFilter->clear();
    m_yearFilter->addItem(QStringLiteral("Todos"));
    for (const int year : std::as_const(m_years))
        m_yearFilter->addItem(QString::number(year), year);
    m_yearFilter->setCurrentIndex(m_year ? int(m_years.indexOf(*m_year)) + 1 : 0);
    m_kindFilter->clear();
    m_kindFilter->addItem(QStringLiteral("Todos"));
    for (const DocumentKind kind : std::as_const(m_kinds))
        m_kindFilter->addItem(displayLabel(kind), static_cast<int>(kind));
    m_kindFilter->setCurrentIndex(m_kind ? int(m_kinds.indexOf(*m_kind)) + 1 : 0);
    // Each document adds a year, so no years means no documents and nothing to filter.
    m_filterBar->setVisible(!m_years.isEmpty());
}

void DocumentsList::applyFilters()
{
    // A document must pass both filters, and an unset one lets everything through. m_documents
    // stays whole and in the order it arrived, so widening a filter needs no new load.
    QList<DocumentFile> shown;
    for (const DocumentFile& document : std::as_const(m_documents)) {
        if (m_year && document.modifiedAt.date().year() != *m_year)
            continue;
        if (m_kind && document.kind != *m_kind)
            continue;
        shown.append(document);
    }
    m_model->setDocuments(std::move(shown));
    // The empty state stands for an empty scope as well as for filters that match nothing
    // together, such as a year without documents of the chosen kind.
    m_body->setCurrentWidget(m_model->rowCount() > 0 ? static_cast<QWidget*>(m_view) : m_empty);
}

void DocumentsList::selectYear(std::optional<int> year)
{
    m_year = year;
    m_yearFilter->setCurrentIndex(m_year ? int(m_years.indexOf(*m_year)) + 1 : 0);
    applyFilters();
}

// Same contract as selectYear(), for the kind; the two filters are kept independently of each
// other.
void DocumentsList::selectKind(std::optional<DocumentKind> kind)
{
    m_kind = kind;
    m_kindFilter->setCurrentIndex(m_kind ? int(m_kinds.indexOf(*m_kind)) + 1 : 0);
    applyFilters();
}

bool DocumentsList::eventFilter(QObject* watched, QEvent* event)
{
    // Return, keypad Enter and Space act on the current row. Returning true keeps the view from
    // handling the key as well; without a current row, the key goes on to the view as usual.
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && m_view->currentIndex().isValid()) {
            openActions(m_view->currentIndex().data(DocumentsListModel::documentRole).value<DocumentFile>());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

DocumentActionsSheet* DocumentsList::openActions(const DocumentFile& document)
{
    auto* sheet = new DocumentActionsSheet(document, this);
    QPointer<DocumentsList> self = this;
    // The handler keeps its own copy of the document, because a reload may replace the list while
    // the sheet is open and callers pass temporaries.
    connect(sheet, &DocumentActionsSheet::chosen, this, [self, document](DocumentActionsSheet::Action action) {
        if (self)
            self->runAction(action, document);
    });
    sheet->open();
    return sheet;
}

// The coroutines take the document by value, so they don't depend on this reference once they are
// suspended.
void DocumentsList::runAction(DocumentActionsSheet::Action action, const DocumentFile& document)
{
    switch (action) {
    case DocumentActionsSheet::Action::open:
        fireAndForget(openDocument(document));
        break;
    case DocumentActionsSheet::Action::preview:
        // Calling an empty std::function would throw, so without a navigator the preview does
        // nothing.
        if (m_deps.navigate)
            m_deps.navigate(QStringLiteral("/documents/preview"), QVariant::fromValue(document));
        break;
    case DocumentActionsSheet::Action::reveal:
        fireAndForget(revealDocument(document));
        break;
    case DocumentActionsSheet::Action::moveToTrash:
        fireAndForget(moveToTrash(document));
        break;
    }
}

QCoro::Task<void> DocumentsList::openDocument(DocumentFile document)
{
    // The error text is prepared up front and handed over with the task, so no result is looked at
    // here, unlike in revealDocument().
    ScreenWrite write;
    write.context = QStringLiteral("DocumentsList.open");
    write.errorText = QStringLiteral("No se pudo abrir el archivo. Verificá que tenga una app asociada.");
    QCoro::Task<void> opening = m_deps.openDocument->call(document);
    auto running = runScreenWrite(this, std::move(write), std::move(opening));
    co_await std::move(running);
}

QCoro::Task<void> DocumentsList::revealDocument(DocumentFile document)
{
    QPointer<DocumentsList> self = this;
    QCoro::Task<bool> revealing = tryReveal(m_deps.openLocation, std::move(document));
    const bool shown = co_await std::move(revealing);
    // This message belongs to the list and is dropped if the list was destroyed during the wait.
    if (!shown && self)
        showErrorSnackBar(self, QStringLiteral("No se pudo abrir la ubicación del archivo."));
}

QCoro::Task<void> DocumentsList::moveToTrash(DocumentFile document)
{
    // The snack bars go to the list's window, taken before anything can close.
    QPointer<QWidget> window = this->window();
    QPointer<DocumentsList> self = this;
    // Copied out of m_deps before the wait, since the members go away with the list. `changes` is
    // a raw pointer, so its owner must keep it alive until the move has ended.
    std::shared_ptr<OpenDocumentLocation> locate = m_deps.openLocation;
    DocumentsChanges* changes = m_deps.changes;
    QCoro::Task<void> moving = m_deps.deleteToTrash->call(document);
    auto running = runScreenRead(QStringLiteral("DocumentsList.moveToTrash"), std::move(moving));
    const ScreenRead<std::monostate> moved = co_await std::move(running);
    if (moved.failure) {
        if (!window)
            co_return;
        SnackBarRequest request;
        request.message = QStringLiteral("No pudimos moverlo a la papelera. Eliminalo desde el explorador del SO.");
        request.actionLabel = QStringLiteral("Abrir ubicación");
        request.showCloseIcon = true;
        request.duration = std::nullopt;
        // Captures the use case and the document but not the list, so the button still works after
        // the list has been closed.
        request.onAction = [locate, document] { fireAndForget(tryReveal(locate, document)); };
        SnackBarHost::of(window)->enqueue(std::move(request));
        co_return;
    }
    // With a notifier, this list reloads through the `changed` connection made in the constructor,
    // as do the other listeners, even if this list is already gone. Calling reload() too would
    // load twice.
    if (changes)
        changes->notifyChanged();
    else if (self)
        self->reload();
    if (window) {
        SnackBarRequest moved;
        moved.message = QStringLiteral("Movido a la papelera.");
        SnackBarHost::of(window)->enqueue(std::move(moved));
    }
}

} // namespace tallyra
