/*
 * Shows the flows as rows with a switch and a menu, and lets the user toggle, open or run one. The
 * rows come from the cached list in FlowScreensState: when that cache changes, the page starts a
 * read if it is empty and renders its state, and a finished toggle empties it again. The delegate
 * paints the rows and turns clicks into signals, using the same rectangles for both. A manual run
 * is a coroutine that counts who was already reached, asks if needed, runs and then navigates; it
 * may outlive the page, so it checks for it after waiting.
 */
#include "flows/presentation/flows_list_page.h"

#include "design_system/components/empty_state.h"
#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/feedback/error_state.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/user_error_text.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "flows/application/trigger_summary.h"
#include "flows/application/flow_service.h"
#include "flows/presentation/flow_run_detail.h"
#include "flows/presentation/rerun_recipients_dialog.h"
#include "flows/presentation/run_status_pill.h"
#include "flows/presentation/flow_screen_parts.h"
#include "flows/presentation/manual_run.h"
#include "platform/clock.h"
#include "platform/studio_day.h"
#include "shared/logging/fire_and_forget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// Painting and hit testing both work from these sizes, so a change here moves the drawn control
// and its clickable area together.
constexpr int kSwitchWidth = 36;
constexpr int kSwitchHeight = 20;
constexpr int kMenuSize = 32;
constexpr int kSidePadding = 16;

void paintSwitch(QPainter& painter, const QRect& rect, bool on, const ColorScheme& scheme)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect);
    const qreal radius = track.height() / 2;
    painter.setPen(on ? Qt::NoPen : QPen(scheme.outline, 1.5));
    painter.setBrush(on ? scheme.primary : orElse(scheme.surfaceContainerHighest, scheme.surface));
    // The outline is 1.5 wide and centred on its path, so an inset of half that, 0.75, keeps it
    // inside the rectangle.
    painter.drawRoundedRect(track.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    // These are diameters, while drawEllipse takes radii: in a track 20 high the knob is 14 across
    // when on and 10 when off. Its centre lies 10 from the end of the track, on the right for on
    // and on the left for off.
    const qreal knob = on ? track.height() - 6 : track.height() - 10;
    const QPointF centre(on ? track.right() - radius : track.left() + radius, track.center().y());
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? scheme.onPrimary : scheme.outline);
    painter.drawEllipse(centre, knob / 2, knob / 2);
    painter.restore();
}

} // namespace

// ---- Model ----

void FlowsListModel::setFlows(QList<Flow> flows, QDate today)
{
    // A full reset, because rows are not matched between the old list and the new: indexes held
    // from before are invalid afterwards. The day is stored with the flows because the subtitle of
    // a row is worded relative to it.
    beginResetModel();
    m_flows = std::move(flows);
    m_today = today;
    endResetModel();
}

int FlowsListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has rows, so a valid parent reports none.
    return parent.isValid() ? 0 : static_cast<int>(m_flows.size());
}

QVariant FlowsListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_flows.size())
        return {};
    const Flow& flow = m_flows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return flow.nombre();
    case Qt::ToolTipRole:
        return flow.nombre();
    case Qt::CheckStateRole:
        return flow.enabled() ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

// ---- Delegate ----

QRect FlowRowDelegate::switchRect(const QRect& row)
{
    // Measured from the right edge of the row. QRect::right() is the last pixel inside, so a row
    // 400 wide starting at 0 has its right at 399 and its switch at 399 - 16 - 36 = 347.
    return {row.right() - kSidePadding - kSwitchWidth, row.center().y() - kSwitchHeight / 2, kSwitchWidth,
            kSwitchHeight};
}

QRect FlowRowDelegate::menuRect(const QRect& row)
{
    const QRect toggle = switchRect(row);
    // Placed from the switch, with a gap of 8: for a switch at 347 the button starts at 347 - 8 -
    // 32 = 307.
    return {toggle.left() - 8 - kMenuSize, row.center().y() - kMenuSize / 2, kMenuSize, kMenuSize};
}

