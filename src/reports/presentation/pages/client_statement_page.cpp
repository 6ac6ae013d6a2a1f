/*
 * Shows a client's account statement as a preview table, with export and WhatsApp actions, either
 * for one fixed client or for clients ticked in a searchable picker. Every change of selection,
 * day or consolidated state updates the members first and then calls rebuildRight, which throws
 * the right side away and builds it again from those members. One ticked client leads to
 * loadStatement and a preview; several lead to a panel that exports a file for each of them. The
 * reads and exports are coroutines that can resume after the page has closed or moved on, so they
 * check a QPointer, and where needed a load number or client id, before touching the page.
 */
#include "reports/presentation/pages/client_statement_page.h"

#include "design_system/components/glyphs.h"
#include "design_system/feedback/start_inside.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/user_error_text.h"
#include "client/application/client_group_service.h"
#include "client/application/client_service.h"
#include "core/error.h"
#include "design_system/feedback/dialog_await.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/snack_bars.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "platform/clock.h"
#include "reports/application/client_statement_service.h"
#include "reports/presentation/report_cut_off.h"
#include "reports/presentation/statement_export.h"
#include "reports/presentation/widgets/batch_errors_dialog.h"
#include "reports/presentation/widgets/report_day_picker.h"
#include "reports/presentation/widgets/report_preview.h"
#include "reports/presentation/widgets/report_whatsapp_button.h"
#include "settings/application/feature_switch_notifier.h"
#include "shared/domain/spanish_text.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/logger.h"
#include "whatsapp/application/whatsapp_message_port.h"
#include "whatsapp/application/whatsapp_template_gate.h"
#include "shared/domain/number_text.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// The stored status of the statement template; none when it is not stored.
QCoro::Task<std::optional<TemplateStatus>> statementTemplateStatus(std::shared_ptr<WhatsAppTemplateGate> gate)
{
    // Thrown inside a coroutine, this reaches the caller when the task is awaited, so a missing
    // gate fails the same way as a failed status read.
    if (!gate)
        throw StateError(whatsAppSendUnconfiguredText());
    auto reading = gate->statusFor(CanonicalTemplate::extractoCuenta);
    const TemplateGateStatus stored = co_await std::move(reading);
    co_return stored.status;
}

// Sort rank for the picker: active 0, suspended 1, baja 2. The baja case leaves the switch and
// shares the final return, which also catches any value the switch does not name.
int statusRank(ClientStatus status)
{
    switch (status) {
    case ClientStatus::active:
        return 0;
    case ClientStatus::suspended:
        return 1;
    case ClientStatus::baja:
        break;
    }
    return 2;
}


QString dayText(const QDate& day)
{
    return day.toString(QStringLiteral("dd/MM/yyyy"));
}

// Two lines per client: the name (faded for a "baja") and the CUIT, after the check box.
class ClientPickerDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // A row is 40 px high with the name alone and 52 px with a CUIT line under it. These mixed
    // heights are why the list is told that its items are not uniform.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QSize(option.rect.width(), index.data(ClientPickerModel::subtitleRole).toString().isEmpty() ? 40 : 52);
    }

    // Draws the whole row by hand without calling the base class, so anything a row must show has
    // to be painted here. The painter is shared between rows, hence the save and restore around
    // the changes of font and pen.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const ColorScheme& scheme = Theme::current().scheme();
        painter->save();
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(option.rect, Theme::current().tokens().surfaceSunken);
        QStyleOptionButton box;
        // The box covers 12 to 30 px from the left edge and is centred vertically; the text starts
        // at 44, which leaves a 14 px gap. Moving one means moving the other.
        box.rect = QRect(option.rect.left() + 12, option.rect.center().y() - 9, 18, 18);
        box.state = QStyle::State_Enabled
                    | (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
        const QWidget* widget = option.widget;
        // The style comes from the view's widget, so a row painted without a widget gets no check
        // box.
        QStyle* style = widget ? widget->style() : nullptr;
        if (style)
            style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
        const bool baja = index.data(ClientPickerModel::bajaRole).toBool();
        QColor title = scheme.onSurface;
        if (baja)
            title.setAlphaF(0.4);
        const QString subtitle = index.data(ClientPickerModel::subtitleRole).toString();
        // A baja row gives up 36 px on the right instead of 12, because its icon starts 30 px from
        // that edge and the name must be elided before reaching it.
        QRect text = option.rect.adjusted(44, 6, baja ? -36 : -12, -6);
        QFont font = option.font;
        painter->setFont(font);
        painter->setPen(title);
        // With a CUIT the name takes the upper half: a 52 px row less 6 px above and below leaves
        // 40, so about 20 px for each line. Without one the name is centred in the full height.
        const QRect titleRect = subtitle.isEmpty() ? text : QRect(text.left(), text.top(), text.width(), text.height() / 2);
        painter->drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                          option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                        titleRect.width()));
        if (!subtitle.isEmpty()) {
            QFont small = Theme::current().font(TextRole::bodySmall);
            painter->setFont(small);
            painter->setPen(Theme::current().tokens().textMuted);
            painter->drawText(QRect(text.left(), text.center().y(), text.width(), text.height() / 2),
                              Qt::AlignVCenter | Qt::AlignLeft, subtitle);
        }
        // The pixmap is made for the device's pixel ratio so that the icon stays sharp on scaled
        // screens.
        if (baja)
            painter->drawPixmap(QRect(option.rect.right() - 30, option.rect.center().y() - 9, 18, 18),
                                glyphPixmap(Glyph::personOff, 18, Theme::current().tokens().textMuted,
                                            painter->device()->devicePixelRatioF()));
        painter->restore();
    }
};

