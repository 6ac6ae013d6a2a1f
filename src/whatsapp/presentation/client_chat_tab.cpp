/*
 * Shows one client's chat: the history on top and a composer for free text below. The composer
 * lets the user write only while the 24-hour service window is open, and checks the window again
 * at the moment of sending. After a successful send it invalidates the shared history cache, and
 * the tab listens to that cache and loads its messages again. Both run their slow work as
 * coroutines that may outlast the widget, so after each wait they check that it still exists
 * before touching it.
 */
#include "whatsapp/presentation/client_chat_tab.h"

#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"
#include "whatsapp/presentation/whatsapp_error_text.h"
#include "design_system/components/empty_state.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/snack_bar.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "platform/clock.h"
#include "shared/application/cached_future.h"
#include "shared/logging/fire_and_forget.h"
#include "whatsapp/application/chat_service.h"
#include "whatsapp/domain/whatsapp_credentials.h"
#include "whatsapp/presentation/chat_history_view.h"
#include "whatsapp/presentation/chat_snack_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// Within this distance of the end the list follows new messages; further up it stays put.
constexpr int kFollowDistance = 80;

// The stored time is turned into local time; only hours and minutes are shown, without the date.
QString syncText(const std::optional<QDateTime>& lastSync)
{
    if (!lastSync)
        return QStringLiteral("Sin sincronizar aún");
    return QStringLiteral("Últ. sync: ") + lastSync->toLocalTime().toString(QStringLiteral("HH:mm"));
}

QLabel* centredText(const QString& objectName, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Enter on either part of the keyboard submits and is not passed on, so no line break gets into
// the text. With Shift held the key goes to the base class, which inserts the break.
void ComposerField::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
        Q_EMIT submitted();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Starts out drawn as closed and then asks for the real state, so nothing can be sent before the
// window has been read.
ChatComposer::ChatComposer(Client client, ChatTabDeps deps, QWidget* parent)
    : QWidget(parent)
    , m_client(std::move(client))
    , m_deps(std::move(deps))
{
    // A caller may leave out the clock; giving one makes the window depend on a chosen time.
    if (!m_deps.clock)
        m_deps.clock = std::make_shared<SystemClock>();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 8);
    layout->setSpacing(6);
    m_windowLine = new QLabel(this);
    m_windowLine->setObjectName(QStringLiteral("chatWindowLine"));
    m_windowLine->setWordWrap(true);
    setTextRole(m_windowLine, TextRole::labelSmall);
    layout->addWidget(m_windowLine);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    m_input = new ComposerField(this);
    m_input->setObjectName(QStringLiteral("chatInput"));
    // Without this, Tab would insert a tab character and the keyboard could not leave the field.
    m_input->setTabChangesFocus(true);
    m_input->setFixedHeight(64);
    m_input->setStyleSheet(QStringLiteral("QPlainTextEdit#chatInput { border-radius: 18px; padding: 4px 10px; }"));
    // The Enter key and the send button are two ways into send(), and each checks the window
    // itself, because send() does not.
    connect(m_input, &ComposerField::submitted, this, [this] {
        if (m_windowOpen)
            send();
    });
    row->addWidget(m_input, 1);
    m_send = new QToolButton(this);
    m_send->setObjectName(QStringLiteral("chatSend"));
    m_send->setToolTip(QStringLiteral("Enviar"));
    m_send->setAccessibleName(QStringLiteral("Enviar"));
    m_send->setIconSize(QSize(20, 20));
    m_send->setFixedSize(40, 40);
    connect(m_send, &QToolButton::clicked, this, [this] {
        if (m_windowOpen)
            send();
    });
    row->addWidget(m_send, 0, Qt::AlignVCenter);
    m_spinner = new Spinner(20, 2.5, this);
    m_spinner->setObjectName(QStringLiteral("chatSending"));
    m_spinner->hide();
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    layout->addLayout(row);

    showWindow(std::nullopt);
    // The colours are written into the icon and the style sheet, so a theme change has to build
    // them again.
    connect(ThemeSignals::instance(), &ThemeSignals::changed, this, &ChatComposer::updateControls);
    refreshWindow();
    // A send takes the credentials as they are at that moment; start their first load now so that
    // a linked studio is not told it is not configured.
    if (m_deps.credentials->state() == CachedFutureBase::State::empty)
        fireAndForget(warmCredentials(m_deps.credentials));
}

// Uses only its argument and no member, so it does not matter whether the composer is still there
// when the load ends. The result is not used here: runSend() later looks for it in the cache with
// peek().
QCoro::Task<void> ChatComposer::warmCredentials(CachedFuture<WhatsAppCredentials>* credentials)
{
    auto loading = credentials->get();
    // A failed load makes a send say WhatsApp is not configured; the connection screen shows the cause.
    auto running = runScreenRead(QStringLiteral("ChatComposer.credentials"), std::move(loading), LogLevel::fine);
    co_await std::move(running);
}

