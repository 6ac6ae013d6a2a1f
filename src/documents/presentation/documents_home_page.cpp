/*
 * Builds the documents home, with an optional welcome banner over two tabs: the general list and a
 * picker of clients that have documents. The picker fills a list model from a coroutine, a
 * delegate paints its rows, and a click becomes a route to that client's documents. The client
 * page puts a title bar over a section that holds the client's list. A generation number lets only
 * the latest picker load change the view. The screen dependencies travel by value, so each
 * constructor must copy what it needs before it moves them on.
 */
#include "documents/presentation/documents_home_page.h"

#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/user_error_text.h"
#include "design_system/components/empty_state.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "documents/application/documents_welcome_banner_notifier.h"
#include "documents/presentation/document_preview_page.h"
#include "documents/presentation/documents_list.h"
#include "documents/presentation/screen_parts.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/logger.h"
#include "shared/domain/number_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// A row per client: a round avatar, the name, the count, a chevron.
class ClientRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The row is as tall as the larger of the 40-pixel avatar and two text lines, plus the
    // 10-pixel margins that paint() takes off above and below. A font height of 16 gives max(40,
    // 36) + 20 = 60, and one of 20 gives max(40, 44) + 20 = 64.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        const QFontMetrics metrics(option.font);
        return {0, std::max(40, metrics.height() * 2 + 4) + 20};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const Theme& theme = Theme::current();
        const ColorScheme& scheme = theme.scheme();
        const BrivantTokens tokens = theme.tokens();
        const qreal ratio = painter->device()->devicePixelRatioF();
        // The view uses one painter for its rows, so the pen, brush, font and render hint set here
        // must be undone by the restore() at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect area = option.rect;
        if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus))
            painter->fillRect(area, scheme.surfaceContainerHigh);
        // Drawn after the highlight, which would otherwise cover the line.
        painter->setPen(tokens.hairline);
        painter->drawLine(area.bottomLeft() + QPoint(16, 0), area.bottomRight() - QPoint(16, 0));

        const QRect inner = area.adjusted(16, 10, -16, -10);
        const QRectF avatar(inner.left(), inner.center().y() - 20, 40, 40);
        painter->setPen(Qt::NoPen);
        painter->setBrush(scheme.primaryContainer);
        painter->drawEllipse(avatar);
        // A 20-pixel glyph in a 40-pixel circle is centred by an offset of (40 - 20) / 2 = 10. The
        // device's pixel ratio is passed along so that the glyph stays sharp on scaled screens.
        painter->drawPixmap(avatar.topLeft().toPoint() + QPoint(10, 10),
                            glyphPixmap(Glyph::person, 20, scheme.onPrimaryContainer, ratio));
        painter->drawPixmap(QPoint(inner.right() - 20, inner.center().y() - 10),
                            glyphPixmap(Glyph::chevronRight, 20, scheme.onSurfaceVariant, ratio));

        // The left inset is the 40-pixel avatar plus a gap of 16, the right one the 20-pixel
        // chevron plus a gap of 12. In a row 300 wide starting at 0, the text begins at 16 + 56 =
        // 72 and is 268 - 88 = 180 wide.
        const QRect text = inner.adjusted(56, 0, -32, 0);
        QFont title = theme.font(TextRole::bodyLarge);
        const QFont small = theme.font(TextRole::bodySmall);
        const QFontMetrics titleMetrics(title);
        const QFontMetrics smallMetrics(small);
        // Name and count are centred as one block with 2 pixels between them: heights of 20 and 16
        // make 38, so the block starts 19 above the middle.
        const int block = titleMetrics.height() + 2 + smallMetrics.height();
        const int top = text.center().y() - block / 2;
        painter->setFont(title);
        painter->setPen(scheme.onSurface);
        painter->drawText(QRect(text.left(), top, text.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
        painter->setFont(small);
        painter->setPen(tokens.textMuted);
        painter->drawText(QRect(text.left(), top + titleMetrics.height() + 2, text.width(), smallMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          ClientsWithDocumentsModel::countText(index.data(ClientsWithDocumentsModel::countRole).toInt()));
        painter->restore();
    }
};

} // namespace