// The lines and balances of the exported files, so the screen and a file never disagree on a
// "Saldo".
QList<QStringList> statementRows(const ClientStatement& statement)
{
    // Each line becomes six cells, in the column order that buildStatementBody gives the table:
    // date, type, description, debit, credit, balance. Changing the order here means changing the
    // headers there.
    QList<QStringList> rows;
    for (const StatementFileLine& listed : statementFileLines(statement)) {
        const LedgerEntry& entry = listed.line->entry;
        QString description = entry.description;
        // Only a payment with a receipt number gets the prefix, for example "Recibo #12 - " before
        // its description. The description is joined after arg() has run, so a "%1" typed in it is
        // left as it is.
        if (entry.type == EntryType::payment && entry.receiptNumber)
            description = QStringLiteral("Recibo #%1 - ").arg(*entry.receiptNumber) + description;
        const qint64 cents = entry.amount.cents();
        // The day is taken in UTC, so it does not vary with the machine's time zone. The sign
        // picks the column: 150000 cents goes under "Débito", -150000 goes under "Crédito" with
        // the sign dropped, and zero leaves both cells blank.
        rows.append({entry.occurredAt.toUTC().date().toString(QStringLiteral("dd/MM/yyyy")), labelOf(entry.type),
                     description, cents > 0 ? formatPesos(entry.amount) : QString(),
                     cents < 0 ? formatPesos(-entry.amount) : QString(), formatPesos(listed.balance)});
    }
    return rows;
}

} // namespace

ClientPickerModel::ClientPickerModel(QObject* parent) : QAbstractListModel(parent) {}

// Takes over the rows but keeps only a pointer to the selection, so that list must outlive the
// model or be replaced here first. A null selection shows every row unticked. The reset makes the
// view read everything again, including the ticks.
void ClientPickerModel::setRows(QList<Client> rows, const QList<qint64>* selection)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_selection = selection;
    endResetModel();
}

void ClientPickerModel::selectionChanged()
{
    // An empty model has no first or last index to announce.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
}

int ClientPickerModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant ClientPickerModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Client& client = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return client.businessName();
    case Qt::CheckStateRole:
        // Looked up in the caller's list on each request, so a tick is never stored in the model
        // itself.
        return (m_selection && m_selection->contains(client.id())) ? Qt::Checked : Qt::Unchecked;
    case Qt::ToolTipRole:
        // Other statuses return an empty variant, which gives the row no tooltip.
        return client.status() == ClientStatus::baja ? QStringLiteral("Dado de baja") : QVariant();
    case clientIdRole:
        return client.id();
    case subtitleRole:
        return client.cuit() ? client.cuit()->toString() : QString();
    case bajaRole:
        return client.status() == ClientStatus::baja;
    default:
        return {};
    }
}

// Prepares the text that searches compare against. It is done once per client when the list loads,
// so a keystroke only has to compare. A client without a CUIT gets a key made from an empty
// string.
ClientSearchKeys clientSearchKeys(const Client& client)
{
    return ClientSearchKeys{prepareSearchText(client.businessName()),
                            prepareSearchText(client.cuit() ? client.cuit()->toString() : QString())};
}

// A match on either the name or the CUIT is enough, and an empty needle lets every client through,
// which is how the unfiltered list is produced.
bool clientMatchesSearch(const ClientSearchKeys& keys, const SearchNeedle& needle)
{
    return needle.isEmpty() || needle.matches(keys.name) || needle.matches(keys.cuit);
}