QRect FlowRowDelegate::iconRect(const QRect& row)
{
    return {row.left() + kSidePadding, row.center().y() - 12, 24, 24};
}

QSize FlowRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width(), kRowHeight};
}

void FlowRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The trigger and the day are not offered through data() roles, so the row is read from the
    // model directly. The view must therefore use FlowsListModel itself: with a proxy in between
    // the cast fails and nothing is painted.
    const auto* model = qobject_cast<const FlowsListModel*>(index.model());
    if (!model || index.row() >= model->rowCount())
        return;
    const Flow& flow = model->flowAt(index.row());
    const Theme& theme = Theme::current();
    const ColorScheme& scheme = theme.scheme();
    const BrivantTokens tokens = theme.tokens();
    const qreal ratio = painter->device()->devicePixelRatioF();
    painter->save();
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(option.rect, QColor(scheme.onSurface.red(), scheme.onSurface.green(), scheme.onSurface.blue(), 15));
    const QRect area = option.rect.adjusted(kSidePadding, 0, -kSidePadding, 0);
    const QPixmap icon = flow.enabled() ? glyphPixmap(Glyph::playCircle, 24, scheme.primary, ratio)
                                        : glyphPixmap(Glyph::pauseCircle, 24, tokens.textMuted, ratio);
    painter->drawPixmap(iconRect(option.rect), icon);

    const QRect menu = menuRect(option.rect);
    // The text starts 40 after the side padding, past the 24 wide icon and a gap of 16, and ends 8
    // before the menu button. In a row 400 wide from 0 that is 56 plus 307 - 16 - 48 = 243, so it
    // stops at 299.
    const QRect text(area.left() + 40, area.top() + 10, menu.left() - area.left() - 48, area.height() - 20);
    const QFont titleFont = theme.font(TextRole::titleMedium);
    painter->setFont(titleFont);
    painter->setPen(scheme.onSurface);
    // The name takes the upper half of the text area and the trigger summary the lower half. Both
    // are cut with an ellipsis at the same width, so neither runs under the menu button.
    painter->drawText(text.adjusted(0, 0, 0, -text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(titleFont).elidedText(flow.nombre(), Qt::ElideRight, text.width()));
    const QFont subtitleFont = theme.font(TextRole::bodyMedium);
    painter->setFont(subtitleFont);
    painter->setPen(orElse(scheme.onSurfaceVariant, scheme.onSurface));
    painter->drawText(text.adjusted(0, text.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(subtitleFont)
                          .elidedText(triggerSummary(flow.trigger(), model->today()), Qt::ElideRight, text.width()));

    // The 24 pixel glyph is centred in the 32 pixel button, whose whole area takes the click.
    painter->drawPixmap(menu.center().x() - 12, menu.center().y() - 12, 24, 24,
                        glyphPixmap(Glyph::moreVert, 24, orElse(scheme.onSurfaceVariant, scheme.onSurface), ratio));
    paintSwitch(*painter, switchRect(option.rect), flow.enabled(), scheme);
    painter->setPen(tokens.hairline);
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

// Acts on the release of the left button and reports the event as handled. The release of another
// button does nothing, and other kinds of event go to the base class. The signals carry a row
// number, which holds only until the model is next reset.
bool FlowRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                  const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QPoint at = mouse->position().toPoint();
    // The switch accepts clicks slightly outside its drawing: 36 by 20 grows to 44 by 32. The 4
    // added on the left stay within the gap of 8 to the menu button, so the two areas do not
    // overlap.
    if (switchRect(option.rect).adjusted(-4, -6, 4, 6).contains(at)) {
        // Asks for the opposite of the stored state without changing the model; the switch is
        // drawn in its new position once the flows have been read again.
        Q_EMIT toggleRequested(index.row(), index.data(Qt::CheckStateRole).toInt() != Qt::Checked);
    } else if (menuRect(option.rect).contains(at)) {
        Q_EMIT menuRequested(index.row(), menuRect(option.rect));
    } else {
        Q_EMIT openRequested(index.row());
    }
    return true;
}

// ---- Banner ----

QWidget* makeModoPruebaBanner(std::function<void()> onConfigure, QWidget* parent)
{
    const ColorScheme& scheme = Theme::current().scheme();
    auto* banner = new QFrame(parent);
    banner->setObjectName(QStringLiteral("modoPruebaBanner"));
    // The selector names the banner because a QLabel is a QFrame too: a plain QFrame rule would
    // also give the text inside its own background and rounded corners.
    banner->setStyleSheet(QStringLiteral("QFrame#modoPruebaBanner { background-color: %1; border-radius: 8px; }")
                              .arg(cssColor(scheme.tertiaryContainer)));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(12);
    auto* icon = new GlyphLabel(Glyph::science, 24, scheme.onTertiaryContainer, banner);
    row->addWidget(icon);
    auto* text = new QLabel(QStringLiteral("Modo prueba - los mensajes de WhatsApp NO se envían realmente"), banner);
    text->setObjectName(QStringLiteral("modoPruebaText"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(scheme.onTertiaryContainer)));
    row->addWidget(text, 1);
    auto* configure = new QPushButton(QStringLiteral("Configurar"), banner);
    configure->setObjectName(QStringLiteral("modoPruebaConfigurar"));
    setButtonVariant(configure, ButtonVariant::text);
    // The banner is the connection's context, so the callback ends with it; an empty callback
    // makes the button do nothing.
    QObject::connect(configure, &QPushButton::clicked, banner, [onConfigure = std::move(onConfigure)] {
        if (onConfigure)
            onConfigure();
    });
    row->addWidget(configure);
    return banner;
}

// ---- Page ----

FlowsListPage::FlowsListPage(FlowScreensDeps deps, QWidget* parent)
    : QWidget(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("flowsListPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Flujos"), this);
    title->setObjectName(QStringLiteral("flowsTitle"));
    setTextRole(title, TextRole::headlineSmall);
    header->addWidget(title, 1);
    auto* create = addButton(QStringLiteral("Nuevo flujo"), QStringLiteral("newFlowButton"), this);
    connect(create, &QPushButton::clicked, this, [this] { m_deps.navigate(QStringLiteral("/settings/flows/new")); });
    header->addWidget(create);
    layout->addLayout(header);

    m_banner = makeModoPruebaBanner([this] { m_deps.navigate(QStringLiteral("/settings/whatsapp")); }, this);
    layout->addWidget(m_banner);

    // The order of these pages is a contract with Shown, which is cast to and from the stack's
    // index: spinner 0, error 1, empty 2, list 3. A page inserted between them would make render()
    // show the wrong one.
    m_states = new QStackedWidget(this);
    m_states->addWidget(centredSpinner(QStringLiteral("flowsSpinner"), m_states));
    m_states->addWidget(new ErrorState(QStringLiteral("No se pudieron cargar los flujos."), {}, m_states));
    m_states->widget(1)->setObjectName(QStringLiteral("flowsError"));
    auto* createFirst = addButton(QStringLiteral("Crear flujo"), QStringLiteral("createFlowButton"), nullptr);
    connect(createFirst, &QPushButton::clicked, this, [this] { m_deps.navigate(QStringLiteral("/settings/flows/new")); });
    auto* empty = new EmptyState(
        {.title = QStringLiteral("No hay flujos configurados"),
         .message = QStringLiteral("Creá tu primer flujo para automatizar devengamientos mensuales y mensajes de WhatsApp."),
         .action = createFirst,
         .variant = EmptyStateVariant::empty,
         .icon = glyphIcon(Glyph::eventRepeat, Qt::black)},
        m_states);
    empty->setObjectName(QStringLiteral("flowsEmpty"));
    m_states->addWidget(empty);

    m_view = new QListView(m_states);
    m_view->setObjectName(QStringLiteral("flowsView"));
    m_view->setMouseTracking(true);
    m_view->setFrameShape(QFrame::NoFrame);
    // sizeHint() gives each row the same height, so the view may measure one row and reuse the
    // result. Rows of varying height would need this off.
    m_view->setUniformItemSizes(true);
    // Clicks are handled by the delegate, so a row has no selected state, and paint() draws none.
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_model = new FlowsListModel(m_view);
    m_delegate = new FlowRowDelegate(m_view);
    m_view->setModel(m_model);
    m_view->setItemDelegate(m_delegate);
    m_states->addWidget(m_view);
    layout->addWidget(m_states, 1);

    connect(m_delegate, &FlowRowDelegate::toggleRequested, this, &FlowsListPage::toggle);
    connect(m_delegate, &FlowRowDelegate::openRequested, this, &FlowsListPage::openEditor);
    // The rectangle sent with the signal is dropped: openRowMenu() works it out again from the
    // row, so it can also be called without a click.
    connect(m_delegate, &FlowRowDelegate::menuRequested, this, [this](int row) { openRowMenu(row); });

    CachedFuture<QList<Flow>>& flows = m_deps.state->flowsList();
    // An invalidated cache is read again first, then its state is shown. The page is the context,
    // so the connection ends with it while the cache lives on in the shared state.
    connect(&flows, &CachedFutureBase::changed, this, [this] {
        ensureLoading();
        render();
    });
    // Flows written elsewhere only empty the cache here; the reload follows from its change
    // signal, the same path a toggle takes.
    if (m_deps.service)
        m_deps.service->watchFlows(this, [this] { m_deps.state->flowsList().invalidate(); });
    if (m_deps.testModeChanged)
        connect(m_deps.testModeChanged, &CachedFutureBase::changed, this, &FlowsListPage::refreshBanner);
    // The first pass is made by hand, since a cache filled by an earlier page has no change to
    // announce.
    refreshBanner();
    ensureLoading();
    render();
}

