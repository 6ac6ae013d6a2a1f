/*
 * Shows the categorías in a list beside the selected one with its subcategorías, and lets the user
 * create, edit and delete both kinds. Views are rebuilt rather than updated: signals from the
 * cached lists, the subcategorías switch and the theme lead to refreshList or refreshDetail, which
 * read the cache and m_selected afresh. A change starts with a dialog or question, goes to the
 * service through runWrite and ends in refresh(), which invalidates the lists. m_selected must be
 * put right before that refresh, because the redrawn detail is built from it.
 */
#include "categories/presentation/categorias_panel.h"

#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/feedback/user_error_text.h"
#include "categories/application/categoria_providers.h"
#include "categories/domain/categoria_exceptions.h"
#include "categories/domain/number_text.h"
#include "categories/presentation/categoria_edit_dialog.h"
#include "categories/presentation/subcategoria_edit_dialog.h"
#include "core/error.h"
#include "design_system/components/retire_widget.h"
#include "design_system/feedback/confirm_dialog.h"
#include "design_system/feedback/dialog_await.h"
#include "design_system/feedback/error_state.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/snack_bar.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/logger.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

constexpr int kListWidth = 280;
// Dynamic property that carries a categoría's id on its line: buildList sets it, and eventFilter
// reads it to learn which line was clicked.
const char* const kCategoriaIdProperty = "categoriaId";

// Puts `next` in the holder's place of `current`. The old one leaves the panel at once (no lookup
// finds it any more) and is deleted once its events are done: an action often ends inside one of
// its own handlers.
void swapInto(QVBoxLayout* holder, QWidget*& current, QWidget* next)
{
    // On the first call there is no current widget, so nothing has to leave the layout.
    if (current)
        holder->removeWidget(current);
    retireWidget(current);
    // `current` refers to the caller's own member, so m_list or m_detail names the new widget from
    // here on.
    current = next;
    holder->addWidget(next);
}

QFrame* card(const QString& objectName, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(objectName);
    setCard(frame);
    return frame;
}

QToolButton* iconButton(Glyph icon, const QString& tooltip, const QString& objectName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    // The icon's colour is fixed at this moment, so a later theme change reaches it through a
    // rebuild.
    button->setIcon(glyphIcon(icon, Theme::current().scheme().onSurfaceVariant));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tooltip);
    // A button with just an icon has no text for a screen reader, so the tooltip serves as its
    // name too.
    button->setAccessibleName(tooltip);
    return button;
}

QLabel* smallText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    setTextRole(label, TextRole::bodySmall);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Drawn in the theme's disabled colour (an inactive categoría or subcategoría).
void setDisabledLook(QLabel* label)
{
    // The colour is set both in the palette and in a style sheet, because a style sheet's colour
    // wins over the palette where one applies. The alpha of 0.38 lets the background show through.
    QPalette palette = label->palette();
    QColor colour = Theme::current().scheme().onSurface;
    colour.setAlphaF(0.38f);
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colour)));
}

// Loads a shared list nobody has asked for yet; the panel shows its failure itself.
template <typename T>
QCoro::Task<void> loadQuietly(QPointer<CachedFuture<QList<T>>> list)
{
    // The pointer is null if the list was destroyed in the meantime; there is nothing to read
    // then.
    if (!list)
        co_return;
    auto read = list->get();
    auto reading = runScreenRead(QStringLiteral("CategoriasPanel.loadList"), std::move(read), LogLevel::fine);
    co_await std::move(reading);
}

// Starts a load only from the empty state. Redrawing calls this again and again, often because the
// list itself changed, so loading in other states as well could turn one change signal into an
// endless round of loads. It also means that a redraw does not retry a failed list.
template <typename T>
void ensureLoading(CachedFuture<QList<T>>& list)
{
    if (list.state() == CachedFutureBase::State::empty)
        fireAndForget(loadQuietly(QPointer<CachedFuture<QList<T>>>(&list)));
}

