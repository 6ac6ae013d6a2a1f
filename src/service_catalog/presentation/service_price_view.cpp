/*
 * Shows the prices stored for one service, grouped by active categoría or as a single list, with a
 * form to add one and buttons to edit or delete each. The rows are the ones given at construction;
 * once a price has been added, edited or deleted, the view calls the reload callback and does not
 * alter them itself. The categorías come from a shared cached list, and each change of it runs
 * refreshCategorias(), which refills the form's box and rebuilds the price list. m_chosenCategoria
 * carries the form's choice across those rebuilds. The coroutines test a QPointer after waiting,
 * since the view may be gone by then.
 */
#include "service_catalog/presentation/service_price_view.h"

#include "categories/application/categoria_providers.h"
#include "core/error.h"
#include "design_system/components/retire_widget.h"
#include "design_system/feedback/confirm_dialog.h"
#include "design_system/feedback/dialog_await.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/snack_bar.h"
#include "design_system/theme/styling.h"
#include "platform/studio_day.h"
#include "service_catalog/application/service_catalog_service.h"
#include "service_catalog/presentation/edit_price_dialog.h"
#include "shared/domain/date_functions.h"
#include "shared/domain/money.h"
#include "shared/domain/typed_pesos.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/logger.h"
#include "shared/presentation/date_field.h"
#include "shared/presentation/default_clock.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// Used by the header and by the rows, so the prices line up under their heading.
constexpr int kCategoriaColumnWidth = 200;

QLabel* mutedLabel(const QString& text, QWidget* parent, const QString& objectName = {})
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    setTextTone(label, TextTone::muted);
    label->setWordWrap(true);
    return label;
}

QFrame* card(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    setCard(frame);
    return frame;
}

QPushButton* textButton(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    setButtonVariant(button, ButtonVariant::text);
    // In a dialog, Enter in a field can press an auto-default button; turned off, "editar" and
    // "eliminar" cannot be set off that way.
    button->setAutoDefault(false);
    return button;
}

// Loads a shared list nobody else has asked for yet; its holder shows the failure.
QCoro::Task<void> loadQuietly(QPointer<CachedFuture<QList<Categoria>>> list)
{
    if (!list)
        co_return;
    auto read = list->get();
    auto reading = runScreenRead(QStringLiteral("ServicePriceView.categorias"), std::move(read), LogLevel::fine);
    // The outcome is dropped: the view takes the list from peek() when it redraws, not from here.
    co_await std::move(reading);
}

} // namespace

// Nothing here replaces `service` or `rows` later. The form is built once from
// dependeDeCategoria(), so showing other rows or a changed service takes a new view.
ServicePriceView::ServicePriceView(Service service, QList<FeeEntry> rows, ServicePriceViewDeps deps,
                                   std::function<void()> reload, QWidget* parent)
    : QScrollArea(parent)
    , m_service(std::move(service))
    , m_rows(std::move(rows))
    , m_deps(std::move(deps))
    , m_reload(std::move(reload))
    // Today where the studio works: late on the 1st the UTC date is already the 2nd, and a price
    // started then would miss that month's accruals.
    , m_startDate(studioDayValueOf(clockOrSystem(m_deps.clock).nowUtc()))
{
    setObjectName(QStringLiteral("servicePriceView"));
    // The content follows the viewport's width, which is why no horizontal scroll bar is needed;
    // only the height scrolls.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);

    QFrame* listCard = card(content);
    // Kept as a member because it outlives the lists: refreshCategorias() swaps the widget inside
    // it.
    m_listHolder = new QVBoxLayout(listCard);
    m_listHolder->setContentsMargins(16, 16, 16, 16);
    column->addWidget(listCard);
    // A divider 32 high: the line in the middle of its own room.
    column->addSpacing(15);
    column->addWidget(makeDivider(Qt::Horizontal, content));
    column->addSpacing(16);
    // Built once, and before refreshCategorias() runs, since that call fills the categoría box
    // created here.
    column->addWidget(buildAddForm(content));
    column->addStretch(1);
    setWidget(content);

    // Without providers no categoría is known: a price per categoría has no lines to show, while a
    // single price still lists its rows.
    if (m_deps.categorias) {
        CachedFuture<QList<Categoria>>* active = &m_deps.categorias->categoriasProvider();
        // Dropped by a change elsewhere (the categories panel): read again and redraw.
        connect(active, &CachedFutureBase::changed, this, [this, active] {
            if (active->state() == CachedFutureBase::State::empty)
                fireAndForget(loadQuietly(active));
            refreshCategorias();
        });
        // Only an empty list is asked for; in another state the view draws what peek() gives and
        // waits for the changed signal.
        if (active->state() == CachedFutureBase::State::empty)
            fireAndForget(loadQuietly(active));
    }
    // Draws at once with whatever is known, so the list card has content even before the
    // categorías arrive.
    refreshCategorias();
}