void FlowsListPage::ensureLoading()
{
    CachedFuture<QList<Flow>>& flows = m_deps.state->flowsList();
    // Only an empty cache is read. One that is loading is left to finish, so repeated change
    // signals start no second read, and a failed one stays failed until something invalidates it.
    if (flows.state() != CachedFutureBase::State::empty)
        return;
    // The source is a parameter rather than a capture: a coroutine copies its parameters into its
    // frame, while the captures of this temporary lambda would be gone after the first suspension.
    fireAndForget([](QPointer<CachedFuture<QList<Flow>>> source) -> QCoro::Task<void> {
        try {
            QCoro::Task<QList<Flow>> load = source->get();
            co_await std::move(load);
        } catch (...) {
            // The list shows its error state; the cause is kept in the log.
            logScreenFailure(QStringLiteral("FlowsListPage.load"), std::current_exception());
        }
    }(&flows));
}

void FlowsListPage::refreshBanner()
{
    // Without a test mode callback the banner stays hidden.
    m_banner->setVisible(m_deps.isTestMode && m_deps.isTestMode());
}

bool FlowsListPage::bannerShown() const
{
    // Asks whether the banner itself was hidden, not whether it is on screen, so the answer is
    // right even before the page is shown.
    return !m_banner->isHidden();
}