// What the panel tells of a failed write: its own words for a duplicate name and a base
// categoría, otherwise "Error: " and the failure's text.
QString failureMessage(const std::exception_ptr& failure)
{
    // Rethrowing gives the exception its type back, so the catch clauses can choose the text. They
    // are tried in order, which is why the specific ones stand before the catch-all.
    try {
        std::rethrow_exception(failure);
    } catch (const DuplicateCategoriaException&) {
        return QStringLiteral("Ya existe una categoría con ese nombre");
    } catch (const BaseCategoriaNotDeletableException&) {
        return QStringLiteral("Las categorías base no se pueden eliminar. Podés desactivarla en su lugar.");
    } catch (...) {
        return QStringLiteral("Error: ") + userErrorText(failure);
    }
}

// Turns a create task, which yields the new id, into a Task<void>. Create and update can then be
// the two arms of one conditional expression and go to runWrite alike. The id is dropped, but a
// failure still comes through the co_await.
QCoro::Task<void> discardId(QCoro::Task<qint64> create)
{
    co_await std::move(create);
}

// Opens one of the panel's form dialogs and gives what it answered: none for "Cancelar", Escape
// or a click outside.
template <typename Dialog>
QCoro::Task<std::remove_cvref_t<decltype(std::declval<Dialog&>().answer())>> answerOf(Dialog* created)
{
    // The dialog is a child of the panel and can be destroyed with it during the wait. The
    // QPointer is null in that case, and the default answer, which is none, is returned.
    QPointer<Dialog> dialog(created);
    auto waiting = openAndWait(dialog.data());
    co_await std::move(waiting);
    std::remove_cvref_t<decltype(std::declval<Dialog&>().answer())> answer;
    if (dialog) {
        // Copied into a local before the dialog is released, since answer() can be a reference to
        // the dialog's own member.
        answer = dialog->answer();
        dialog->deleteLater();
    }
    co_return answer;
}

} // namespace