void ChatComposer::refreshWindow()
{
    fireAndForget(readWindow());
}

// The service is held by a local shared pointer, so it stays alive during the wait even if the
// composer goes away.
QCoro::Task<void> ChatComposer::readWindow()
{
    QPointer<ChatComposer> self = this;
    std::shared_ptr<ChatService> service = m_deps.service;
    const qint64 clientId = m_client.id();
    auto read = service->lastInboundAt(clientId);
    // A failed read keeps the closed state: nothing can be sent without knowing the window.
    auto running = runScreenRead(QStringLiteral("ChatComposer.readWindow"), std::move(read));
    const ScreenRead<std::optional<QDateTime>> lastInbound = co_await std::move(running);
    // The widget may have been destroyed during the wait; from here on members are used, so this
    // check has to come first.
    if (!self)
        co_return;
    // The value is an optional inside an optional. value_or flattens it, so a failed read and a
    // read that found no inbound time both arrive as nullopt.
    showWindow(service_window::remainingMs(lastInbound.value.value_or(std::nullopt), m_deps.clock->nowUtc()));
    // Sent after a failed read too, once the line and the controls are up to date.
    Q_EMIT windowRead();
}

// The one place that sets m_windowOpen: a number of milliseconds means open, nullopt means closed.
// The line's text, alignment and tone change together with it, and the controls follow.
void ChatComposer::showWindow(std::optional<qint64> remainingMs)
{
    m_windowOpen = remainingMs.has_value();
    if (m_windowOpen) {
        m_windowLine->setText(QStringLiteral("Ventana abierta: ") + service_window::remainingText(*remainingMs)
                              + QStringLiteral(" restantes"));
        m_windowLine->setAlignment(Qt::AlignLeft);
        setTextTone(m_windowLine, TextTone::primary);
    } else {
        m_windowLine->setText(
            QStringLiteral("Pasaron más de 24h desde el último mensaje del cliente. Solo podés enviar templates."));
        m_windowLine->setAlignment(Qt::AlignCenter);
        setTextTone(m_windowLine, TextTone::error);
    }
    updateControls();
}

// Derives the state of the controls from m_windowOpen and m_sending, so it has to run after a
// change to either. The spinner takes the button's place during a send, and the input is locked
// for that time.
void ChatComposer::updateControls()
{
    const ColorScheme& scheme = Theme::current().scheme();
    m_input->setPlaceholderText(m_windowOpen ? QStringLiteral("Escribí tu mensaje...")
                                             : QStringLiteral("Ventana de servicio cerrada"));
    m_input->setEnabled(m_windowOpen && !m_sending);
    m_send->setVisible(!m_sending);
    m_spinner->setVisible(m_sending);
    // Closed: a plain outline-coloured icon that does nothing.
    m_send->setEnabled(m_windowOpen && !m_sending);
    m_send->setAutoRaise(!m_windowOpen);
    if (m_windowOpen) {
        m_send->setIcon(glyphIcon(Glyph::send, scheme.onPrimary));
        m_send->setStyleSheet(
            QStringLiteral("QToolButton#chatSend { background: %1; border: none; border-radius: 20px; }")
                .arg(cssColor(scheme.primary)));
    } else {
        m_send->setIcon(glyphIcon(Glyph::send, scheme.outline));
        m_send->setStyleSheet(QStringLiteral("QToolButton#chatSend { background: transparent; border: none; }"));
    }
}

// Surrounding whitespace is cut first, so a text of blanks or line breaks counts as empty and
// sends nothing, while breaks inside the text are kept.
void ChatComposer::send()
{
    const QString text = m_input->toPlainText().trimmed();
    if (text.isEmpty() || m_sending)
        return;
    fireAndForget(runSend(text));
}