FlowsListPage::Shown FlowsListPage::shown() const
{
    return static_cast<Shown>(m_states->currentIndex());
}

void FlowsListPage::render()
{
    const CachedFuture<QList<Flow>>& flows = m_deps.state->flowsList();
    switch (flows.state()) {
    case CachedFutureBase::State::empty:
    case CachedFutureBase::State::loading:
        // A reload keeps the rows on screen until the new ones arrive.
        if (m_states->currentIndex() != int(Shown::list))
            m_states->setCurrentIndex(int(Shown::loading));
        return;
    // Unlike a reload, a failure does replace rows already on screen.
    case CachedFutureBase::State::error:
        m_states->setCurrentIndex(int(Shown::error));
        return;
    case CachedFutureBase::State::data:
        break;
    }
    const QList<Flow> list = flows.peek().value_or(QList<Flow>{});
    // The day is taken anew at each render with data, so the trigger summaries are worded for the
    // day of the latest one, not for the day the page was opened.
    m_model->setFlows(list, studioToday(*m_deps.clock));
    m_states->setCurrentIndex(int(list.isEmpty() ? Shown::empty : Shown::list));
}

void FlowsListPage::toggle(int row, bool enabled)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    // The id is read now because the row number may belong to another flow once the list has been
    // reloaded.
    fireAndForget(setEnabled(m_deps, m_model->flowAt(row).id(), enabled));
}