CategoriasPanel::CategoriasPanel(CategoriaProviders* categorias, std::shared_ptr<const Clock> clock, QWidget* parent)
    : QWidget(parent), m_categorias(categorias), m_clock(std::move(clock))
{
    setObjectName(QStringLiteral("categoriasPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QFrame* frame = card(QStringLiteral("categoriasCard"), this);
    outer->addWidget(frame);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    auto* top = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Categorías"), frame);
    setTextRole(title, TextRole::titleLarge);
    top->addWidget(title);
    top->addStretch(1);
    auto* create = new QPushButton(glyphIcon(Glyph::add, Theme::current().scheme().onPrimary),
                                   QStringLiteral("Nueva categoría"), frame);
    create->setObjectName(QStringLiteral("newCategoriaButton"));
    setButtonVariant(create, ButtonVariant::filled);
    connect(create, &QPushButton::clicked, this, [this] { fireAndForget(showCategoriaDialog(std::nullopt)); });
    top->addWidget(create);
    column->addLayout(top);
    m_listHolder = new QVBoxLayout;
    m_listHolder->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_listHolder, 1);

    // Connected before the first refreshList, because that call may start the load whose change
    // the panel has to hear about.
    watchLists();
    // Widgets take their colours from Theme::current() while they are built, so a new theme needs
    // the list and the detail built again.
    connect(ThemeSignals::instance(), &ThemeSignals::changed, this, &CategoriasPanel::refreshList);
    refreshList();
}

CategoriasPanel::~CategoriasPanel() = default;

// Called once, from the constructor, so these connections are not doubled. The subcategorías list
// is not connected here because it depends on the selection; buildSubcategorias does that. The
// switch affects just the detail, so it does not redraw the list.
void CategoriasPanel::watchLists()
{
    CachedFuture<QList<Categoria>>& list = m_categorias->categoriasIncludingInactiveProvider();
    connect(&list, &CachedFutureBase::changed, this, &CategoriasPanel::refreshList);
    connect(&m_categorias->enableSubcategoriasProvider(), &FeatureSwitchNotifier::changed, this,
            &CategoriasPanel::refreshDetail);
}

// Keeps a copy of the categoría, so the selection does not depend on the cached list staying as it
// is. The list is redrawn because the highlight moves to another line, and refreshList redraws the
// detail along with it.
void CategoriasPanel::select(const Categoria& categoria)
{
    m_selected = categoria;
    refreshList();
}

// Replaces the whole view with an error, the loaded list or a spinner. The error is tested first,
// so it hides a list the cache may still hold. After that, a list that peek() can give is shown
// whatever the state, and the spinner remains for having nothing to show.
void CategoriasPanel::refreshList()
{
    CachedFuture<QList<Categoria>>& list = m_categorias->categoriasIncludingInactiveProvider();
    ensureLoading(list);
    // The detail lives inside the view replaced below and goes with it.
    m_detailHolder = nullptr;
    // Were this left set, the refreshDetail at the end could retire the old detail a second time,
    // through a new holder that never contained it.
    m_detail = nullptr;
    QWidget* next = nullptr;
    if (list.state() == CachedFutureBase::State::error) {
        next = new ErrorState(QStringLiteral("No se pudieron cargar las categorías."));
        next->setObjectName(QStringLiteral("categoriasError"));
    } else if (const std::optional<QList<Categoria>> categorias = list.peek()) {
        next = new QWidget;
        next->setObjectName(QStringLiteral("categoriasLoaded"));
        auto* row = new QHBoxLayout(next);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(16);
        QWidget* listView = buildList(*categorias);
        listView->setParent(next);
        row->addWidget(listView);
        m_detailHolder = new QVBoxLayout;
        m_detailHolder->setContentsMargins(0, 0, 0, 0);
        row->addLayout(m_detailHolder, 1);
    } else {
        next = centredSpinner(QStringLiteral("categoriasLoading"));
    }
    swapInto(m_listHolder, m_list, next);
    // The error and loading views made no holder, so for them this returns at once.
    refreshDetail();
}

// Returns the scroll area without a parent; refreshList gives it one straight away. The lines are
// built from the given list, but the highlight comes from m_selected.
QWidget* CategoriasPanel::buildList(const QList<Categoria>& categorias)
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("categoriasListScroll"));
    scroll->setFixedWidth(kListWidth);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFrame* frame = card(QStringLiteral("categoriasList"), scroll);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(2);
    const Theme& theme = Theme::current();
    for (const Categoria& categoria : categorias) {
        // Compared by id, so a categoría that was renamed or deactivated stays highlighted after a
        // reload.
        const bool selected = m_selected && m_selected->id() == categoria.id();
        auto* line = new QFrame(frame);
        const QString name = QStringLiteral("categoriaItem_%1").arg(categoria.id());
        line->setObjectName(name);
        line->setProperty(kCategoriaIdProperty, categoria.id());
        line->setCursor(Qt::PointingHandCursor);
        // The rule names the line's own object, for example QFrame#categoriaItem_12. QLabel
        // derives from QFrame, so a bare QFrame rule would paint the labels inside the line as
        // well.
        if (selected)
            line->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; border-radius: 6px; }")
                                    .arg(name, cssColor(orElse(theme.scheme().secondaryContainer,
                                                               theme.scheme().surfaceContainer))));
        // A QFrame has no clicked signal, so the panel watches the line's events itself in
        // eventFilter.
        line->installEventFilter(this);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(12, 8, 12, 8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* label = new QLabel(categoria.nombre(), line);
        label->setObjectName(QStringLiteral("categoriaName"));
        label->setWordWrap(true);
        QFont font = label->font();
        font.setBold(selected);
        label->setFont(font);
        if (!categoria.activa())
            setDisabledLook(label);
        texts->addWidget(label);
        if (categoria.esBase()) {
            auto* base = new QLabel(QStringLiteral("Base"), line);
            base->setObjectName(QStringLiteral("categoriaBase"));
            setTextRole(base, TextRole::labelSmall);
            setTextTone(base, TextTone::muted);
            texts->addWidget(base);
        }
        row->addLayout(texts, 1);
        if (!categoria.activa()) {
            auto* hidden = new GlyphLabel(Glyph::visibilityOff, 16, theme.tokens().textMuted, line);
            hidden->setObjectName(QStringLiteral("categoriaInactiveIcon"));
            hidden->setToolTip(QStringLiteral("Inactiva"));
            row->addWidget(hidden, 0, Qt::AlignVCenter);
        }
        // Clicks on a label go to the line beneath it, which is the widget that has the id and the
        // event filter. This must come after the labels are created, as findChildren sees only
        // those that exist.
        for (QLabel* child : line->findChildren<QLabel*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(line);
    }
    // Takes up the spare height, so that the lines of a short list stay together at the top.
    column->addStretch(1);
    scroll->setWidget(frame);
    return scroll;
}