// Builds one of two layouts. With a client id there are only the action bar and the statement, and
// the constructor returns early without a picker or a body stack. Without one it builds the picker
// on the left, the panel on the right, and starts reading the clients.
ClientStatementPage::ClientStatementPage(ReportScreensDeps deps, std::optional<qint64> clientId, QWidget* parent)
    : QWidget(parent)
    , m_deps(std::move(deps))
    , m_clientId(clientId)
{
    setObjectName(QStringLiteral("ClientStatementPage"));
    // The clock must be in place before the next step, since both the starting day and the date
    // picker's upper limit are read from it.
    if (!m_deps.clock)
        m_deps.clock = std::make_shared<SystemClock>();
    m_asOfDay = studioToday(m_deps.clock.get());

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 16, 8);
    bar->setSpacing(12);
    auto* back = reportBackButton(QStringLiteral("statementBack"), this);
    connect(back, &QToolButton::clicked, this, &ClientStatementPage::goBack);
    bar->addWidget(back);
    auto* title = new QLabel(QStringLiteral("Cuenta corriente"), this);
    setTextRole(title, TextRole::titleLarge);
    bar->addWidget(title);
    bar->addStretch(1);
    outer->addLayout(bar);
    outer->addWidget(makeDivider(Qt::Horizontal, this));

    if (m_clientId) {
        m_singleActions = new QWidget(this);
        auto* actions = new QHBoxLayout(m_singleActions);
        actions->setContentsMargins(0, 0, 0, 0);
        bar->addWidget(m_singleActions);
        m_right = new QWidget(this);
        m_rightLayout = new QVBoxLayout(m_right);
        m_rightLayout->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(m_right, 1);
        // The fixed client also counts as the previewed one, so the consolidated toggle, the
        // parent check and the reloads work the same in both layouts.
        m_previewedId = m_clientId;
        // Started only once the action bar and the right-hand layout exist, because the load calls
        // rebuildRight, which uses both. The call after it fills the panel even if the load is
        // still waiting for the client's name.
        fireAndForget(loadStatement(*m_clientId));
        rebuildRight();
        return;
    }

    auto* bodyHost = new QWidget(this);
    m_body = new QStackedLayout(bodyHost);
    // The stack is switched by number: 0 is the spinner, 1 the error text, 2 the picker with its
    // panel. loadClientList relies on this order.
    m_body->addWidget(centredSpinner(QStringLiteral("clientListSpinner"), bodyHost));
    m_body->addWidget(new QWidget(bodyHost)); // the error text, placed when known
    auto* split = new QWidget(bodyHost);
    auto* splitLayout = new QHBoxLayout(split);
    splitLayout->setContentsMargins(0, 0, 0, 0);
    splitLayout->setSpacing(0);

    auto* picker = new QWidget(split);
    picker->setObjectName(QStringLiteral("clientPicker"));
    picker->setFixedWidth(360);
    auto* pickerLayout = new QVBoxLayout(picker);
    pickerLayout->setContentsMargins(12, 12, 12, 0);
    pickerLayout->setSpacing(8);
    auto* header = new QHBoxLayout;
    m_pickerHeader = new QLabel(QStringLiteral("Clientes"), picker);
    m_pickerHeader->setObjectName(QStringLiteral("pickerHeader"));
    setTextRole(m_pickerHeader, TextRole::titleSmall);
    header->addWidget(m_pickerHeader, 1);
    auto* all = new QPushButton(QStringLiteral("Todos"), picker);
    all->setObjectName(QStringLiteral("pickerAll"));
    setButtonVariant(all, ButtonVariant::text);
    connect(all, &QPushButton::clicked, this, &ClientStatementPage::selectAllVisible);
    header->addWidget(all);
    auto* clear = new QPushButton(QStringLiteral("Limpiar"), picker);
    clear->setObjectName(QStringLiteral("pickerClear"));
    setButtonVariant(clear, ButtonVariant::text);
    connect(clear, &QPushButton::clicked, this, &ClientStatementPage::clearSelection);
    header->addWidget(clear);
    pickerLayout->addLayout(header);
    auto* search = new QLineEdit(picker);
    search->setObjectName(QStringLiteral("pickerSearch"));
    search->setPlaceholderText(QStringLiteral("Buscar por nombre o CUIT"));
    search->addAction(glyphIcon(Glyph::search, Theme::current().tokens().textMuted), QLineEdit::LeadingPosition);
    // Each keystroke filters the clients already in memory; nothing is read again.
    connect(search, &QLineEdit::textChanged, this, &ClientStatementPage::setSearch);
    pickerLayout->addWidget(search);
    pickerLayout->addWidget(makeDivider(Qt::Horizontal, picker));
    m_pickerList = new QListView(picker);
    m_pickerList->setObjectName(QStringLiteral("pickerList"));
    m_pickerModel = new ClientPickerModel(m_pickerList);
    m_pickerList->setModel(m_pickerModel);
    m_pickerList->setItemDelegate(new ClientPickerDelegate(m_pickerList));
    m_pickerList->setUniformItemSizes(false);
    m_pickerList->setFrameShape(QFrame::NoFrame);
    m_pickerList->setMouseTracking(true);
    // The view's own selection is switched off because the ticks live in m_selection, where they
    // survive filtering. A click only reports the row, and toggleClient does the rest.
    m_pickerList->setSelectionMode(QAbstractItemView::NoSelection);
    m_pickerList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_pickerList, &QListView::clicked, this, [this](const QModelIndex& index) {
        // The client id is taken from the row's data and not from its position, since the same
        // position holds another client once a search is typed.
        toggleClient(index.data(ClientPickerModel::clientIdRole).toLongLong());
    });
    pickerLayout->addWidget(m_pickerList, 1);
    // Shares the space below the search box with the list; refreshPicker shows exactly one of the
    // two.
    m_pickerEmpty = new QLabel(picker);
    m_pickerEmpty->setObjectName(QStringLiteral("pickerEmpty"));
    m_pickerEmpty->setTextFormat(Qt::PlainText);
    m_pickerEmpty->setWordWrap(true);
    m_pickerEmpty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setTextRole(m_pickerEmpty, TextRole::bodyMedium);
    setTextTone(m_pickerEmpty, TextTone::muted);
    m_pickerEmpty->hide();
    pickerLayout->addWidget(m_pickerEmpty, 1);
    splitLayout->addWidget(picker);
    splitLayout->addWidget(makeDivider(Qt::Vertical, split));
    m_right = new QWidget(split);
    m_rightLayout = new QVBoxLayout(m_right);
    m_rightLayout->setContentsMargins(0, 0, 0, 0);
    splitLayout->addWidget(m_right, 1);
    m_body->addWidget(split);
    outer->addWidget(bodyHost, 1);
    // Comes last because the load switches the body stack straight away, so all three of its pages
    // must already be there.
    fireAndForget(loadClientList());
}

ClientStatementPage::~ClientStatementPage() = default;

// The injected goBack is tried first, and true from it means the step back was made. Otherwise the
// page goes to the reports home, so the button still leads somewhere when there is no history to
// return to.
void ClientStatementPage::goBack()
{
    if (m_deps.goBack && m_deps.goBack())
        return;
    if (m_deps.navigate)
        m_deps.navigate(QStringLiteral("/reports"));
}

// Returns a reference to the filtered list, whose contents change at the next search, selection
// change or reload. Copy it to keep it longer.
const QList<Client>& ClientStatementPage::visibleClients() const
{
    return m_visible;
}

// Reads all clients, sorts them, prepares their search keys, and only then shows the picker. A
// failure replaces the body with an error text and leaves the previous client list untouched.
QCoro::Task<void> ClientStatementPage::loadClientList()
{
    // The page can be destroyed while the read is suspended. The QPointer turns null in that case
    // and is checked before any member is used again.
    QPointer<ClientStatementPage> self(this);
    m_clientsState = LoadState::loading;
    m_body->setCurrentIndex(0);
    auto listing = m_deps.clients->listClients();
    auto reading = runScreenRead(QStringLiteral("ClientStatementPage.loadClientList"), std::move(listing));
    ScreenRead<QList<Client>> listed = co_await std::move(reading);
    if (!self)
        co_return;
    if (listed.failure) {
        const std::exception_ptr failure = listed.failure;
        m_clientsState = LoadState::error;
        QWidget* old = m_body->widget(1);
        QWidget* text = reportErrorText(QStringLiteral("Error al cargar clientes: ") + userErrorText(failure),
                                        m_body->parentWidget());
        // The new text goes in before the old page comes out, so the numbering holds: the old page
        // moves to 2 and the picker to 3, and removing the old one brings the picker back to 2.
        m_body->insertWidget(1, text);
        m_body->removeWidget(old);
        old->deleteLater();
        m_body->setCurrentIndex(1);
        co_return;
    }
    QList<Client> clients = std::move(*listed.value);
    // The sort is stable, so clients of equal status keep the order in which they were read. For
    // example B (suspended), A (active), C (active) becomes A, C, B.
    std::stable_sort(clients.begin(), clients.end(), [](const Client& a, const Client& b) {
        return statusRank(a.status()) < statusRank(b.status());
    });
    m_clients = std::move(clients);
    // Key i belongs to client i. refreshPicker walks both lists with one index, so they must be
    // refilled together and in the same order.
    m_searchKeys.clear();
    m_searchKeys.reserve(m_clients.size());
    for (const Client& client : std::as_const(m_clients))
        m_searchKeys << clientSearchKeys(client);
    m_clientsState = LoadState::data;
    m_body->setCurrentIndex(2);
    refreshPicker();
    rebuildRight();
}

