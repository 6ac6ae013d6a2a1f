/*
 * Shows whether a WhatsApp Business account is linked and runs the operations that change it. The
 * public starters launch detached coroutines, which usually announce a service call with
 * beginOperation and settle its result with endOperation; both redraw through render. The drawing
 * follows m_loading, m_busy, m_error and m_info, so code that changes one of them has to render
 * again. The coroutines hold the screen through a QPointer and test it after a wait before
 * touching it, and they copy the service and the callbacks they need beforehand.
 */
#include "whatsapp/presentation/whatsapp_connection_screen.h"

#include "design_system/components/glyphs.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/snack_bar.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "platform/url_opener.h"
#include "settings/presentation/page_feedback.h"
#include "whatsapp/application/whatsapp_connection_service.h"
#include "whatsapp/domain/endpoint_safety.h"
#include "whatsapp/presentation/phone_info_block.h"
#include "whatsapp/presentation/sign_up_page.h"
#include "whatsapp/presentation/whatsapp_banners.h"
#include "whatsapp/presentation/whatsapp_phone_info_notifier.h"

#include <QCoro/QCoroSignal>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace tallyra {


namespace {

// Shared by the cards, the error banner and the busy bar, so that they line up in one column.
constexpr int kCardMaxWidth = 640;

// The link as the screen keeps it: the token it may have carried stays out of the screen.
std::optional<WhatsAppConnectionInfo> withoutToken(std::optional<WhatsAppConnectionInfo> info)
{
    if (info)
        info->accessToken.reset();
    return info;
}

// The card comes back without a parent; the layout it is added to in render gives it one.
QFrame* cardFrame(const QString& name)
{
    auto* card = new QFrame;
    card->setObjectName(name);
    setCard(card);
    card->setMaximumWidth(kCardMaxWidth);
    return card;
}

// A link the server no longer has is removed here too, with the readers' copies.
QCoro::Task<void> dropStaleLink(std::shared_ptr<WhatsAppConnectionService> service,
                                std::function<QCoro::Task<WhatsAppCredentials>()> loadCredentials,
                                std::function<void()> invalidateCredentials, std::function<void()> invalidateTemplates)
{
    // The arguments are held by value in the coroutine frame, so this work can run to its end even
    // if the screen is destroyed meanwhile.
    auto load = loadCredentials();
    const WhatsAppCredentials credentials = co_await std::move(load);
    // Credentials that are not enabled mean there is no local link to remove, so nothing is
    // cleared and no reader has to load again.
    if (!credentials.enabled)
        co_return;
    // The local link is cleared before the shared copies are dropped. In the other order a reader
    // could load the old link again between the two steps. If the clearing throws, the copies stay
    // as they are.
    auto clear = service->clearLocalConnection();
    co_await std::move(clear);
    invalidateCredentials();
    if (invalidateTemplates)
        invalidateTemplates();
}

QLabel* iconLabel(const QPixmap& pixmap)
{
    auto* label = new QLabel;
    label->setPixmap(pixmap);
    // The label is sized in logical pixels: a pixmap 48 pixels wide with a device pixel ratio of 2
    // gives a label 24 wide.
    label->setFixedSize(pixmap.size() / pixmap.devicePixelRatio());
    return label;
}

} // namespace

WhatsAppConnectionScreen::WhatsAppConnectionScreen(WhatsAppConnectionScreenDeps deps, QWidget* parent)
    : QWidget(parent), m_deps(std::move(deps)), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("whatsAppConnectionScreen"));
    m_layout->setContentsMargins(0, 8, 0, 0);
    m_layout->setSpacing(0);
    // m_loading starts as true, so this first drawing is the spinner, which stays until the first
    // read has ended.
    render();
    connect(ThemeSignals::instance(), &ThemeSignals::changed, this, [this] { render(); });
}

WhatsAppConnectionScreen::~WhatsAppConnectionScreen() = default;

// Tests the state in the same order as render: loading hides everything else, then busy, and only
// then does the link count. A link that is present but not active is reported as notConnected.
// Keep the two methods in agreement.
WhatsAppConnectionScreen::Shown WhatsAppConnectionScreen::shown() const
{
    if (m_loading)
        return Shown::loading;
    if (m_busy)
        return Shown::busy;
    return m_info && m_info->isActive() ? Shown::connected : Shown::notConnected;
}

void WhatsAppConnectionScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it becomes visible again, for instance on a change of
    // tab; the flag limits the automatic read to the first one.
    if (!m_started) {
        m_started = true;
        reload();
    }
}

void WhatsAppConnectionScreen::reload()
{
    // Set here as well, so that a reload asked for before the first show is not followed by a
    // second read when the screen appears.
    m_started = true;
    settingsui::runDetached(loadStatus(QPointer<WhatsAppConnectionScreen>(this)));
}

void WhatsAppConnectionScreen::startConnection()
{
    settingsui::runDetached(connectFlow(QPointer<WhatsAppConnectionScreen>(this)));
}

void WhatsAppConnectionScreen::disconnectAccount()
{
    settingsui::runDetached(disconnectFlow(QPointer<WhatsAppConnectionScreen>(this)));
}

// Static, with a QPointer in place of this, because the coroutine may resume after the widget is
// gone. It reads the link on the server, removes the local one when the server has none, and only
// then replaces m_info. On a failure m_info keeps its earlier value and the banner tells the
// error.
QCoro::Task<void> WhatsAppConnectionScreen::loadStatus(QPointer<WhatsAppConnectionScreen> self)
{
    if (!self)
        co_return;
    self->beginOperation(true);
    // Copies: the screen may go while a read is in flight.
    const std::shared_ptr<WhatsAppConnectionService> service = self->m_deps.connection;
    const auto loadCredentials = self->m_deps.loadCredentials;
    const auto invalidateCredentials = self->m_deps.invalidateCredentials;
    const auto invalidateTemplates = self->m_deps.invalidateTemplates;

    // Each failure is logged under its operation and told in the screen's banner.
    auto status = runScreenRead(QStringLiteral("WhatsAppConnectionScreen.loadStatus"), service->readStatus());
    const ScreenRead<WhatsAppConnectionRead> read = co_await std::move(status);
    std::exception_ptr failure = read.failure;
    if (!self)
        co_return;
    // Only a definite "no connection" removes the local link; a failed or unreadable read never does.
    if (!failure && read.value->kind == WhatsAppConnectionRead::Kind::notFound) {
        // Runs on the copies taken above, so once begun it finishes without the screen. A failure
        // here takes the place of the read's empty failure and reaches the banner in the same way.
        auto dropping = dropStaleLink(service, loadCredentials, invalidateCredentials, invalidateTemplates);
        auto drop = runScreenRead(QStringLiteral("WhatsAppConnectionScreen.loadStatus"), std::move(dropping));
        const ScreenRead<std::monostate> dropped = co_await std::move(drop);
        failure = dropped.failure;
    }
    if (!self)
        co_return;
    if (!failure)
        self->m_info = withoutToken(read.value->info);
    // With an empty prefix the banner shows the text of the failure alone.
    self->endOperation(QStringLiteral("loadStatus"), failure, QString());
}