// A failure is not shown here: it goes to the application's handler of uncaught errors.
QCoro::Task<void> FlowsListPage::setEnabled(FlowScreensDeps deps, qint64 flowId, bool enabled)
{
    // The write may outlast the page and the shared state, so the coroutine works on its own copy
    // of the dependencies and checks the state before using it. If the write throws, the
    // invalidation is skipped and the rows stay as they were.
    QPointer<FlowScreensState> state = deps.state;
    QCoro::Task<void> write = deps.service->setEnabled(flowId, enabled);
    co_await std::move(write);
    if (state)
        state->flowsList().invalidate();
}

QMenu* FlowsListPage::buildRowMenu(int row, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("flowRowMenu"));
    // A row outside the list gives a menu without entries rather than a null pointer.
    if (row < 0 || row >= m_model->rowCount())
        return menu;
    const qint64 flowId = m_model->flowAt(row).id();
    const QColor ink = Theme::current().scheme().onSurface;
    QAction* run = menu->addAction(glyphIcon(Glyph::playArrowFilled, ink), QStringLiteral("Ejecutar ahora"));
    run->setObjectName(QStringLiteral("runNowAction"));
    // Greyed out while this flow is being run from this page. The state is fixed when the menu is
    // built, so runNow() checks again.
    run->setEnabled(!m_running.contains(flowId));
    connect(run, &QAction::triggered, this, [this, flowId] { runNow(flowId); });
    QAction* history = menu->addAction(glyphIcon(Glyph::history, ink), QStringLiteral("Historial"));
    history->setObjectName(QStringLiteral("historyAction"));
    connect(history, &QAction::triggered, this, [this, row] { openHistory(row); });
    return menu;
}

QMenu* FlowsListPage::openRowMenu(int row)
{
    QMenu* menu = buildRowMenu(row, this);
    // popup() returns at once, so the menu has to delete itself on closing; the returned pointer
    // is good only until then.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QRect button = FlowRowDelegate::menuRect(m_view->visualRect(m_model->index(row)));
    // Its top right under the button's bottom right, as a toolbar's menu opens: opened at the
    // click it spread over the switch beside the button, the wider the larger the interface.
    const QPoint corner = m_view->viewport()->mapToGlobal(button.bottomRight() + QPoint(1, 1));
    // Shifted left by the menu's width so that the right edges line up. With the button ending at
    // 338 the corner is at 339, and a menu 200 wide opens at 139.
    menu->popup(corner - QPoint(menu->sizeHint().width(), 0));
    return menu;
}

void FlowsListPage::openHistory(int row)
{
    if (row >= 0 && row < m_model->rowCount())
        m_deps.navigate(QStringLiteral("/settings/flows/%1/runs").arg(m_model->flowAt(row).id()));
}

void FlowsListPage::openEditor(int row)
{
    if (row >= 0 && row < m_model->rowCount())
        m_deps.navigate(QStringLiteral("/settings/flows/%1").arg(m_model->flowAt(row).id()));
}