void ClientStatementPage::setSearch(const QString& text)
{
    m_search = text;
    refreshPicker();
}

// Recomputes the visible clients and updates the rows, ticks, header and empty text together. It
// runs after a search and after each selection change alike, and does nothing in the single-client
// layout, which has no picker.
void ClientStatementPage::refreshPicker()
{
    if (!m_pickerModel)
        return;
    m_visible.clear();
    const SearchNeedle needle(m_search);
    // The filter decides only what is listed. A ticked client that no longer matches stays in
    // m_selection, and the header still counts it.
    for (qsizetype i = 0; i < m_clients.size(); ++i)
        if (clientMatchesSearch(m_searchKeys.at(i), needle))
            m_visible << m_clients.at(i);
    m_pickerModel->setRows(m_visible, &m_selection);
    const bool empty = m_visible.isEmpty();
    // Having no clients at all and having none that match are told apart; only the second text
    // quotes the search, trimmed.
    if (empty)
        m_pickerEmpty->setText(m_clients.isEmpty() ? QStringLiteral("No hay clientes cargados.")
                                                   : QStringLiteral("Sin coincidencias para \"%1\".").arg(m_search.trimmed()));
    m_pickerEmpty->setVisible(empty);
    m_pickerList->setVisible(!empty);
    const qsizetype count = m_selection.size();
    // Gives "1 seleccionado" for one and "3 seleccionados" for three, and the plain title for
    // none.
    m_pickerHeader->setText(count == 0 ? QStringLiteral("Clientes")
                                       : QStringLiteral("%1 seleccionado%2").arg(formatCount(count)).arg(count == 1 ? "" : "s"));
}

// Flips one client's tick. The preview is settled before the redraw: with 7 and 9 ticked,
// unticking 9 leaves only 7, so previewOnlySelected starts loading 7 and the panel changes from
// the batch view to a preview.
void ClientStatementPage::toggleClient(qint64 clientId)
{
    if (m_selection.contains(clientId)) {
        m_selection.removeAll(clientId);
        // Id and name are dropped together. loadStatement trusts a stored name without looking it
        // up, so one left behind would be attached to the next client.
        if (m_previewedId == clientId) {
            m_previewedId.reset();
            m_previewedName.reset();
        }
    } else {
        m_selection.append(clientId);
    }
    previewOnlySelected();
    refreshPicker();
    rebuildRight();
}

// Adds what the current search shows to whatever is already ticked, hidden clients included. Each
// id is checked first so that it appears once; the size of m_selection is taken as the number of
// clients.
void ClientStatementPage::selectAllVisible()
{
    for (const Client& client : std::as_const(m_visible))
        if (!m_selection.contains(client.id()))
            m_selection.append(client.id());
    previewOnlySelected();
    refreshPicker();
    rebuildRight();
}

// Clears every tick, including those of clients the current search hides.
void ClientStatementPage::clearSelection()
{
    m_selection.clear();
    m_previewedId.reset();
    m_previewedName.reset();
    refreshPicker();
    rebuildRight();
}

// Acts only when exactly one client is ticked: makes it the previewed one, turns the consolidated
// view off and loads its statement. With none or several it changes nothing, so m_previewedId can
// still be set while the batch panel is up.
void ClientStatementPage::previewOnlySelected()
{
    if (m_selection.size() != 1)
        return;
    const qint64 id = m_selection.first();
    m_previewedId = id;
    // The name is taken from the loaded list, which spares loadStatement a separate read of the
    // client.
    m_previewedName.reset();
    for (const Client& client : std::as_const(m_clients))
        if (client.id() == id)
            m_previewedName = client.businessName();
    m_consolidated = false;
    fireAndForget(loadStatement(id));
}

// The day applies to previews and batches alike. A preview has to be read again for the new day,
// while for a batch it is enough to redraw the date chip, as runBatch reads the day when it
// starts.
void ClientStatementPage::setAsOfDay(const QDate& day)
{
    m_asOfDay = day;
    // The size check is needed because an earlier preview's id can remain set after more clients
    // are ticked, and its statement is not on screen then.
    if (m_previewedId && !(m_selection.size() > 1))
        fireAndForget(loadStatement(*m_previewedId));
    else
        rebuildRight();
}

// A consolidated statement covers other accounts as well, so switching needs a new read and not
// just a redraw.
void ClientStatementPage::setConsolidated(bool on)
{
    m_consolidated = on;
    if (m_previewedId)
        fireAndForget(loadStatement(*m_previewedId));
}