// Linking takes three stages: get the sign-up address, wait for the sign-up page to close, then
// either save the new link or read the status again. Returns at once while another operation is
// busy.
QCoro::Task<void> WhatsAppConnectionScreen::connectFlow(QPointer<WhatsAppConnectionScreen> self)
{
    if (!self || self->m_busy)
        co_return;
    self->beginOperation(false);
    const std::shared_ptr<WhatsAppConnectionService> service = self->m_deps.connection;
    auto start = runScreenRead(QStringLiteral("WhatsAppConnectionScreen.startConnection"), service->getOAuthUrl());
    const ScreenRead<QString> url = co_await std::move(start);
    if (!self)
        co_return;
    if (url.failure) {
        // The banner says what the user can check.
        self->m_error = QStringLiteral("No se pudo iniciar la conexión. Verificá tu conexión a internet.");
        // The failure passed is null on purpose: endOperation would otherwise replace the message
        // set just above with the text of the exception.
        self->endOperation(QStringLiteral("startConnection"), nullptr, QString());
        co_return;
    }
    // The operation is closed by hand, without endOperation, because settled must not be emitted
    // yet: the flow goes on after the page. Clearing m_busy puts the card back in place of the
    // progress bar while the sign-up is open.
    self->m_busy = false;
    self->render();

    // The window is the page's parent and may delete it during the wait, hence the QPointer. A
    // page that has gone counts as one without a result.
    QPointer<SignUpPage> page = new SignUpPage(self->m_deps.signUpSession(), self->window());
    // The wait for finished is set up before begin, so that a sign-up that ends at once is still
    // noticed.
    auto closed = qCoro(page.data(), &QDialog::finished);
    page->begin(QUrl(*url.value));
    co_await std::move(closed);
    const std::optional<OAuthWebViewResult> result = page ? page->result() : std::nullopt;
    if (page)
        page->deleteLater();
    if (!self)
        co_return;

    if (result && result->kind == OAuthWebViewResult::Kind::success) {
        auto finalize = finalizeConnection(self);
        co_await std::move(finalize);
        co_return;
    }
    // Closing the page or getting an error does not prove that nothing was linked, so the server
    // is asked again.
    auto reload = loadStatus(self);
    co_await std::move(reload);
    // The sign-up error is shown only if the status read found no active link. It has to come
    // after loadStatus, which clears the banner when it begins, and it needs its own render
    // because endOperation has already drawn the screen.
    if (self && result && result->kind == OAuthWebViewResult::Kind::error
        && !(self->m_info && self->m_info->isActive())) {
        self->m_error = QStringLiteral("Error en la conexión: ") + result->errorCode;
        self->render();
    }
}

// Fetches the link just created and stores it locally. The pointer must be valid on entry, since
// it is used before the first test; connectFlow checks it immediately before the call.
QCoro::Task<void> WhatsAppConnectionScreen::finalizeConnection(QPointer<WhatsAppConnectionScreen> self)
{
    self->beginOperation(false);
    const std::shared_ptr<WhatsAppConnectionService> service = self->m_deps.connection;
    const auto invalidateCredentials = self->m_deps.invalidateCredentials;
    auto save = runScreenRead(QStringLiteral("WhatsAppConnectionScreen.finalizeConnection"),
                              service->fetchAndSaveLocally());
    ScreenRead<WhatsAppConnectionInfo> saved = co_await std::move(save);
    // Done before the test of the screen: the link has been saved even if the screen is gone, and
    // the other readers must not keep the old credentials.
    if (!saved.failure)
        invalidateCredentials();
    if (!self)
        co_return;
    if (!saved.failure)
        self->m_info = withoutToken(std::move(saved.value));
    self->endOperation(QStringLiteral("finalizeConnection"), saved.failure,
                       QStringLiteral("Error al guardar la conexión: "));
}

// Asks for confirmation first and marks the screen busy only after a yes, so cancelling changes
// nothing and emits no settled.
QCoro::Task<void> WhatsAppConnectionScreen::disconnectFlow(QPointer<WhatsAppConnectionScreen> self)
{
    if (!self || self->m_busy)
        co_return;
    auto* dialog = new settingsui::MessageDialog(
        self->window(), QStringLiteral("Desconectar WhatsApp"),
        QStringLiteral("¿Querés desconectar esta cuenta de WhatsApp Business? Los mensajes automáticos dejarán de "
                       "enviarse."),
        {QStringLiteral("Cancelar"), QStringLiteral("Desconectar")});
    dialog->setObjectName(QStringLiteral("whatsAppDisconnectDialog"));
    const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
    for (QPushButton* button : buttons) {
        // The button is found by its label, so this text has to match the one in the dialog's list
        // above, or the button loses its name and its colours.
        if (button->text() == QLatin1String("Desconectar")) {
            button->setObjectName(QStringLiteral("whatsAppDisconnectConfirm"));
            const QColor error = Theme::current().scheme().error;
            const QColor onError = Theme::current().scheme().onError;
            button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border-color: %1; }")
                                      .arg(cssColor(error), cssColor(onError)));
        }
    }
    auto answer = settingsui::showAndWait(dialog);
    const int chosen = co_await std::move(answer);
    // 2 stands for "Desconectar", the second button counting from one. Any other answer leaves the
    // account linked.
    if (!self || chosen != 2)
        co_return;

    self->beginOperation(false);
    const std::shared_ptr<WhatsAppConnectionService> service = self->m_deps.connection;
    const auto invalidateCredentials = self->m_deps.invalidateCredentials;
    auto unlink = runScreenRead(QStringLiteral("WhatsAppConnectionScreen.disconnect"), service->disconnect());
    const ScreenRead<std::monostate> unlinked = co_await std::move(unlink);
    const std::exception_ptr failure = unlinked.failure;
    // As after a sign-up, the shared credentials are dropped whether or not the screen still
    // exists. m_info is reset only on success, so a failed unlinking brings the connected card
    // back under the error banner.
    if (!failure)
        invalidateCredentials();
    if (!self)
        co_return;
    if (!failure)
        self->m_info.reset();
    self->endOperation(QStringLiteral("disconnect"), failure, QStringLiteral("Error al desconectar: "));
}