void FlowsListPage::runNow(qint64 flowId)
{
    if (m_running.contains(flowId))
        return;
    // The name is looked up while the list is at hand and passed by value, as the model may be
    // reloaded during the run. It stays empty if the flow is no longer listed.
    QString name;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->flowAt(row).id() == flowId)
            name = m_model->flowAt(row).nombre();
    }
    // Marked before the coroutine starts, because a QCoro task runs at once up to its first
    // suspension and may even finish there. Marked afterwards, the id could stay in the set and
    // block later runs of the flow.
    m_running.insert(flowId);
    m_view->viewport()->update();
    fireAndForget(executeNow(this, m_deps, flowId, name));
}

// Counts whom the month's message has reached, asks about recipients if there are any, runs the
// flow and then clears the running mark. Arguments are taken by value because the page can be
// destroyed at each wait; whatever needs the page checks self first.
QCoro::Task<void> FlowsListPage::executeNow(QPointer<FlowsListPage> self, FlowScreensDeps deps, qint64 flowId,
                                            QString flowName)
{
    const QString failurePrefix = QStringLiteral("No se pudo ejecutar: ");
    const QString context = QStringLiteral("FlowsListPage.runNow of flow %1").arg(flowId);
    // The month's message may already have reached clients (a run of the month, a re-run): a
    // second copy goes only to whom the user says.
    const QDateTime day = manualRunDate(*deps.clock);
    ScreenWrite reading;
    reading.context = context;
    reading.errorTextFor = [failurePrefix](const std::exception_ptr& failure) -> QString {
        return failurePrefix + userErrorText(failure);
    };
    QCoro::Task<OutboxCounts> count = deps.service->monthReach(flowId, day.toUTC().date());
    QCoro::Task<std::optional<OutboxCounts>> counting =
        runScreenWriteFor(self.data(), std::move(reading), std::move(count));
    // An empty result means there is no count to decide on, and the flow is then not run at all.
    const std::optional<OutboxCounts> reached = co_await std::move(counting);
    bool go = reached.has_value();
    RunRecipients recipients = RunRecipients::everyone;
    // Messages still queued, being sent or with an unknown outcome count as well as those sent,
    // since each may end in a second copy. With 0 sent, 1 sending, 0 to send and 2 unknown the sum
    // is 3 and the question appears; with all four at 0 the run goes to everyone without asking.
    if (go && self && reached->sent + reached->sending + reached->toSend + reached->unknown > 0) {
        const QString period = runPeriodLabel(day);
        RunRecipientsWording wording;
        wording.title = QStringLiteral("Ejecutar ahora");
        wording.sender = QStringLiteral("En %1 este flujo").arg(period);
        wording.accept = QStringLiteral("Ejecutar");
        auto asking = askRerunRecipients(self.data(), *reached, period, std::move(wording));
        const std::optional<RunRecipients> chosen = co_await std::move(asking);
        // Closing the question without a choice cancels the run; it does not fall back to
        // everyone.
        go = chosen.has_value();
        if (chosen)
            recipients = *chosen;
    }
    std::optional<qint64> runId;
    if (go && self) {
        QCoro::Task<std::optional<qint64>> run =
            runFlowByHand(self.data(), deps, flowId, flowName, failurePrefix, context, recipients);
        runId = co_await std::move(run);
    }
    if (!self)
        co_return;
    // A failed count, a dismissed question and a finished run all arrive here, so the flow can be
    // started again after each. The signal is sent in all three cases and does not by itself mean
    // that a run took place.
    self->m_running.remove(flowId);
    self->m_view->viewport()->update();
    Q_EMIT self->runFinished(flowId);
    // Only a run that has an id has a page to open. The callback belongs to the coroutine's own
    // copy of the dependencies, so it stays valid even if navigating destroys this page.
    if (runId)
        deps.navigate(QStringLiteral("/settings/flows/%1/runs/%2").arg(flowId).arg(*runId));
}

} // namespace tallyra