// Goes through the window, the credentials and then the send, and a refusal at any step ends it
// with a message. The text comes by value, since the coroutine goes on after send() has returned.
// The input is cleared only on success, so after a refusal the text is still there to send again.
QCoro::Task<void> ChatComposer::runSend(QString text)
{
    QPointer<ChatComposer> self = this;
    std::shared_ptr<ChatService> service = m_deps.service;
    CachedFuture<WhatsAppCredentials>* credentialsCache = m_deps.credentials;
    const std::function<CachedFuture<QList<ChatMessage>>&(qint64)> history = m_deps.history;
    const Client client = m_client;

    // The window is read anew because the state on screen dates from an earlier read and may have
    // run out while the user was typing.
    auto read = service->lastInboundAt(client.id());
    auto reading = runScreenRead(QStringLiteral("ChatComposer.send"), std::move(read));
    const ScreenRead<std::optional<QDateTime>> lastInbound = co_await std::move(reading);
    if (!self)
        co_return;
    // A failed read counts as closed here too, since it leaves no inbound time to judge by.
    if (!service_window::isOpen(lastInbound.value.value_or(std::nullopt), m_deps.clock->nowUtc())) {
        showWindow(std::nullopt);
        showChatSnackBar(this, QStringLiteral("La ventana de 24h se cerró. Usá un template para contactar al cliente."),
                         SnackBarKind::plain);
        co_return;
    }
    // Takes what the cache holds now without waiting for a load. Credentials not loaded yet and
    // credentials that are not ready get the same message.
    const std::optional<WhatsAppCredentials> credentials = credentialsCache->peek();
    if (!credentials || !credentials->isReady()) {
        showChatSnackBar(this, QStringLiteral("WhatsApp no está configurado. Revisá los ajustes de conexión."),
                         SnackBarKind::plain);
        co_return;
    }

    // Set only after both checks have passed, so their early returns have no sending state to
    // undo.
    m_sending = true;
    updateControls();
    // The fields are filled by position, so their order must follow the declaration of
    // TextMessage. Missing values go in as empty strings, as does the number of a client without a
    // phone.
    ChatService::TextMessage message{credentials->accessToken.value_or(QString()),
                                     client.id(),
                                     client.whatsappConsentState(),
                                     credentials->phoneNumberId.value_or(QString()),
                                     text,
                                     client.phone() ? client.phone()->digits() : QString()};
    auto sending = service->sendText(std::move(message));
    // Each refusal is told its own way below.
    auto running = runScreenRead(QStringLiteral("ChatComposer.send"), std::move(sending));
    const ScreenRead<std::monostate> outcome = co_await std::move(running);
    if (!self)
        co_return;
    // Reset before the outcome is looked at, so that success and failure both give the controls
    // back.
    m_sending = false;
    updateControls();
    // runScreenRead hands over a failure as a value instead of throwing it; it is thrown again
    // below only to sort it by type.
    const std::exception_ptr failure = outcome.failure;
    if (!failure) {
        m_input->clear();
        // Marks the cached history as out of date, so that the message just sent can show up in
        // the tab.
        history(client.id()).invalidate();
        Q_EMIT sent();
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const RevokedConsentException&) {
        showChatSnackBar(this, QStringLiteral("El cliente se dio de baja. No se puede enviar mensajes."),
                         SnackBarKind::error);
    } catch (const OutsideServiceWindowException&) {
        // The service can still find the window closed after the check above has passed; the
        // composer then switches to its closed state as well.
        showWindow(std::nullopt);
        showChatSnackBar(this, QStringLiteral("La ventana se cerró mientras escribías. Usá un template."),
                         SnackBarKind::plain);
    } catch (...) {
        // Any other failure, shown with the text made from the exception itself.
        showChatSnackBar(this, QStringLiteral("No se pudo enviar el mensaje: ") + whatsAppErrorText(failure),
                         SnackBarKind::error);
    }
}