void WhatsAppConnectionScreen::beginOperation(bool loading)
{
    (loading ? m_loading : m_busy) = true;
    m_error.reset();
    render();
}

void WhatsAppConnectionScreen::endOperation(const QString& operation, std::exception_ptr failure,
                                            const QString& errorPrefix)
{
    // The cause was logged under `operation` where it was caught.
    if (failure)
        m_error = errorPrefix + settingsui::errorText(failure);
    m_loading = false;
    m_busy = false;
    render();
    Q_EMIT settled();
}

// Rebuilds the whole content from the state, so no widget made here may be kept by pointer across
// a call. A theme change comes through here too, which is how icons and colours drawn at build
// time are renewed.
void WhatsAppConnectionScreen::render()
{
    clearLayout(m_layout);
    if (m_loading) {
        auto* spinner = new Spinner(32, 3.0);
        spinner->setObjectName(QStringLiteral("whatsAppLoading"));
        m_layout->addStretch();
        m_layout->addWidget(spinner, 0, Qt::AlignCenter);
        m_layout->addStretch();
        // The spinner stands alone: neither the banner nor a card is drawn while the status is
        // being read.
        return;
    }
    if (m_error) {
        auto* banner = new WhatsAppBanner(WhatsAppBanner::Tone::error, *m_error);
        banner->setMaximumWidth(kCardMaxWidth);
        m_layout->addWidget(banner);
        m_layout->addSpacing(12);
    }
    if (m_busy) {
        auto* progress = new QProgressBar;
        progress->setObjectName(QStringLiteral("whatsAppBusy"));
        // An empty range from 0 to 0 makes Qt show a moving bar without a percentage, as the
        // length of the operation is unknown.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedHeight(4);
        progress->setMaximumWidth(kCardMaxWidth);
        m_layout->addWidget(progress);
    } else if (!m_info || !m_info->isActive()) {
        m_layout->addWidget(buildNotConnectedCard());
    } else {
        m_layout->addWidget(buildConnectedCard());
    }
    m_layout->addStretch();
}

