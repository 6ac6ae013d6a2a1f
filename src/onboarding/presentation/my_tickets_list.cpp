/*
 * Shows the tickets held by a MyTicketsNotifier, with one of four stacked pages on screen:
 * spinner, empty message, error or list. The notifier's changed signal leads to render(), which
 * picks the page, rebuilds the model and sets the height. The model carries only row numbers and
 * subjects; while painting, the delegate uses the row number to look the ticket up in the
 * notifier's own list. A click on a row goes through openDetail() to a dialog. Both retry buttons
 * and a timer started in the constructor call reloadMyTickets().
 */
#include "onboarding/presentation/my_tickets_list.h"

#include "design_system/components/empty_state.h"
#include "design_system/components/glyphs.h"
#include "design_system/feedback/error_state.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "onboarding/application/support_state.h"
#include "onboarding/presentation/support_screen_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tallyra {

namespace {

// The role under which render() stores a row number in each item. It lies past Qt::UserRole, so it
// cannot collide with Qt's own roles.
enum TicketRole { ticketIndexRole = Qt::UserRole + 1 };

// One row of the list: the category icon, the subject over "#id · date", and the status chip.
class TicketRowDelegate final : public QStyledItemDelegate {
public:
    explicit TicketRowDelegate(const QList<MyTicketSummary>* tickets, QObject* parent)
        : QStyledItemDelegate(parent), m_tickets(tickets)
    {
    }

    // Used both for the size hint and for the page height in render(). The two must agree, because
    // the view has no scroll bars: three tickets give 3 * 60 + 2 = 182 pixels.
    static constexpr int kRowHeight = 60;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), kRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The list is read live while the model is rebuilt only by render(), which also leaves old
        // rows in place when it shows another page. A stored row can therefore lie past the end of
        // the list, and is then not drawn.
        const int row = index.data(ticketIndexRole).toInt();
        if (row < 0 || row >= m_tickets->size())
            return;
        const MyTicketSummary& ticket = m_tickets->at(row);
        const ColorScheme& scheme = Theme::current().scheme();
        // The view paints its rows with the same painter, so the pen, brush, font and render hint
        // set below must not carry over to the next row. The early return above comes before this,
        // which keeps save and restore paired.
        painter->save();
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(option.rect, QColor(scheme.onSurface.red(), scheme.onSurface.green(),
                                                  scheme.onSurface.blue(), 15));
        // For a row 400 wide starting at x 0, the area starts at 12 and is 376 wide.
        const QRect area = option.rect.adjusted(12, 0, -12, 0);
        // Rendered for the device's pixel ratio so that the icon stays sharp on scaled screens. It
        // is 22 high, hence the 11 taken off the centre to place its top.
        const QPixmap icon = glyphPixmap(ticketCategoryGlyph(ticket.category), 22, scheme.primary,
                                                painter->device()->devicePixelRatioF());
        painter->drawPixmap(area.left(), area.center().y() - 11, icon);