DocumentsWelcomeBanner::DocumentsWelcomeBanner(DocumentsWelcomeBannerNotifier& notifier, QWidget* parent)
    : QWidget(parent), m_notifier(notifier)
{
    setObjectName(QStringLiteral("documentsHomeBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    auto* icon = new GlyphLabel(Glyph::folder, 24, Theme::current().scheme().onSecondaryContainer, this);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("documentsWelcomeText"));
    label->setWordWrap(true);
    row->addWidget(label, 1);
    auto* dismiss = new QPushButton(QStringLiteral("Entendido"), this);
    dismiss->setObjectName(QStringLiteral("documentsWelcomeDismiss"));
    setButtonVariant(dismiss, ButtonVariant::text);
    row->addWidget(dismiss, 0, Qt::AlignVCenter);
    // The click does not hide the banner itself. It asks the notifier to record the dismissal, and
    // refresh() hides the banner when changed arrives and seen() is no longer false.
    connect(dismiss, &QPushButton::clicked, this, [this] { fireAndForget(m_notifier.markSeen()); });
    connect(&m_notifier, &DocumentsWelcomeBannerNotifier::changed, this, &DocumentsWelcomeBanner::refresh);
    // Connected first, loaded second, so that a change reported by the load reaches refresh(). The
    // call below sets the visibility for the state known now, without waiting for a signal.
    m_notifier.ensureLoaded();
    refresh();
}

void DocumentsWelcomeBanner::refresh()
{
    // Compared with false rather than negated, so that only a definite "not seen" shows the banner
    // and an unknown state keeps it hidden.
    setVisible(m_notifier.seen() == false);
}

void DocumentsWelcomeBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::current().scheme().secondaryContainer);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

void ClientsWithDocumentsModel::setClients(QList<ClientWithDocuments> clients)
{
    // A full reset makes the view drop its indexes into the old list, so the swap must stay
    // between the begin and end calls.
    beginResetModel();
    m_clients = std::move(clients);
    endResetModel();
}

QString ClientsWithDocumentsModel::titleOf(const ClientWithDocuments& client)
{
    if (client.name.isEmpty())
        return QStringLiteral("Cliente N° %1 (eliminado)").arg(client.clientId);
    return client.name;
}

QString ClientsWithDocumentsModel::countText(int count)
{
    return formatCount(count) + (count == 1 ? QStringLiteral(" doc") : QStringLiteral(" docs"));
}

int ClientsWithDocumentsModel::rowCount(const QModelIndex& parent) const
{
    // A flat list has no children, so a valid parent has 0 rows.
    return parent.isValid() ? 0 : int(m_clients.size());
}

QVariant ClientsWithDocumentsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_clients.size())
        return {};
    const ClientWithDocuments& client = m_clients[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return titleOf(client);
    case Qt::AccessibleTextRole:
        // The QString wrapper gives QVariant a real string even in a build where QStringBuilder
        // turns + into a lazy expression. The text reads, for example, "Ana, 3 docs".
        return QString(titleOf(client) + QStringLiteral(", ") + countText(client.count));
    case clientIdRole:
        return client.clientId;
    case countRole:
        return client.count;
    default:
        return {};
    }
}

ClientDocumentsPickerPage::ClientDocumentsPickerPage(DocumentsScreenDeps deps, QWidget* parent)
    : QWidget(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("clientDocumentsPicker"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);
    m_loading = centredSpinner(QStringLiteral("clientPickerLoading"), m_stack);
    m_stack->addWidget(m_loading);
    m_empty = new EmptyState({.title = emptyText,
                              .variant = EmptyStateVariant::empty,
                              .icon = glyphIcon(Glyph::group, Qt::black)},
                             m_stack);
    m_empty->setObjectName(QStringLiteral("clientPickerEmpty"));
    m_stack->addWidget(m_empty);
    m_model = new ClientsWithDocumentsModel(this);
    m_view = makeRowList(QStringLiteral("clientPickerView"), m_model, new ClientRowDelegate,
                         QStringLiteral("Clientes con documentos"), m_stack);
    // The row number is used directly as a position in the model's list, so the view must show the
    // model unsorted and unfiltered. The bounds check ignores an index that no longer matches a
    // client.
    auto open = [this](const QModelIndex& index) {
        if (index.isValid() && index.row() < m_model->clients().size())
            openClient(m_model->clients()[index.row()]);
    };
    connect(m_view, &QListView::clicked, this, open);
    m_stack->addWidget(m_view);
    // Without a change source the picker still works, but it loads again only when reload() is
    // called.
    if (m_deps.changes)
        connect(m_deps.changes, &DocumentsChanges::changed, this, &ClientDocumentsPickerPage::reload);
    // The first load starts from the event loop: a quick scan can finish at once, and `loaded` must
    // not fire inside the constructor, before anyone could listen.
    m_stack->setCurrentWidget(m_loading);
    QMetaObject::invokeMethod(this, &ClientDocumentsPickerPage::reload, Qt::QueuedConnection);
}

// Each call takes a new number. If a second reload starts while load 1 is still scanning, the
// counter is 2, and load 1 finds the mismatch when it resumes and leaves the view to load 2.
void ClientDocumentsPickerPage::reload()
{
    m_stack->setCurrentWidget(m_loading);
    fireAndForget(load(++m_generation));
}