// Finds the client's name, shows the spinner, adds the linked accounts when consolidated, then
// reads the statement and shows it or the error. Callers set the previewed client, day and
// consolidated state beforehand, since these are read here and not passed in.
QCoro::Task<void> ClientStatementPage::loadStatement(qint64 clientId)
{
    QPointer<ClientStatementPage> self(this);
    // Numbers each load so that only the newest may show its result. If load 4 is still reading
    // when a new day starts load 5, the answer to 4 finds the counter at 5 and is dropped, however
    // late it comes.
    const quint64 load = ++m_statementLoads;
    QString name = m_previewedName.value_or(QString());
    if (name.isEmpty()) {
        auto reading = m_deps.clients->getClient(clientId);
        auto running = runScreenRead(QStringLiteral("ClientStatementPage.clientName (client %1)").arg(clientId),
                                     std::move(reading), LogLevel::fine);
        const ScreenRead<Client> client = co_await std::move(running);
        name = client.value ? client.value->businessName() : QStringLiteral("Cliente #%1").arg(clientId);
        if (!self)
            co_return;
        if (client.value)
            m_previewedName = name;
    }
    // The old statement is cleared before the redraw, so while the new one loads there is a
    // spinner and no export or WhatsApp action that could send the previous client's figures.
    m_statementState = LoadState::loading;
    m_statement.reset();
    m_previewedIsParent.reset();
    rebuildRight();
    // Runs beside the statement read and redraws by itself when it has an answer. Until then the
    // flag is unset and the consolidated toggle stays hidden.
    fireAndForget(loadParentFlag(clientId));

    StatementRequest request = statementOfDay(m_asOfDay, clientId, name);
    if (m_consolidated && m_deps.groups) {
        auto reading = m_deps.groups->getChildrenOf(clientId);
        auto running = runScreenRead(QStringLiteral("ClientStatementPage.linkedAccounts (client %1)").arg(clientId),
                                     std::move(reading), LogLevel::fine);
        const ScreenRead<QList<Client>> children = co_await std::move(running);
        // A failed read of the linked accounts counts as having none, so the client's own
        // statement is still shown.
        for (const Client& child : children.value.value_or(QList<Client>())) {
            request.childrenIds << child.id();
            request.childrenNames.insert(child.id(), child.businessName());
        }
        if (!self)
            co_return;
    }
    // Asking for consolidation without any linked account falls back to a plain statement.
    request.consolidated = m_consolidated && !request.childrenIds.isEmpty();
    auto reading = m_deps.statements->getStatement(request);
    auto running = runScreenRead(QStringLiteral("ClientStatementPage.statement (client %1)").arg(clientId),
                                 std::move(reading));
    ScreenRead<ClientStatement> statement = co_await std::move(running);
    // The counter is compared after the last wait, so a newer load started during any of the
    // earlier waits is noticed too.
    if (!self || load != m_statementLoads)
        co_return;
    if (statement.value) {
        m_statement = std::move(statement.value);
        m_statementState = LoadState::data;
    } else {
        m_statementState = LoadState::error;
        // Kept as text because later redraws show it again, long after the exception is gone.
        m_statementError = userErrorText(statement.failure);
    }
    rebuildRight();
    Q_EMIT statementSettled();
}

// Finds out whether the client has linked accounts, which decides whether the consolidated toggle
// is offered. Without the groups service, or with its switch at anything but true, nothing is
// asked and the toggle stays hidden.
QCoro::Task<void> ClientStatementPage::loadParentFlag(qint64 clientId)
{
    QPointer<ClientStatementPage> self(this);
    if (!m_deps.groups || !m_deps.groupsSwitch || m_deps.groupsSwitch->value() != true)
        co_return;
    auto reading = m_deps.groups->isParent(clientId);
    auto running = runScreenRead(QStringLiteral("ClientStatementPage.isParent (client %1)").arg(clientId),
                                 std::move(reading), LogLevel::fine);
    const ScreenRead<bool> parent = co_await std::move(running);
    // An answer for a client that is no longer previewed is dropped, so it cannot put the toggle
    // on another client's panel. A failed read leaves the flag unset.
    if (!parent.value || !self || m_previewedId != clientId)
        co_return;
    m_previewedIsParent = *parent.value;
    rebuildRight();
}

// Tells whether there is something to export or send. A statement without movements counts, so its
// actions stay available while the body says there is nothing to list.
bool ClientStatementPage::hasStatement() const
{
    return m_statementState == LoadState::data && m_statement && (m_clientId || m_previewedId);
}

// Replaces the whole right side according to the state: the fixed client's statement, a hint when
// nothing is ticked, a preview for one client, the batch panel for more. It reads members only, so
// they must be up to date before the call.
void ClientStatementPage::rebuildRight()
{
    if (!m_right)
        return;
    if (m_rightContent) {
        m_rightLayout->removeWidget(m_rightContent);
        // Deletion is put off because the call often comes from a widget inside this content, such
        // as the toggle or "Cancelar", which must survive its own signal. Hiding it keeps the old
        // content from showing beside the new until then.
        m_rightContent->hide();
        m_rightContent->deleteLater();
    }
    if (m_clientId) {
        rebuildSingleActions();
        m_rightContent = buildStatementBody(m_right);
    } else if (m_selection.isEmpty()) {
        m_rightContent = reportEmptyState(glyphIcon(Glyph::checklist, Theme::current().tokens().textMuted),
                                          QStringLiteral("Seleccioná uno o más clientes para generar resúmenes"),
                                          QString(), m_right);
    } else if (m_selection.size() == 1) {
        m_rightContent = buildSinglePreviewPanel(m_right);
    } else {
        m_rightContent = buildBatchPanel(m_right);
    }
    m_rightLayout->addWidget(m_rightContent);
}

// Empties the action bar and fills it again, so the buttons match the statement's present state.
// The toggle and the WhatsApp button are left out when their builders return null.
void ClientStatementPage::rebuildSingleActions()
{
    auto* layout = static_cast<QHBoxLayout*>(m_singleActions->layout());
    // takeAt hands the layout item to the caller, and deleting that item does not delete its
    // widget, so each is disposed of separately.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (QWidget* toggle = buildConsolidatedToggle(m_singleActions))
        layout->addWidget(toggle);
    if (QWidget* whatsApp = buildWhatsAppButton(m_singleActions))
        layout->addWidget(whatsApp);
    layout->addWidget(buildExportButtons(m_singleActions));
}

// The preview for one ticked client: the date chip and actions on top, the statement below. The
// fixed-client layout has the same actions in the title bar but no date chip.
QWidget* ClientStatementPage::buildSinglePreviewPanel(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(16, 8, 16, 8);
    top->setSpacing(12);
    top->addWidget(buildAsOfChip(panel));
    top->addStretch(1);
    if (QWidget* toggle = buildConsolidatedToggle(panel))
        top->addWidget(toggle);
    if (QWidget* whatsApp = buildWhatsAppButton(panel))
        top->addWidget(whatsApp);
    top->addWidget(buildExportButtons(panel));
    layout->addLayout(top);
    layout->addWidget(makeDivider(Qt::Horizontal, panel));
    layout->addWidget(buildStatementBody(panel), 1);
    return panel;
}

QWidget* ClientStatementPage::buildAsOfChip(QWidget* parent)
{
    auto* chip = new QPushButton(glyphIcon(Glyph::calendarToday, Theme::current().scheme().onSurfaceVariant),
                                 QStringLiteral("Al ") + dayText(m_asOfDay), parent);
    chip->setObjectName(QStringLiteral("asOfChip"));
    setChip(chip);
    connect(chip, &QPushButton::clicked, this, &ClientStatementPage::pickAsOf);
    return chip;
}