        // The chip at the right, at most a third of the row.
        QFont chipFont = option.font;
        chipFont.setPixelSize(11);
        const QFontMetrics chipMetrics(chipFont);
        // A little slack over the measured width: rounding must never elide a short label.
        const int chipWidth = std::min(chipMetrics.horizontalAdvance(ticketStatusLabel(ticket.status)) + 20,
                                       area.width() / 3);
        // With the 400 wide row, a label measuring 60 gives a chip of 60 + 20 = 80, under the cap
        // of 376 / 3 = 125. The area's right() is 387, so the chip starts at 307.
        const QRect chip(area.right() - chipWidth, area.center().y() - 11, chipWidth, 22);
        const TicketChipColours colours = ticketStatusColours(ticket.status);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colours.background);
        painter->drawRoundedRect(chip, 8, 8);
        painter->setFont(chipFont);
        painter->setPen(colours.text);
        // The text box loses 6 on each side, so the label is elided to the chip's width less 12. A
        // chip of 80 leaves 68 for a label of 60; only a chip held at the cap gets cut.
        painter->drawText(chip.adjusted(6, 0, -6, 0), Qt::AlignCenter,
                          chipMetrics.elidedText(ticketStatusLabel(ticket.status), Qt::ElideRight, chipWidth - 12));

        // The text starts 36 past the area's left edge, clear of the icon, and ends 12 before the
        // chip. In the same example it starts at 48 and is 307 - 12 - 48 = 247 wide. The subject
        // takes the upper half of this box and the id line the lower half.
        const QRect text(area.left() + 36, area.top() + 8, chip.left() - area.left() - 48, area.height() - 16);
        QFont subjectFont = option.font;
        subjectFont.setWeight(QFont::Medium);
        painter->setFont(subjectFont);
        painter->setPen(scheme.onSurface);
        const QFontMetrics subjectMetrics(subjectFont);
        painter->drawText(text.adjusted(0, 0, 0, -text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                          subjectMetrics.elidedText(ticket.subject, Qt::ElideRight, text.width()));
        painter->setFont(option.font);
        painter->setPen(scheme.onSurfaceVariant);
        const QString line = QStringLiteral("#") + shortTicketId(ticket.id) + QStringLiteral(" · ")
                             + ticketTime(ticket.createdAt);
        painter->drawText(text.adjusted(0, text.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(option.font).elidedText(line, Qt::ElideRight, text.width()));
        // The separator follows the whole row, not the inset area, so it reaches both edges.
        painter->setPen(scheme.outlineVariant);
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }

private:
    // Not owned. It points at the notifier's own list, which must outlive the delegate.
    const QList<MyTicketSummary>* m_tickets;
};

} // namespace

MyTicketsList::MyTicketsList(TicketListSources sources, QWidget* parent)
    : QWidget(parent), m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("myTicketsList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The desk did not answer: what is listed is only what this computer kept.
    m_notRefreshed = new QWidget(this);
    m_notRefreshed->setObjectName(QStringLiteral("ticketsNotRefreshed"));
    auto* notice = new QHBoxLayout(m_notRefreshed);
    notice->setContentsMargins(0, 0, 0, 0);
    auto* noticeText = new QLabel(QStringLiteral("No se pudo consultar a soporte: se muestran los tickets guardados en "
                                                 "esta computadora."),
                                  m_notRefreshed);
    noticeText->setObjectName(QStringLiteral("ticketsNotRefreshedText"));
    noticeText->setWordWrap(true);
    setTextTone(noticeText, TextTone::muted);
    notice->addWidget(noticeText, 1);
    auto* refresh = new QPushButton(QStringLiteral("Reintentar"), m_notRefreshed);
    refresh->setObjectName(QStringLiteral("ticketsRefreshRetry"));
    refresh->setIcon(glyphIcon(Glyph::refresh, Theme::current().scheme().primary));
    setButtonVariant(refresh, ButtonVariant::text);
    notice->addWidget(refresh, 0, Qt::AlignTop);
    m_notRefreshed->hide();
    layout->addWidget(m_notRefreshed);
    m_states = new QStackedWidget(this);
    layout->addWidget(m_states);

    // The order in which pages are added fixes their indices: spinner 0, empty 1, error 2, view 3.
    // render() and the callers of shownState() rely on those numbers, so a new page belongs at the
    // end.
    m_states->addWidget(centredSpinner(QStringLiteral("ticketsSpinner"), this));
    EmptyStateOptions empty;
    empty.message = QStringLiteral("No enviaste ningún ticket todavía. Cuando abras uno, va a aparecer acá.");
    auto* emptyState = new EmptyState(empty, this);
    emptyState->setObjectName(QStringLiteral("ticketsEmpty"));
    m_states->addWidget(emptyState);
    // The lambdas capture this pointer instead of reading m_sources, and it keeps nothing alive:
    // the notifier has to outlive this widget.
    MyTicketsNotifier* tickets = m_sources.tickets;
    connect(refresh, &QPushButton::clicked, this, [tickets] { reloadMyTickets(tickets); });
    auto* error = new ErrorState(QStringLiteral("No se pudieron cargar tus tickets."),
                                 [tickets] { reloadMyTickets(tickets); }, this);
    error->setObjectName(QStringLiteral("ticketsError"));
    // The button is renamed here, so from now on it can be found only as "retry_button".
    if (auto* retry = error->findChild<QPushButton*>(QStringLiteral("errorStateRetry"))) {
        retry->setObjectName(QStringLiteral("retry_button"));
        retry->setIcon(glyphIcon(Glyph::refresh, Theme::current().scheme().primary));
    }
    m_states->addWidget(error);

    m_model = new QStandardItemModel(this);
    m_view = new QListView(this);
    m_view->setObjectName(QStringLiteral("ticketsView"));
    m_view->setModel(m_model);
    m_view->setFrameShape(QFrame::NoFrame);
    // Without mouse tracking the view would get no move events while no button is pressed, and the
    // delegate's hover tint would not follow the pointer.
    m_view->setMouseTracking(true);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setUniformItemSizes(true);
    // setItemDelegate() does not take ownership, so the view is also passed as the delegate's
    // parent to have it deleted.
    m_view->setItemDelegate(new TicketRowDelegate(&m_sources.tickets->tickets(), m_view));
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex& index) { openDetail(index.row()); });
    m_states->addWidget(m_view);

    // The signal reports only later changes, so render() is also called once directly to show the
    // state the notifier is already in.
    connect(m_sources.tickets, &MyTicketsNotifier::changed, this, [this] { render(); });
    render();
    // Loaded each time the list is built, after its first frame.
    QTimer::singleShot(0, this, [tickets] { reloadMyTickets(tickets); });
}