// Builds the history pages and the composer, connects to the history cache and only then starts
// the first load, so a change during that load is not missed.
ClientChatTab::ClientChatTab(Client client, ChatTabDeps deps, QWidget* parent)
    : QWidget(parent)
    , m_client(std::move(client))
    , m_deps(std::move(deps))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* syncRow = new QHBoxLayout;
    syncRow->setContentsMargins(8, 4, 12, 4);
    syncRow->setSpacing(4);
    syncRow->addStretch(1);
    const QColor outline = Theme::current().scheme().outline;
    auto* syncIcon = new GlyphLabel(Glyph::sync, 14, outline, this);
    syncRow->addWidget(syncIcon);
    auto* syncLine = new QLabel(syncText(m_deps.lastSyncTime), this);
    syncLine->setObjectName(QStringLiteral("chatSyncLine"));
    setTextRole(syncLine, TextRole::labelSmall);
    syncLine->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(outline)));
    syncRow->addWidget(syncLine);
    layout->addLayout(syncRow);

    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("chatHistoryStack"));
    // The order of the pages matters, as loadHistory() and showMessages() pick some by number: 0
    // is the spinner, 1 the error and 2 the empty state. The list comes last and is picked by its
    // pointer.
    m_stack->addWidget(centredSpinner(QStringLiteral("chatHistoryLoading"), m_stack));
    m_stack->addWidget(
        centredText(QStringLiteral("chatHistoryError"), QStringLiteral("Error cargando el historial."), m_stack));
    auto* empty = new EmptyState(
        EmptyStateOptions{.title =
                              QStringLiteral("El historial de WhatsApp empieza a registrarse desde la actualización"),
                          .icon = glyphIcon(Glyph::chat, Theme::current().scheme().onSurfaceVariant)},
        m_stack);
    empty->setObjectName(QStringLiteral("chatHistoryEmpty"));
    m_stack->addWidget(empty);
    m_list = new QListView(m_stack);
    m_list->setObjectName(QStringLiteral("chatHistoryList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The width of a bubble depends on that of the row, so rows have to be laid out again when the
    // list is resized.
    m_list->setResizeMode(QListView::Adjust);
    // Row heights vary with the length of the text; treating them as uniform would give the rows
    // the height of one.
    m_list->setUniformItemSizes(false);
    m_list->setWordWrap(true);
    // The page surface sets both bubble colours off in either brightness.
    auto paintListBackground = [list = m_list] {
        list->setStyleSheet(QStringLiteral("QListView#chatHistoryList { background: %1; }")
                                .arg(cssColor(Theme::current().scheme().surface)));
    };
    // Called once by hand, because the signal comes only with a later theme change. The list is
    // the context of the connection, which therefore ends with it.
    paintListBackground();
    connect(ThemeSignals::instance(), &ThemeSignals::changed, m_list, paintListBackground);
    m_model = new ChatHistoryModel(m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ChatBubbleDelegate(m_list));
    m_stack->addWidget(m_list);
    layout->addWidget(m_stack, 1);

    m_composer = new ChatComposer(m_client, m_deps, this);
    m_composer->setObjectName(QStringLiteral("chatComposer"));
    layout->addWidget(m_composer);

    // A reload of the history (after a send) shows up here.
    connect(&m_deps.history(m_client.id()), &CachedFutureBase::changed, this,
            [this] { fireAndForget(loadHistory()); });
    fireAndForget(loadHistory());
}

// Runs once at the start and again on each change of the cache, so several runs can be waiting at
// the same time. Only the latest may put its result on screen.
QCoro::Task<void> ClientChatTab::loadHistory()
{
    QPointer<ClientChatTab> self = this;
    // Counted up before the cache is looked at, so a run served from held messages also outdates
    // the ones still waiting. If run 1 waits and run 2 starts, the counter is 2 when run 1 wakes,
    // and it leaves without drawing.
    const quint64 generation = ++m_generation;
    CachedFuture<QList<ChatMessage>>& history = m_deps.history(m_client.id());
    // Held messages are shown without a detour over the spinner page. The list thus stays the
    // current page, which showMessages() needs in order to keep the reader's position.
    if (const std::optional<QList<ChatMessage>> held = history.peek()) {
        showMessages(*held);
        co_return;
    }
    m_stack->setCurrentIndex(0);
    auto read = history.get();
    auto reading = runScreenRead(QStringLiteral("ClientChatTab.loadHistory"), std::move(read), LogLevel::fine);
    const ScreenRead<QList<ChatMessage>> messages = co_await std::move(reading);
    if (!self || generation != m_generation)
        co_return;
    if (!messages.value) {
        m_stack->setCurrentIndex(1);
        // Signalled for the error page too, so a listener learns of the end of a load whatever its
        // outcome.
        Q_EMIT historyShown();
        co_return;
    }
    showMessages(*messages.value);
}

// Puts the messages on screen and picks the page for them. The scroll position has to be read
// before the model is reset, because the reset changes it.
void ClientChatTab::showMessages(const QList<ChatMessage>& messages)
{
    if (messages.isEmpty()) {
        // The old rows are dropped as well, so the hidden list does not hold on to an earlier
        // history.
        m_model->setMessages({});
        m_stack->setCurrentIndex(2);
        Q_EMIT historyShown();
        return;
    }
    // Follow new messages only when the list was already shown and read to (near) its end.
    const bool listShown = m_stack->currentWidget() == m_list && m_list->isVisible();
    QScrollBar* bar = m_list->verticalScrollBar();
    const int offset = bar->value();
    // With a maximum of 1000, an offset of 930 counts as the end and the list follows; at 900 the
    // reader is left in place. The maximum is still that of the old rows.
    const bool atEnd = offset >= bar->maximum() - kFollowDistance;
    m_model->setMessages(messages);
    m_stack->setCurrentWidget(m_list);
    if (listShown) {
        // After the new rows are laid out: to the end, or back where the reader was (a reset of
        // the model would otherwise put the list at its top).
        QPointer<QListView> list = m_list;
        // A delay of 0 runs this on the next pass of the event loop. The timer is bound to the
        // tab, and the guarded pointer covers a list that is already gone.
        QTimer::singleShot(0, this, [list, atEnd, offset] {
            if (!list)
                return;
            if (atEnd)
                list->scrollToBottom();
            else
                list->verticalScrollBar()->setValue(offset);
        });
    }
    // Comes before the delayed scrolling above, so a listener cannot count on the final scroll
    // position yet.
    Q_EMIT historyShown();
}

} // namespace tallyra