// Offers days from 1 January 2000 up to today. The answer comes later through a callback, so the
// page is checked before the day is set.
void ClientStatementPage::pickAsOf()
{
    QPointer<ClientStatementPage> self(this);
    pickReportDay(this, QStringLiteral("Fecha del resumen"), QDate(2000, 1, 1), studioToday(m_deps.clock.get()),
                  m_asOfDay, [self](QDate day) {
                      if (self)
                          self->setAsOfDay(day);
                  });
}

QWidget* ClientStatementPage::buildConsolidatedToggle(QWidget* parent)
{
    // The flag has three states, and comparing it with true hides the toggle both when the client
    // has no linked accounts and when that is not known yet.
    if (!m_previewedId || !m_deps.groupsSwitch || m_deps.groupsSwitch->value() != true || m_previewedIsParent != true)
        return nullptr;
    auto* toggle = new QCheckBox(QStringLiteral("Ver consolidado"), parent);
    toggle->setObjectName(QStringLiteral("consolidatedSwitch"));
    // The state is restored before the signal is connected. The other way round, ticking the box
    // here would call setConsolidated, which reloads and rebuilds this same toggle without end.
    toggle->setChecked(m_consolidated);
    connect(toggle, &QCheckBox::toggled, this, &ClientStatementPage::setConsolidated);
    return toggle;
}

QWidget* ClientStatementPage::buildWhatsAppButton(QWidget* parent)
{
    if (!hasStatement())
        return nullptr;
    std::shared_ptr<WhatsAppTemplateGate> gate = m_deps.templateGate;
    QPointer<ClientStatementPage> self(this);
    // The status check holds the gate by shared pointer and needs nothing from the page, while the
    // other two callbacks use the page and so check that it still exists.
    auto* button = new ReportWhatsAppButton(
        [gate] { return statementTemplateStatus(gate); },
        [self] {
            if (self)
                fireAndForget(self->sendViaWhatsApp());
        },
        [self](std::exception_ptr failure) {
            if (self)
                showErrorSnackBar(self, userFailureText(failure));
        },
        parent);
    return button;
}

ReportExportButtons* ClientStatementPage::buildExportButtons(QWidget* parent)
{
    auto* buttons = new ReportExportButtons(parent);
    // A rebuild during an export makes new buttons, which must start out in the busy state. The
    // pointer below is kept so that showExporting reaches the latest set.
    buttons->setExporting(m_exporting);
    m_exportButtons = buttons;
    // The buttons are always placed, but get their actions only once a statement is loaded.
    if (hasStatement()) {
        buttons->setActions([this] { exportAs(ReportFormat::pdf); }, [this] { exportAs(ReportFormat::csv); },
                            [this] { exportAs(ReportFormat::xlsx); });
    }
    return buttons;
}

// Only the buttons change: rebuilding the panel would lay out a long preview again.
void ClientStatementPage::showExporting()
{
    if (m_exportButtons)
        m_exportButtons->setExporting(m_exporting);
}

QWidget* ClientStatementPage::buildStatementBody(QWidget* parent)
{
    QWidget* body = nullptr;
    switch (m_statementState) {
    case LoadState::loading:
        body = centredSpinner(QStringLiteral("statementSpinner"), parent);
        break;
    case LoadState::error:
        body = reportErrorText(QStringLiteral("Error: ") + m_statementError, parent);
        break;
    case LoadState::data:
        // No statement and a statement without entries end in the same message.
        if (!m_statement || m_statement->entries.isEmpty()) {
            body = reportEmptyState(glyphIcon(Glyph::inbox, Theme::current().tokens().textMuted),
                                    QStringLiteral("Sin movimientos registrados"),
                                    QStringLiteral("Este cliente no tiene movimientos en el período."), parent);
        } else {
            body = new ReportPreviewTable({{QStringLiteral("Fecha"), false},
                                           {QStringLiteral("Tipo"), false},
                                           {QStringLiteral("Descripción"), false},
                                           {QStringLiteral("Débito"), true},
                                           {QStringLiteral("Crédito"), true},
                                           {QStringLiteral("Saldo"), true}},
                                          statementRows(*m_statement), parent);
        }
        break;
    }
    auto* wrapper = new QWidget(parent);
    wrapper->setObjectName(QStringLiteral("statementBody"));
    auto* layout = new QVBoxLayout(wrapper);
    layout->setContentsMargins(16, 8, 16, 16);
    body->setParent(wrapper);
    layout->addWidget(body);
    return wrapper;
}

// The one way into runExport. It requires a loaded statement, which runExport uses without
// checking again, and refuses a second export while one is running.
void ClientStatementPage::exportAs(ReportFormat format)
{
    if (!m_statement || m_exporting || m_statementState != LoadState::data)
        return;
    fireAndForget(runExport(format));
}

QCoro::Task<void> ClientStatementPage::runExport(ReportFormat format)
{
    QPointer<ClientStatementPage> self(this);
    // Copied because a change of client or day clears m_statement while the file is still being
    // written; the export goes on with the figures that were on screen when it began.
    const ClientStatement statement = *m_statement;
    // Fixed at the start for the same reason, so "Ver" opens the documents of the exported client
    // even if another is previewed by then.
    const std::optional<qint64> documentsOf = m_previewedId ? m_previewedId : m_clientId;
    ScreenWrite write;
    write.context = QStringLiteral("ClientStatementPage.export (client %1)").arg(statement.clientId);
    write.errorTextFor = exportFailureText;
    // Sets the flag that exportAs tests, then updates only the buttons.
    write.onBusy = [this](bool busy) {
        m_exporting = busy;
        showExporting();
    };
    ReportExportJob job = statementExportJob(statement, format, QStringLiteral("client_statement"));
    auto exporter = statementExporter(format, m_deps.clock);
    auto writing = runReportExport<ClientStatement>(m_deps, std::move(exporter), statement, std::move(job));
    auto running = runScreenWriteFor(this, std::move(write), std::move(writing));
    const std::optional<QString> exported = co_await std::move(running);
    if (!self)
        co_return;
    // Without a value there is no file to announce, so no snack bar is shown, but exportFinished
    // is still emitted.
    if (exported) {
        ExportSnackBarOptions options;
        // The callback is copied out of the page because the snack bar's action may be used after
        // the page is gone.
        std::function<void(const QString&)> navigate = m_deps.navigate;
        options.onView = [navigate, documentsOf] {
            if (navigate)
                navigate(documentsOf ? QStringLiteral("/documents/client/%1").arg(*documentsOf)
                                     : QStringLiteral("/documents"));
        };
        showExportSnackBar(this, exportedSnackText(format), std::move(options));
    }
    Q_EMIT exportFinished();
}