ServicePriceView::~ServicePriceView() = default;

// No value means the categorías are not known, an empty list that there are none. Callers that
// merely loop treat both alike through value_or().
std::optional<QList<Categoria>> ServicePriceView::activeCategorias() const
{
    if (!m_deps.categorias)
        return std::nullopt;
    return m_deps.categorias->categoriasProvider().peek();
}

QString ServicePriceView::categoriaLabel(qint64 categoriaId) const
{
    // value_or() hands the list back by value, so the loop keeps it alive and does not refer into
    // the optional, which is destroyed before the first pass.
    for (const Categoria& categoria : activeCategorias().value_or(QList<Categoria>()))
        if (categoria.id() == categoriaId)
            return categoria.nombre();
    // Reached for a categoría that is inactive or not loaded: id 7 reads "#7".
    return QStringLiteral("#%1").arg(categoriaId);
}

// Runs at construction and on each change of the shared list. The choice is settled first because
// the box below is set from it.
void ServicePriceView::refreshCategorias()
{
    const std::optional<QList<Categoria>> active = activeCategorias();
    // The form takes the first active categoría while none is chosen.
    if (!m_chosenCategoria && active && !active->isEmpty())
        m_chosenCategoria = active->first().id();
    if (m_categoria) {
        // clear() and the first addItem() move the current index. Unblocked, that would run the
        // box's handler and replace the user's choice with the first categoría.
        const QSignalBlocker block(m_categoria);
        m_categoria->clear();
        for (const Categoria& categoria : active.value_or(QList<Categoria>()))
            m_categoria->addItem(categoria.nombre(), categoria.id());
        m_categoria->setCurrentIndex(m_chosenCategoria ? m_categoria->findData(*m_chosenCategoria) : -1);
    }
    retireWidget(m_list);
    // Rebuilt whole, since the names, the order and the set of active categorías may all have
    // changed.
    m_list = buildList();
    m_listHolder->addWidget(m_list);
}