int MyTicketsList::shownState() const
{
    return m_states->currentIndex();
}

void MyTicketsList::render()
{
    const MyTicketsNotifier& tickets = *m_sources.tickets;
    // The notice appears only above data that was not refreshed. While loading or after an error
    // the stack's own page tells the user what happened.
    m_notRefreshed->setVisible(tickets.state() == MyTicketsNotifier::State::data && !tickets.refreshed());
    switch (tickets.state()) {
    case MyTicketsNotifier::State::loading:
        m_states->setCurrentIndex(0);
        m_states->setFixedHeight(120);
        return;
    case MyTicketsNotifier::State::error:
        m_states->setCurrentIndex(2);
        m_states->setFixedHeight(200);
        return;
    case MyTicketsNotifier::State::data:
        break;
    }
    const QList<MyTicketSummary>& list = tickets.tickets();
    if (list.isEmpty()) {
        m_states->setCurrentIndex(1);
        m_states->setFixedHeight(180);
        return;
    }
    // The rows are rebuilt from scratch, so any selection or current row in the view is lost on
    // each change.
    m_model->clear();
    for (int row = 0; row < list.size(); ++row) {
        auto* item = new QStandardItem(list.at(row).subject);
        item->setData(row, ticketIndexRole);
        item->setToolTip(list.at(row).subject);
        m_model->appendRow(item);
    }
    // The page scrolls, not the list: it is as tall as its rows.
    m_states->setFixedHeight(int(list.size()) * TicketRowDelegate::kRowHeight + 2);
    m_states->setCurrentIndex(3);
}

void MyTicketsList::openDetail(int row)
{
    // The row comes from the model and is checked against the current list, which may have become
    // shorter since the last render().
    const QList<MyTicketSummary>& list = m_sources.tickets->tickets();
    if (row < 0 || row >= list.size())
        return;
    auto* dialog = new TicketDetailDialog(m_sources, list.at(row), this);
    // The dialog deletes itself on closing. open() returns at once, so detailOpened carries a
    // dialog that is still showing, and a receiver must not keep the bare pointer beyond its
    // closing.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    Q_EMIT detailOpened(dialog);
}

} // namespace tallyra