QCoro::Task<void> ClientDocumentsPickerPage::load(quint64 generation)
{
    QPointer<ClientDocumentsPickerPage> self = this;
    QCoro::Task<QList<ClientWithDocuments>> listing = m_deps.listClients->call();
    auto running = runScreenRead(QStringLiteral("ClientDocumentsPickerPage.load"), std::move(listing));
    ScreenRead<QList<ClientWithDocuments>> clients = co_await std::move(running);
    // The null test must come first, because the generation is read through the pointer. An
    // outdated load ends silently, without emitting loaded, so a listener hears only from the load
    // that counts.
    if (!self || generation != self->m_generation)
        co_return;
    // The model is left as it was, so after a failed reload clients() still returns the rows of
    // the last good one.
    if (clients.failure) {
        showLoadError(self->m_stack, self->m_error,
                      QStringLiteral("Error al cargar clientes: ") + userErrorText(clients.failure),
                      QStringLiteral("clientPickerError"));
        Q_EMIT self->loaded(false);
        co_return;
    }
    self->m_model->setClients(std::move(*clients.value));
    // Chosen after the model is filled, since the row count decides between the list and the empty
    // state.
    self->m_stack->setCurrentWidget(self->m_model->rowCount() > 0 ? static_cast<QWidget*>(self->m_view) : self->m_empty);
    Q_EMIT self->loaded(true);
}

void ClientDocumentsPickerPage::openClient(const ClientWithDocuments& client)
{
    // Does nothing when no navigation was supplied. Otherwise client 42 leads to
    // "/documents/client/42", with the row's title sent along so that the target can show it
    // without another lookup.
    if (m_deps.navigate)
        m_deps.navigate(QStringLiteral("/documents/client/%1").arg(client.clientId),
                        QVariant(ClientsWithDocumentsModel::titleOf(client)));
}

ClientDocumentsSection::ClientDocumentsSection(DocumentsScreenDeps deps, qint64 clientId, QWidget* parent)
    : QWidget(parent), m_clientId(clientId)
{
    setObjectName(QStringLiteral("clientDocumentsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Without a business name: every folder of the client is read, whatever it is called.
    m_list = new DocumentsList(std::move(deps), DocumentScope::client(clientId), this);
    column->addWidget(m_list);
}

void ClientDocumentsSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The list loads when built; shown again (its tab chosen anew), it reads the folders again:
    // a statement exported meanwhile from the client's account is there.
    if (m_shownBefore && !event->spontaneous())
        m_list->reload();
    m_shownBefore = true;
}

ClientDocumentsPage::ClientDocumentsPage(DocumentsScreenDeps deps, qint64 clientId, const QString& clientName,
                                         QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("clientDocumentsPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The name can be missing, for instance when the route is opened without the picker, and the
    // id then stands in: "Documentos del cliente N° 42".
    const QString title = clientName.isEmpty() ? QStringLiteral("Documentos del cliente N° %1").arg(clientId)
                                               : QStringLiteral("Documentos de ") + clientName;
    // The back callback is copied out here and must be used before deps is moved into the section
    // below.
    column->addWidget(makeDocumentsPageBar(title, deps.back, this));
    column->addWidget(makeDivider(Qt::Horizontal, this));
    m_section = new ClientDocumentsSection(std::move(deps), clientId, this);
    column->addWidget(m_section, 1);
}

DocumentsHomePage::DocumentsHomePage(DocumentsScreenDeps deps, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("documentsHomePage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* heading = new QLabel(QStringLiteral("Documentos"), this);
    heading->setObjectName(QStringLiteral("documentsHomeTitle"));
    setTextRole(heading, TextRole::headlineSmall);
    heading->setContentsMargins(24, 20, 24, 8);
    column->addWidget(heading);
    // Without a notifier neither the banner nor its holder is created, and the tabs follow the
    // heading directly.
    if (deps.banner) {
        auto* holder = new QWidget(this);
        auto* row = new QVBoxLayout(holder);
        row->setContentsMargins(24, 4, 24, 8);
        auto* banner = new DocumentsWelcomeBanner(*deps.banner, holder);
        row->addWidget(banner);
        // The holder's margins go with the banner.
        holder->setVisible(banner->isVisibleTo(holder));
        // The banner connected to the same signal in its constructor, and Qt runs slots in
        // connection order, so its visibility is already up to date when this lambda reads it.
        connect(deps.banner, &DocumentsWelcomeBannerNotifier::changed, holder,
                [holder, banner] { holder->setVisible(banner->isVisibleTo(holder)); });
        column->addWidget(holder);
    }
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("documentsHomeTabs"));
    m_tabs->setExpanding(false);
    m_tabs->addTab(QStringLiteral("General"));
    m_tabs->addTab(QStringLiteral("Por cliente"));
    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(16, 0, 16, 0);
    tabRow->addWidget(m_tabs);
    tabRow->addStretch(1);
    column->addLayout(tabRow);
    column->addWidget(makeDivider(Qt::Horizontal, this));
    m_pages = new QStackedWidget(this);
    // Takes a copy of the dependencies, so it has to be built before the next line moves them
    // away. Both pages are built at once, which means the picker starts its scan even if its tab
    // is not opened.
    m_general = new DocumentsList(deps, DocumentScope::general(), m_pages);
    m_picker = new ClientDocumentsPickerPage(std::move(deps), m_pages);
    // The pages must be added in the order of the tabs, General at 0 and "Por cliente" at 1,
    // because the tab index is passed straight to the stack below.
    m_pages->addWidget(m_general);
    m_pages->addWidget(m_picker);
    column->addWidget(m_pages, 1);
    m_tabs->setCurrentIndex(0);
    connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);
}

} // namespace tallyra