QWidget* ServicePriceView::buildList()
{
    // Parented to the view for the moment; addWidget() in refreshCategorias() moves it into the
    // card.
    auto* list = new QWidget(this);
    list->setObjectName(QStringLiteral("priceList"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // With a single price each stored row is listed whatever its categoría, because addPrice()
    // stores such a price under a categoría that has no meaning for the user.
    if (!m_service.dependeDeCategoria()) {
        auto* note = new QLabel(QStringLiteral("Precio único - el servicio cobra lo mismo a todos los clientes."), list);
        note->setObjectName(QStringLiteral("singlePriceNote"));
        note->setWordWrap(true);
        column->addWidget(note);
        for (const FeeEntry& entry : std::as_const(m_rows))
            column->addWidget(buildFeeRow(entry, list));
        if (m_rows.isEmpty())
            column->addWidget(mutedLabel(QStringLiteral("sin precios cargados"), list, QStringLiteral("noPrices")));
        return list;
    }

    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    for (const QString& text : {QStringLiteral("Categoría"), QStringLiteral("Precio")}) {
        auto* label = new QLabel(text, list);
        setTextRole(label, TextRole::labelMedium);
        setTextTone(label, TextTone::muted);
        header->addWidget(label);
    }
    // Item 0 is the "Categoría" label; it gets the fixed width of the names below it.
    header->itemAt(0)->widget()->setFixedWidth(kCategoriaColumnWidth);
    header->addStretch(1);
    column->addLayout(header);
    column->addWidget(makeDivider(Qt::Horizontal, list));

    // Rows of an inactive categoría, or stored without one, have no line here.
    for (const Categoria& categoria : activeCategorias().value_or(QList<Categoria>())) {
        auto* line = new QWidget(list);
        line->setObjectName(QStringLiteral("categoriaRow_%1").arg(categoria.id()));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(0);
        auto* name = new QLabel(categoria.nombre(), line);
        setTextRole(name, TextRole::titleSmall);
        name->setFixedWidth(kCategoriaColumnWidth);
        name->setWordWrap(true);
        name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(name, 0, Qt::AlignTop);
        auto* prices = new QVBoxLayout;
        prices->setSpacing(2);
        bool any = false;
        // m_rows is scanned once per categoría and keeps its order within each: rows A1, B1, A2
        // put A1 and A2 on the line of A.
        for (const FeeEntry& entry : std::as_const(m_rows)) {
            if (entry.categoriaId() != categoria.id())
                continue;
            prices->addWidget(buildFeeRow(entry, line));
            any = true;
        }
        // A categoría without prices keeps its line, so it is plain that one is still to be
        // loaded.
        if (!any)
            prices->addWidget(mutedLabel(QStringLiteral("sin precios cargados"), line, QStringLiteral("noPrices")));
        row->addLayout(prices, 1);
        column->addWidget(line);
    }
    return list;
}

QWidget* ServicePriceView::buildFeeRow(const FeeEntry& entry, QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("feeRow_%1").arg(entry.id()));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* amount = new QLabel(formatPesos(entry.amount()), line);
    amount->setObjectName(QStringLiteral("feeAmount"));
    QFont bold = amount->font();
    bold.setWeight(QFont::DemiBold);
    amount->setFont(bold);
    amount->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(amount);
    auto* from =
        mutedLabel(QStringLiteral("  desde ") + formatDateForDisplay(entry.from()), line, QStringLiteral("feeFrom"));
    // mutedLabel() turns wrapping on; here the date has to stay on one line beside the amount.
    from->setWordWrap(false);
    from->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(from);
    row->addStretch(1);
    QPushButton* edit = textButton(QStringLiteral("editar"), QStringLiteral("editPrice_%1").arg(entry.id()), line);
    QPushButton* remove = textButton(QStringLiteral("eliminar"), QStringLiteral("deletePrice_%1").arg(entry.id()), line);
    setTextTone(remove, TextTone::error);
    row->addWidget(edit);
    row->addWidget(remove);
    // The entry is captured by value and passed by value to the coroutine. A redraw during the
    // wait can delete this row with its button and handler, and a reference would then dangle.
    connect(edit, &QPushButton::clicked, this, [this, entry] { fireAndForget(editRow(entry)); });
    connect(remove, &QPushButton::clicked, this, [this, entry] { fireAndForget(deleteRow(entry)); });
    return line;
}

QWidget* ServicePriceView::buildAddForm(QWidget* parent)
{
    QFrame* form = card(parent);
    form->setObjectName(QStringLiteral("addPriceForm"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* title = new QLabel(m_service.dependeDeCategoria() ? QStringLiteral("Agregar precio")
                                                            : QStringLiteral("Agregar / actualizar precio único"),
                             form);
    title->setObjectName(QStringLiteral("addPriceTitle"));
    setTextRole(title, TextRole::titleSmall);
    column->addWidget(title);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    // The caption belongs to the form, while the block is adopted by the row it is added to.
    const auto labelled = [form](const QString& caption, QWidget* field) {
        auto* block = new QVBoxLayout;
        block->setSpacing(4);
        auto* label = new QLabel(caption, form);
        setTextRole(label, TextRole::labelLarge);
        label->setBuddy(field);
        block->addWidget(label);
        block->addWidget(field);
        return block;
    };
    if (m_service.dependeDeCategoria()) {
        m_categoria = new QComboBox(form);
        m_categoria->setObjectName(QStringLiteral("addCategoriaBox"));
        m_categoria->setMinimumWidth(180);
        connect(m_categoria, &QComboBox::currentIndexChanged, this, [this](int index) {
            // An index of -1 means that nothing is selected and leaves the last choice as it was.
            if (index >= 0)
                m_chosenCategoria = m_categoria->itemData(index).toLongLong();
        });
        row->addLayout(labelled(QStringLiteral("Categoría"), m_categoria), 2);
    }
    // The validator below limits the characters and not their arrangement: "1,,2" can be typed,
    // and addPrice() leaves the verdict to parseTypedPesos().
    m_amount = new QLineEdit(form);
    m_amount->setObjectName(QStringLiteral("addAmountField"));
    // Digits and the two marks of an amount typed the way the program shows it ("1.500,50").
    m_amount->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,]*")), m_amount));
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    row->addLayout(labelled(QStringLiteral("Monto (pesos)"), m_amount), 2);
    m_from = new DateField(m_startDate, QStringLiteral("Vigente desde"), m_deps.clock, form);
    m_from->setObjectName(QStringLiteral("addFromField"));
    m_from->followToday();
    // Keeps the last picked day, which addPrice() falls back on when the field holds no date.
    connect(m_from, &DateField::dateChanged, this, [this](const QDateTime& day) { m_startDate = day; });
    // Aligned to the bottom, like the button, to stand level with the inputs, whose captions are
    // above them.
    row->addWidget(m_from, 2, Qt::AlignBottom);
    m_add = new QPushButton(QStringLiteral("Agregar precio"), form);
    m_add->setObjectName(QStringLiteral("addPriceButton"));
    setButtonVariant(m_add, ButtonVariant::filled);
    connect(m_add, &QPushButton::clicked, this, &ServicePriceView::addPrice);
    row->addWidget(m_add, 0, Qt::AlignBottom);
    column->addLayout(row);
    return form;
}

void ServicePriceView::addPrice()
{
    // The program's one reader of typed pesos: text that is no amount, or beyond the bound, counts
    // as no amount, and an amount not above zero adds nothing.
    const TypedPesos typed = parseTypedPesos(m_amount->text());
    // ok() is tested first because `cents` is dereferenced next. An empty field or "0" ends here
    // without a message; "1.500,50" goes on as 150050 cents.
    if (!typed.ok() || *typed.cents <= 0)
        return;
    // Overwritten below whenever a categoría is chosen or known; 1 is left only for a single price
    // without a known active categoría.
    qint64 categoriaId = 1;
    if (m_service.dependeDeCategoria()) {
        // Happens only while no active categoría has been seen, since refreshCategorias() takes
        // the first one as soon as there is one.
        if (!m_chosenCategoria) {
            SnackBarRequest request;
            request.message = QStringLiteral("Seleccioná una categoría");
            request.duration = std::chrono::seconds(4);
            SnackBarHost::of(this)->enqueue(std::move(request));
            return;
        }
        categoriaId = *m_chosenCategoria;
    } else {
        // A single price is stored under the first active categoría (1 when none is known).
        const std::optional<QList<Categoria>> active = activeCategorias();
        if (active && !active->isEmpty())
            categoriaId = active->first().id();
    }
    // An untouched "Vigente desde" is the studio's day now, not the day the view was built.
    fireAndForget(storePrice(*typed.cents, categoriaId, formatDateOnly(m_from->date().value_or(m_startDate))));
}

// `date` is a parameter by value, so it lives in the coroutine's own frame and does not depend on
// the caller's temporary.
QCoro::Task<void> ServicePriceView::storePrice(qint64 cents, qint64 categoriaId, QString date)
{
    QPointer<ServicePriceView> self(this);
    ScreenWrite write;
    write.context = QStringLiteral("ServicePriceView.addPrice");
    write.errorText = QStringLiteral("No se pudo agregar el precio. Verificá los datos.");
    write.buttons = {m_add};
    auto task = m_deps.catalogue->addPriceEntry(cents, categoriaId, std::move(date), m_service.id());
    auto running = runScreenWriteFor(this, std::move(write), std::move(task));
    const std::optional<qint64> added = co_await std::move(running);
    // No value means the write failed; the amount then stays in the field for another try.
    if (!added || !self)
        co_return;
    m_amount->clear();
    // Comes last because the callback may replace this view; no member is touched after it.
    if (m_reload)
        m_reload();
}

QCoro::Task<void> ServicePriceView::editRow(FeeEntry entry)
{
    QPointer<ServicePriceView> self(this);
    // The dialog is handed the catalogue and the entry, and this method only acts on its answer.
    // As a child of the view it is destroyed along with it.
    auto* dialog = new EditPriceDialog(m_deps.catalogue, entry, categoriaLabel(entry.categoriaId()), m_deps.clock, this);
    QPointer<EditPriceDialog> guard(dialog);
    auto waiting = openAndWait(dialog);
    const int answer = co_await std::move(waiting);
    // Null when the view took the dialog with it during the wait. deleteLater() and not delete,
    // because this may resume inside one of the dialog's own signals.
    if (guard)
        guard->deleteLater();
    // A cancelled dialog changes nothing, so the rows are not read again.
    if (answer == QDialog::Accepted && self && m_reload)
        m_reload();
}

QCoro::Task<void> ServicePriceView::deleteRow(FeeEntry entry)
{
    QPointer<ServicePriceView> self(this);
    // The question names the amount and the starting date, since several rows can differ in just
    // one of them.
    Confirmation question{QStringLiteral("deletePriceDialog"), QStringLiteral("Eliminar precio"),
                          QStringLiteral("¿Eliminar el precio de %1 desde %2?")
                              .arg(formatPesos(entry.amount()), formatDateForDisplay(entry.from())),
                          QStringLiteral("Eliminar")};
    auto asking = askConfirmation(this, std::move(question));
    const bool yes = co_await std::move(asking);
    // The view can disappear while the question is open, so this test has to come before m_deps is
    // used.
    if (!yes || !self)
        co_return;
    ScreenWrite write;
    write.context = QStringLiteral("ServicePriceView.deletePrice");
    write.errorText = QStringLiteral("No se pudo eliminar la entrada de precio.");
    // The deletion is asked for only now, after the yes; the entry was copied in at the click, so
    // its id holds even if the list was redrawn meanwhile.
    auto task = m_deps.catalogue->deletePriceEntry(entry.id());
    auto running = runScreenWrite(this, std::move(write), std::move(task));
    // A deletion has no result to hand back, so success is a plain bool here, where storePrice()
    // gets an optional id.
    const bool deleted = co_await std::move(running);
    if (deleted && self && m_reload)
        m_reload();
}

} // namespace tallyra