QWidget* WhatsAppConnectionScreen::buildNotConnectedCard()
{
    const Theme& theme = Theme::current();
    QFrame* card = cardFrame(QStringLiteral("whatsAppNotConnectedCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(iconLabel(glyphPixmap(Glyph::chat, 24, theme.scheme().primary, devicePixelRatioF())));
    auto* title = new QLabel(QStringLiteral("WhatsApp Business"));
    setTextRole(title, TextRole::titleMedium);
    header->addWidget(title, 1);
    layout->addLayout(header);
    auto* text = new QLabel(QStringLiteral("Conectá tu cuenta de WhatsApp Business para enviar recordatorios y "
                                           "notificaciones a tus clientes directamente desde la app."));
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* connectButton = new QPushButton(QStringLiteral("Conectar WhatsApp Business"));
    connectButton->setObjectName(QStringLiteral("whatsAppConnectButton"));
    setButtonVariant(connectButton, ButtonVariant::filled);
    connectButton->setIcon(glyphIcon(Glyph::link, theme.scheme().onPrimary));
    connect(connectButton, &QPushButton::clicked, this, [this] { startConnection(); });
    layout->addWidget(connectButton, 0, Qt::AlignLeft);
    return card;
}

// Reads m_info without a test; render calls it only when there is an active link.
QWidget* WhatsAppConnectionScreen::buildConnectedCard()
{
    const Theme& theme = Theme::current();
    const BrivantTokens tokens = theme.tokens();
    QFrame* card = cardFrame(QStringLiteral("whatsAppConnectedCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(iconLabel(glyphPixmap(Glyph::checkCircleFilled, 22, tokens.success, devicePixelRatioF())));
    auto* title = new QLabel(QStringLiteral("WhatsApp conectado"));
    title->setObjectName(QStringLiteral("whatsAppConnectedTitle"));
    setTextRole(title, TextRole::titleMedium);
    setTextTone(title, TextTone::success);
    header->addWidget(title, 1);
    layout->addLayout(header);
    layout->addWidget(makeDivider(Qt::Horizontal));

    const auto valueLabel = [](const QString& text, const QString& name) {
        auto* label = new QLabel(text);
        label->setObjectName(name);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setWordWrap(true);
        return label;
    };
    // A missing name and an empty one both appear as "-", so the row never looks blank.
    const QString name = m_info->displayName && !m_info->displayName->isEmpty() ? *m_info->displayName
                                                                                : QStringLiteral("-");
    layout->addWidget(whatsAppInfoRow(QStringLiteral("Nombre"), valueLabel(name, QStringLiteral("whatsAppName"))));
    layout->addWidget(
        whatsAppInfoRow(QStringLiteral("WABA ID"), valueLabel(m_info->wabaId, QStringLiteral("whatsAppWabaId"))));
    layout->addWidget(whatsAppInfoRow(QStringLiteral("Número ID"),
                                      valueLabel(m_info->phoneNumberId, QStringLiteral("whatsAppPhoneNumberId"))));
    // The block is left out when no factory was given. The factory is called for each card built,
    // so a redraw after a theme change asks for another notifier.
    if (m_deps.phoneInfo)
        layout->addWidget(new PhoneInfoBlock(m_deps.phoneInfo()));
    layout->addWidget(makeDivider(Qt::Horizontal));

    auto* billing = new QPushButton(QStringLiteral("Configurar pago en Meta"));
    billing->setObjectName(QStringLiteral("whatsAppBillingButton"));
    billing->setIcon(glyphIcon(Glyph::creditCard, theme.scheme().primary));
    connect(billing, &QPushButton::clicked, this, [this] { openBilling(); });
    auto* disconnectButton = new QPushButton(QStringLiteral("Desconectar"));
    disconnectButton->setObjectName(QStringLiteral("whatsAppDisconnectButton"));
    disconnectButton->setIcon(glyphIcon(Glyph::linkOff, theme.scheme().error));
    QColor border = theme.scheme().error;
    border.setAlphaF(0.5);
    disconnectButton->setStyleSheet(QStringLiteral("QPushButton { color: %1; border-color: %2; }")
                                        .arg(cssColor(theme.scheme().error), cssColor(border)));
    connect(disconnectButton, &QPushButton::clicked, this, [this] { disconnectAccount(); });
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addWidget(billing);
    actions->addWidget(disconnectButton);
    actions->addStretch();
    layout->addLayout(actions);
    return card;
}

void WhatsAppConnectionScreen::openBilling()
{
    if (!m_info)
        return;
    bool opened = false;
    try {
        QUrl url = urlWithSegments(m_deps.businessBase, {QStringLiteral("billing_hub"), QStringLiteral("payment_methods")});
        QUrlQuery query;
        // The id is encoded before it enters the query, so a character such as "&" stays part of
        // the value: "a&b" is sent as "a%26b" and does not start a second parameter.
        query.addQueryItem(QStringLiteral("asset_id"), QString::fromLatin1(QUrl::toPercentEncoding(m_info->wabaId)));
        url.setQuery(query);
        // A missing opener, a refusal and an exception all leave opened false and end in the same
        // message to the user; only the exception is logged as well.
        opened = m_deps.urlOpener && m_deps.urlOpener->openUrl(url);
    } catch (...) {
        logScreenFailure(QStringLiteral("WhatsAppConnectionScreen.openBilling"), std::current_exception());
    }
    if (!opened) {
        SnackBarRequest request;
        request.message = QStringLiteral("No se pudo abrir el navegador.");
        SnackBarHost::of(this)->enqueue(request);
    }
}

} // namespace tallyra