// Turns the release of the left button on a line into a selection. Other events, and a release
// that matches no categoría, go on to QWidget's handling.
bool CategoriasPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // A widget without the property gives an invalid QVariant, which is told apart from a real
        // id below.
        const QVariant id = watched->property(kCategoriaIdProperty);
        const std::optional<QList<Categoria>> categorias = m_categorias->categoriasIncludingInactiveProvider().peek();
        if (id.isValid() && categorias) {
            for (const Categoria& categoria : *categorias) {
                // The id is looked up in the list as it is cached now, so a line whose categoría
                // has left the list selects nothing. The lambda takes a copy, because the loop
                // variable is gone by the time the queued call runs.
                if (categoria.id() == id.toLongLong()) {
                    // After this handler: the line itself is drawn again.
                    QMetaObject::invokeMethod(this, [this, categoria] { select(categoria); }, Qt::QueuedConnection);
                    return true;
                }
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CategoriasPanel::refreshDetail()
{
    // The switch and the subcategorías list can signal while the error or the spinner is showing,
    // when there is no place for a detail.
    if (!m_detailHolder)
        return;
    QWidget* next = nullptr;
    if (!m_selected) {
        // Has no parent yet; addWidget in swapInto gives it one, as it does for the widget from
        // buildDetail.
        QFrame* empty = card(QStringLiteral("emptyDetail"), nullptr);
        auto* layout = new QVBoxLayout(empty);
        auto* text = new QLabel(QStringLiteral("Seleccioná una categoría para verla / editarla."), empty);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        setTextTone(text, TextTone::muted);
        layout->addWidget(text);
        next = empty;
    } else {
        next = buildDetail(*m_selected);
    }
    swapInto(m_detailHolder, m_detail, next);
}

// Builds the right-hand side anew from the given categoría: header, description, facts and, while
// the switch is on, the subcategorías section. The description and the facts take no room when
// there is nothing to put in them.
QWidget* CategoriasPanel::buildDetail(const Categoria& categoria)
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("categoriaDetailScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    QFrame* frame = card(QStringLiteral("categoriaDetail"), scroll);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    auto* name = new QLabel(categoria.nombre(), frame);
    name->setObjectName(QStringLiteral("detailName"));
    setTextRole(name, TextRole::titleMedium);
    name->setWordWrap(true);
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header->addWidget(name, 1);
    QToolButton* edit = iconButton(Glyph::edit, QStringLiteral("Editar"), QStringLiteral("editCategoriaButton"), frame);
    // The handlers hold their own copy of the categoría. The parameter refers to m_selected, which
    // can be changed or reset while these buttons still exist.
    connect(edit, &QToolButton::clicked, this, [this, categoria] { fireAndForget(showCategoriaDialog(categoria)); });
    header->addWidget(edit, 0, Qt::AlignTop);
    QToolButton* remove = iconButton(Glyph::deleteOutline,
                                     categoria.esBase() ? QStringLiteral("Las categorías base no se pueden eliminar")
                                                        : QStringLiteral("Eliminar"),
                                     QStringLiteral("deleteCategoriaButton"), frame);
    // A base categoría cannot be deleted from here, and the tooltip above says why. failureMessage
    // has a text for the same refusal when it comes back from a write.
    remove->setEnabled(!categoria.esBase());
    connect(remove, &QToolButton::clicked, this, [this, categoria] { fireAndForget(deleteCategoria(categoria)); });
    header->addWidget(remove, 0, Qt::AlignTop);
    column->addLayout(header);

    if (categoria.descripcion() && !categoria.descripcion()->isEmpty()) {
        auto* descripcion = new QLabel(*categoria.descripcion(), frame);
        descripcion->setObjectName(QStringLiteral("detailDescripcion"));
        descripcion->setWordWrap(true);
        descripcion->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(descripcion);
    }

    QStringList facts;
    if (categoria.codigoAfip())
        facts << QStringLiteral("Código AFIP: ") + *categoria.codigoAfip();
    // Tests whether a rate is present, not its value, so a default rate of 0 is still listed.
    if (categoria.alicuotaIvaDefault())
        facts << QStringLiteral("IVA default: ") + decimalText(*categoria.alicuotaIvaDefault()) + QLatin1Char('%');
    // An inactive categoría without code or rate still needs the box, for its "Inactiva" label.
    // That label is added separately from the facts because it is in italics.
    if (!facts.isEmpty() || !categoria.activa()) {
        auto* factsBox = new QWidget(frame);
        factsBox->setObjectName(QStringLiteral("detailFacts"));
        auto* flow = new QHBoxLayout(factsBox);
        flow->setContentsMargins(0, 0, 0, 0);
        flow->setSpacing(16);
        for (const QString& fact : std::as_const(facts))
            flow->addWidget(smallText(fact, factsBox));
        if (!categoria.activa()) {
            QLabel* inactive = smallText(QStringLiteral("Inactiva"), factsBox);
            QFont italic = inactive->font();
            italic.setItalic(true);
            inactive->setFont(italic);
            flow->addWidget(inactive);
        }
        flow->addStretch(1);
        column->addWidget(factsBox);
    }

    // While the switch has no value yet it counts as on.
    if (m_categorias->enableSubcategoriasProvider().isEnabled())
        column->addWidget(buildSubcategorias(categoria, frame));
    column->addStretch(1);
    scroll->setWidget(frame);
    return scroll;
}

// Builds the section for one categoría and moves the panel's subscription to that categoría's
// list. It runs again on each change of the list, through refreshDetail.
QWidget* CategoriasPanel::buildSubcategorias(const Categoria& categoria, QWidget* parent)
{
    CachedFuture<QList<Subcategoria>>& list =
        m_categorias->subcategoriasByCategoriaIncludingInactiveProvider(categoria.id());
    // One subcategorías list is watched at a time, and 0 means none yet. Going from categoría 4 to
    // 7 disconnects list 4 and connects list 7; a rebuild for 7 changes nothing. Connecting on
    // every rebuild would add a further refreshDetail per change, and keeping the old connection
    // would redraw the detail for a categoría no longer shown.
    if (m_watchedSubcategorias != categoria.id()) {
        if (m_watchedSubcategorias != 0)
            disconnect(&m_categorias->subcategoriasByCategoriaIncludingInactiveProvider(m_watchedSubcategorias),
                       &CachedFutureBase::changed, this, &CategoriasPanel::refreshDetail);
        connect(&list, &CachedFutureBase::changed, this, &CategoriasPanel::refreshDetail);
        m_watchedSubcategorias = categoria.id();
    }
    // Comes after the connection above, so that the change at the end of the load redraws the
    // detail.
    ensureLoading(list);

    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("subcategoriasSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(8);
    column->addWidget(makeDivider(Qt::Horizontal, section));
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Subcategorías"), section);
    setTextRole(title, TextRole::titleSmall);
    header->addWidget(title);
    header->addStretch(1);
    auto* add = new QPushButton(glyphIcon(Glyph::add, Theme::current().scheme().primary), QStringLiteral("Agregar"),
                                section);
    add->setObjectName(QStringLiteral("addSubcategoriaButton"));
    setButtonVariant(add, ButtonVariant::text);
    // Carries no categoría: showSubcategoriaDialog takes the parent from m_selected when the
    // button is clicked.
    connect(add, &QPushButton::clicked, this, [this] { fireAndForget(showSubcategoriaDialog(std::nullopt)); });
    header->addWidget(add);
    column->addLayout(header);

    // The same order as in refreshList: an error first, then whatever peek() can give, and the
    // spinner last. A failure here leaves the rest of the detail usable.
    if (list.state() == CachedFutureBase::State::error) {
        auto* error = new ErrorState(QStringLiteral("No se pudieron cargar las subcategorías."), {}, section);
        error->setObjectName(QStringLiteral("subcategoriasError"));
        column->addWidget(error);
    } else if (const std::optional<QList<Subcategoria>> subcategorias = list.peek()) {
        if (subcategorias->isEmpty()) {
            auto* none = new QLabel(QStringLiteral("Sin subcategorías. Tocá \"Agregar\" para crear la primera."), section);
            none->setObjectName(QStringLiteral("noSubcategorias"));
            none->setAlignment(Qt::AlignCenter);
            none->setWordWrap(true);
            setTextTone(none, TextTone::muted);
            column->addWidget(none);
        }
        for (const Subcategoria& subcategoria : *subcategorias)
            column->addWidget(buildSubcategoriaLine(subcategoria, section));
    } else {
        auto* spinner = centredSpinner(QStringLiteral("subcategoriasLoading"));
        spinner->setParent(section);
        column->addWidget(spinner);
    }
    return section;
}

QWidget* CategoriasPanel::buildSubcategoriaLine(const Subcategoria& subcategoria, QWidget* parent)
{
    auto* line = new QWidget(parent);
    // The id is part of the object names of the line and its buttons, so that they differ from one
    // line to the next.
    line->setObjectName(QStringLiteral("subcategoriaItem_%1").arg(subcategoria.id()));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 2, 0, 2);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new QLabel(subcategoria.nombre(), line);
    name->setObjectName(QStringLiteral("subcategoriaName"));
    name->setWordWrap(true);
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (!subcategoria.activa())
        setDisabledLook(name);
    texts->addWidget(name);
    QStringList facts;
    // As with the default rate, presence decides: a rate or a limit of 0 is shown, and one that
    // was not given is left out.
    if (subcategoria.alicuotaIva())
        facts << QStringLiteral("IVA: ") + decimalText(*subcategoria.alicuotaIva()) + QLatin1Char('%');
    if (subcategoria.topeFacturacion())
        facts << QStringLiteral("Tope: $") + decimalText(*subcategoria.topeFacturacion());
    if (!subcategoria.activa())
        facts << QStringLiteral("Inactiva");
    if (!facts.isEmpty()) {
        auto* factsBox = new QWidget(line);
        factsBox->setObjectName(QStringLiteral("subcategoriaFacts"));
        auto* flow = new QHBoxLayout(factsBox);
        flow->setContentsMargins(0, 0, 0, 0);
        flow->setSpacing(12);
        for (const QString& fact : std::as_const(facts)) {
            QLabel* label = smallText(fact, factsBox);
            setTextTone(label, TextTone::muted);
            flow->addWidget(label);
        }
        flow->addStretch(1);
        texts->addWidget(factsBox);
    }
    row->addLayout(texts, 1);
    QToolButton* edit = iconButton(Glyph::edit, QStringLiteral("Editar"),
                                   QStringLiteral("editSubcategoria_%1").arg(subcategoria.id()), line);
    // Copied into the handler, because the reference points into a list that buildSubcategorias
    // holds only until it returns.
    connect(edit, &QToolButton::clicked, this, [this, subcategoria] { fireAndForget(showSubcategoriaDialog(subcategoria)); });
    row->addWidget(edit, 0, Qt::AlignVCenter);
    QToolButton* remove = iconButton(Glyph::deleteOutline, QStringLiteral("Eliminar"),
                                     QStringLiteral("deleteSubcategoria_%1").arg(subcategoria.id()), line);
    connect(remove, &QToolButton::clicked, this, [this, subcategoria] { fireAndForget(deleteSubcategoria(subcategoria)); });
    row->addWidget(remove, 0, Qt::AlignVCenter);
    return line;
}

// Draws nothing by itself. The redraw comes from the changed signals of the lists, connected in
// watchLists and buildSubcategorias.
void CategoriasPanel::refresh()
{
    m_categorias->invalidateCategoriaLists();
}

// A message that arrives while the panel is hidden is dropped, not kept for later. The others stay
// for three seconds.
void CategoriasPanel::showSnack(const QString& message, bool error)
{
    // Only while the panel is on screen.
    if (!isVisible())
        return;
    SnackBarRequest request;
    request.message = message;
    request.kind = error ? SnackBarKind::error : SnackBarKind::plain;
    request.duration = std::chrono::seconds(3);
    SnackBarHost::of(this)->enqueue(std::move(request));
}

// The common path of the panel's writes. It gives true when the write went through, and callers go
// on to refresh and report success only then; a failure's text comes from failureMessage and is
// shown through onError.
QCoro::Task<bool> CategoriasPanel::runWrite(QCoro::Task<void> write, QString context)
{
    ScreenWrite options;
    // The name under which the write is known, for example "CategoriasPanel.saveCategoria".
    options.context = QStringLiteral("CategoriasPanel.") + context;
    options.errorTextFor = failureMessage;
    // The panel's own snack bar: shown only while the panel is on screen.
    options.display = WriteErrorDisplay::callback;
    options.onError = [this](const QString& text) { showSnack(text, true); };
    auto running = runScreenWrite(this, std::move(options), std::move(write));
    const bool written = co_await std::move(running);
    co_return written;
}

// Asks first and writes only after a yes. The removal comes as a function, not as a task, because
// a QCoro task starts running as soon as it is created: a ready-made one would delete before the
// user had answered.
QCoro::Task<bool> CategoriasPanel::deleteAfterQuestion(Confirmation question, std::function<QCoro::Task<void>()> removal,
                                                       QString context)
{
    QPointer<CategoriasPanel> self(this);
    auto asking = askConfirmation(this, std::move(question));
    const bool yes = co_await std::move(asking);
    // The panel may have been destroyed while the question was open. `self` has to be tested
    // before anything that uses the panel, and runWrite does. A no and a vanished panel both give
    // false, the same as a failed write.
    if (!yes || !self)
        co_return false;
    auto running = runWrite(removal(), std::move(context));
    co_return co_await std::move(running);
}

// Creates a categoría when `editing` is none and otherwise updates that one. The argument is taken
// by value so that it lives in the coroutine across the waits; the button that passed it on may be
// gone after a redraw.
QCoro::Task<void> CategoriasPanel::showCategoriaDialog(std::optional<Categoria> editing)
{
    QPointer<CategoriasPanel> self(this);
    auto asking = answerOf(new CategoriaEditDialog(editing, m_clock, this));
    const std::optional<Categoria> answer = co_await std::move(asking);
    // No answer means the dialog was cancelled, and without the panel there is nothing left to
    // update. Either way nothing is written.
    if (!answer || !self)
        co_return;
    CategoriaService& service = m_categorias->categoriaService();
    // Holds the edited categoría, or none for a new one, and so also decides between update and
    // create below. It is kept because the selection takes it over after the write.
    const std::optional<Categoria> changed = editing ? std::optional(answer->copyWith(editing->id())) : std::nullopt;
    auto write = changed ? service.updateCategoria(*changed) : discardId(service.createCategoria(*answer));
    auto running = runWrite(std::move(write), QStringLiteral("saveCategoria"));
    if (!co_await std::move(running))
        co_return;
    // The detail shows the values as saved, and a later edit starts from them.
    if (changed)
        m_selected = changed;
    // Comes after m_selected is set, so a redraw set off by the invalidated lists already shows
    // the new values. A newly created categoría does not become the selection.
    refresh();
    showSnack(editing ? QStringLiteral("Categoría actualizada") : QStringLiteral("Categoría creada"));
}

QCoro::Task<void> CategoriasPanel::deleteCategoria(Categoria categoria)
{
    Confirmation question{QStringLiteral("deleteCategoriaDialog"), QStringLiteral("Eliminar categoría"),
                          QStringLiteral("¿Eliminar \"%1\"? Esta acción NO se puede deshacer.").arg(categoria.nombre()),
                          QStringLiteral("Eliminar"), ButtonVariant::danger};
    // The lambda takes the service and the id alone, so the removal needs neither the panel nor
    // the categoría object.
    CategoriaService* service = &m_categorias->categoriaService();
    const qint64 id = categoria.id();
    auto asking = deleteAfterQuestion(std::move(question), [service, id] { return service->deleteCategoria(id); },
                                      QStringLiteral("deleteCategoria"));
    // False covers a refused question, a panel that is gone and a failed write; in none of these
    // cases is the selection touched or success reported.
    if (!co_await std::move(asking))
        co_return;
    // Cleared before the refresh, so that the redraw shows the empty card and not the deleted
    // categoría. Another categoría selected in the meantime stays selected.
    if (m_selected && m_selected->id() == id)
        m_selected.reset();
    refresh();
    showSnack(QStringLiteral("Categoría eliminada"));
}

// Works like showCategoriaDialog but needs a selected categoría to put the subcategoría under;
// without one it does nothing.
QCoro::Task<void> CategoriasPanel::showSubcategoriaDialog(std::optional<Subcategoria> editing)
{
    QPointer<CategoriasPanel> self(this);
    if (!m_selected)
        co_return;
    // The parent's id is read as the dialog opens, so a selection that changes later does not move
    // the subcategoría to another categoría.
    auto asking = answerOf(new SubcategoriaEditDialog(m_selected->id(), editing, m_clock, this));
    const std::optional<Subcategoria> answer = co_await std::move(asking);
    if (!answer || !self)
        co_return;
    CategoriaService& service = m_categorias->categoriaService();
    // copyWith is given the id of the subcategoría being edited, so the update is aimed at the
    // same record.
    auto write = editing ? service.updateSubcategoria(answer->copyWith(editing->id()))
                         : discardId(service.createSubcategoria(*answer));
    auto running = runWrite(std::move(write), QStringLiteral("saveSubcategoria"));
    if (!co_await std::move(running))
        co_return;
    // m_selected needs no change here, as it holds no subcategorías: the section reads them from
    // their own cached list.
    refresh();
    showSnack(editing ? QStringLiteral("Subcategoría actualizada") : QStringLiteral("Subcategoría creada"));
}

// Follows deleteCategoria, except that the selection stays: the parent categoría still exists and
// its detail remains open.
QCoro::Task<void> CategoriasPanel::deleteSubcategoria(Subcategoria subcategoria)
{
    Confirmation question{QStringLiteral("deleteSubcategoriaDialog"), QStringLiteral("Eliminar subcategoría"),
                          QStringLiteral("¿Eliminar \"%1\"?").arg(subcategoria.nombre()), QStringLiteral("Eliminar"),
                          ButtonVariant::danger};
    CategoriaService* service = &m_categorias->categoriaService();
    const qint64 id = subcategoria.id();
    auto asking = deleteAfterQuestion(std::move(question), [service, id] { return service->deleteSubcategoria(id); },
                                      QStringLiteral("deleteSubcategoria"));
    if (!co_await std::move(asking))
        co_return;
    refresh();
    showSnack(QStringLiteral("Subcategoría eliminada"));
}

} // namespace tallyra