// Sends the statement on screen and reports the outcome. The message text comes with the outcome
// either way; only the kind of snack bar is chosen here.
QCoro::Task<void> ClientStatementPage::sendViaWhatsApp()
{
    QPointer<ClientStatementPage> self(this);
    if (!m_statement)
        co_return;
    auto sending = sendStatementMessage(m_deps, m_statement->clientId, *m_statement);
    const StatementSendOutcome outcome = co_await std::move(sending);
    if (!self)
        co_return;
    if (outcome.sent)
        showSuccessSnackBar(this, outcome.message);
    else
        showErrorSnackBar(this, outcome.message);
}

// The panel for several ticked clients. It has two forms, chosen by m_batchRunning: progress with
// "Cancelar", or the three export buttons. A redraw during a batch restores the progress from the
// members.
QWidget* ClientStatementPage::buildBatchPanel(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("batchPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("%1 clientes seleccionados").arg(formatCount(m_selection.size())), panel);
    title->setObjectName(QStringLiteral("batchTitle"));
    setTextRole(title, TextRole::titleLarge);
    layout->addWidget(title);
    QStringList names;
    // Walking m_clients gives the names in the picker's order, whatever the order of ticking;
    // runBatch lists its members the same way.
    for (const Client& client : std::as_const(m_clients))
        if (m_selection.contains(client.id()))
            names << client.businessName();
    auto* summary = new QLabel(panel);
    summary->setObjectName(QStringLiteral("batchSummary"));
    setTextRole(summary, TextRole::bodySmall);
    setTextTone(summary, TextTone::muted);
    summary->setWordWrap(true);
    // At most three lines, ending in an ellipsis when cut.
    const QString joined = names.join(QStringLiteral(", "));
    const QFontMetrics metrics(Theme::current().font(TextRole::bodySmall));
    // The text is measured in the label's own font. For a panel 648 px wide, less 48 of margins,
    // the budget is 600 x 3 = 1800 px, and a longer text is elided to 1760. A panel too narrow, or
    // not laid out yet, counts as 200 px per line.
    const int budget = std::max(200, m_right->width() - 48) * 3;
    summary->setText(metrics.horizontalAdvance(joined) > budget ? metrics.elidedText(joined, Qt::ElideRight, budget - 40)
                                                                : joined);
    // The tooltip gives the full list of names, but is left out above 2000 characters.
    summary->setToolTip(joined.size() > 2000 ? QString() : joined);
    layout->addWidget(summary);
    layout->addWidget(buildAsOfChip(panel), 0, Qt::AlignLeft);
    if (m_batchRunning) {
        // Label and bar are kept in members so that showBatchProgress can update them without a
        // rebuild for each client.
        m_batchProgressText =
            new QLabel(QStringLiteral("Generando %1/%2…").arg(formatCount(m_batchDone), formatCount(m_batchTotal)), panel);
        m_batchProgressText->setObjectName(QStringLiteral("batchProgressText"));
        layout->addWidget(m_batchProgressText);
        m_batchProgress = new QProgressBar(panel);
        m_batchProgress->setObjectName(QStringLiteral("batchProgress"));
        m_batchProgress->setTextVisible(false);
        // With a total of 0 the range becomes 0 to 0, which Qt draws as a busy indicator without a
        // percentage.
        m_batchProgress->setRange(0, std::max(0, m_batchTotal));
        m_batchProgress->setValue(m_batchDone);
        layout->addWidget(m_batchProgress);
        auto* cancel = new QPushButton(QStringLiteral("Cancelar"), panel);
        cancel->setObjectName(QStringLiteral("batchCancel"));
        setButtonVariant(cancel, ButtonVariant::text);
        // Once cancelled, the button stays visible but disabled until the batch stops.
        cancel->setEnabled(!m_batchCancelled);
        connect(cancel, &QPushButton::clicked, this, &ClientStatementPage::cancelBatch);
        layout->addWidget(cancel, 0, Qt::AlignLeft);
    } else {
        // Both are cleared together, which tells showBatchProgress that there is nothing on screen
        // to update.
        m_batchProgressText = nullptr;
        m_batchProgress = nullptr;
        layout->addWidget(new QLabel(QStringLiteral("Generar resúmenes para todos los seleccionados:"), panel));
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        const QColor primary = Theme::current().scheme().primary;
        auto add = [&](const QString& text, const char* name, Glyph glyph, ReportFormat format, bool filled) {
            auto* button = new QPushButton(glyphIcon(glyph, filled ? Theme::current().scheme().onPrimary : primary),
                                           text, panel);
            button->setObjectName(QString::fromLatin1(name));
            setButtonVariant(button, filled ? ButtonVariant::filled : ButtonVariant::outlined);
            // The format is captured by value, because the click comes long after this helper and
            // its arguments are gone.
            connect(button, &QPushButton::clicked, this, [this, format] { batchExport(format); });
            row->addWidget(button);
        };
        add(QStringLiteral("Generar todos los PDFs"), "batchPdf", Glyph::pictureAsPdf, ReportFormat::pdf, true);
        add(QStringLiteral("Generar todos los CSVs"), "batchCsv", Glyph::tableChart, ReportFormat::csv, false);
        add(QStringLiteral("Generar todos los xlsx"), "batchXlsx", Glyph::gridView, ReportFormat::xlsx, false);
        row->addStretch(1);
        layout->addLayout(row);
    }
    layout->addStretch(1);
    return panel;
}

void ClientStatementPage::batchExport(ReportFormat format)
{
    if (m_batchRunning || m_selection.isEmpty())
        return;
    fireAndForget(runBatch(format));
}

// Only raises a flag, which the running batch reads through stopRequested, so the stop takes
// effect when the batch next asks. The redraw disables the button meanwhile.
void ClientStatementPage::cancelBatch()
{
    if (!m_batchRunning)
        return;
    m_batchCancelled = true;
    rebuildRight();
}

// Exports a statement for each ticked client and reports the result. Clients and day are fixed
// when it starts, so later ticks or a new date do not affect a running batch.
QCoro::Task<void> ClientStatementPage::runBatch(ReportFormat format)
{
    QPointer<ClientStatementPage> self(this);
    StatementBatch batch = statementBatch(m_deps, format, m_asOfDay);
    for (const Client& client : std::as_const(m_clients))
        if (m_selection.contains(client.id()))
            batch.members.append({client.id(), client.businessName()});
    // Must come before the export starts: it resets the cancel flag, which would otherwise stop
    // the new batch at once, and sets the total that the progress is shown against.
    startBatch(static_cast<int>(batch.members.size()));
    // A closed page stops the batch as "Cancelar" does.
    batch.stopRequested = [self] { return !self || self->m_batchCancelled; };
    batch.progressed = [self](int done) {
        if (self)
            self->showBatchProgress(done);
    };
    // Only the settings read fails the batch, before anything was written: the panel comes back
    // and says why.
    ScreenWrite starting;
    starting.context = QStringLiteral("ClientStatementPage.batchStart");
    starting.errorTextFor = exportFailureText;
    starting.display = WriteErrorDisplay::callback;
    starting.onError = [this](const QString& text) {
        finishBatch();
        showErrorSnackBar(this, text);
    };
    auto exporting = m_deps.statements->exportBatch(std::move(batch));
    auto running = runScreenWriteFor(this, std::move(starting), std::move(exporting));
    const std::optional<StatementBatchOutcome> outcome = co_await std::move(running);
    // Without an outcome there is nothing left to report here; the error callback is what restores
    // the panel in that case.
    if (!outcome || !self)
        co_return;
    // Read before finishBatch, which sets it back to zero, as the closing message needs it.
    const int total = m_batchTotal;
    finishBatch();
    showBatchOutcome(*outcome, total, format);
}

void ClientStatementPage::startBatch(int total)
{
    m_batchRunning = true;
    m_batchCancelled = false;
    m_batchDone = 0;
    m_batchTotal = total;
    rebuildRight();
}

void ClientStatementPage::showBatchProgress(int done)
{
    // Stored even when no progress widgets are on screen, so that a panel built later starts from
    // the right count.
    m_batchDone = done;
    // The text and the bar are created and cleared as a pair, so one check covers both.
    if (m_batchProgressText) {
        m_batchProgressText->setText(
            QStringLiteral("Generando %1/%2…").arg(formatCount(done), formatCount(m_batchTotal)));
        m_batchProgress->setValue(done);
    }
}

// Returns to the idle state and redraws, which brings the export buttons back. Used after a
// completed, a cancelled and a failed batch.
void ClientStatementPage::finishBatch()
{
    m_batchRunning = false;
    m_batchCancelled = false;
    m_batchDone = 0;
    m_batchTotal = 0;
    rebuildRight();
    Q_EMIT batchFinished();
}

// Picks one of three endings, in this order: cancelled, finished with failures, all written.
// Cancellation is tested first because a cancelled batch may also have failures. Every failure is
// logged in all cases.
void ClientStatementPage::showBatchOutcome(const StatementBatchOutcome& outcome, int total, ReportFormat format)
{
    const int written = outcome.written;
    QList<std::pair<QString, QString>> failed; // each name with what happened
    for (const StatementBatchOutcome::Failure& failure : outcome.failed) {
        logScreenFailure(QStringLiteral("ClientStatementPage.batch (client %1)").arg(failure.clientId), failure.error);
        failed.append({failure.name, userFailureText(failure.error)});
    }
    if (outcome.stopped) {
        showExportSnackBar(this, QStringLiteral("Generación cancelada: %1 de %2 extractos generados.").arg(formatCount(written), formatCount(total)));
        // The snack bar for a cancelled batch is given no "Ver" action, so any failures are shown
        // in the dialog right away.
        if (!failed.isEmpty())
            showBatchErrorDetails(failed);
        return;
    }
    if (!failed.isEmpty()) {
        ExportSnackBarOptions options;
        // The text asks for a tap to see the details, so it is given eight seconds on screen.
        options.duration = std::chrono::seconds(8);
        QPointer<ClientStatementPage> guarded(this);
        // The list of failures is copied into the action, as it is local to this call and the tap
        // comes later; by then the page may be gone, hence the check.
        options.onView = [guarded, failed] {
            if (guarded)
                guarded->showBatchErrorDetails(failed);
        };
        // With 10 written and 2 failed it reads "10 OK, 2 errores.", and with a single failure "1
        // error.".
        showExportSnackBar(this,
                           QStringLiteral("%1 OK, %2 %3. Tocá para ver detalles.")
                               .arg(formatCount(written), formatCount(failed.size()),
                                    failed.size() == 1 ? QStringLiteral("error") : QStringLiteral("errores")),
                           std::move(options));
        return;
    }
    ExportSnackBarOptions options;
    std::function<void(const QString&)> navigate = m_deps.navigate;
    // Uses a copy of the callback and not the page, so the action still works after the page is
    // closed. A batch covers many clients, so it opens the documents as a whole.
    options.onView = [navigate] {
        if (navigate)
            navigate(QStringLiteral("/documents"));
    };
    showExportSnackBar(this,
                       QStringLiteral("%1 %2 %3 generados en Documentos > Clientes.")
                           .arg(formatCount(written),
                                written == 1 ? QStringLiteral("extracto") : QStringLiteral("extractos"),
                                nameOf(format).toUpper()),
                       std::move(options));
}

void ClientStatementPage::showBatchErrorDetails(const QList<std::pair<QString, QString>>& failures)
{
    QDialog* dialog = batchErrorsDialog(window(), failures);
    // Emitted before the dialog opens, so that a listener has it in hand from the start. open()
    // does not block, and the dialog belongs to the top-level window, not just to this page.
    Q_EMIT batchErrorsShown(dialog);
    dialog->open();
}

} // namespace tallyra
