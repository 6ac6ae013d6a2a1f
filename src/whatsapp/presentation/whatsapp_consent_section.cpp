/*
 * Lets the user record that a client no longer wants WhatsApp messages, or send that client a
 * welcome message. Each button goes through a small guard into a coroutine that does the work,
 * reports by snack bar and emits actionFinished. The flags m_optingOut and m_sendingWelcome keep
 * the two actions from overlapping, and updateButtons turns them and the client's consent state
 * into what can be clicked. The section never edits its client: a new consent state arrives
 * through setClient.
 */
#include "whatsapp/presentation/whatsapp_consent_section.h"

#include "design_system/components/glyphs.h"
#include "whatsapp/presentation/whatsapp_error_text.h"
#include "client/application/client_consent_service.h"
#include "design_system/feedback/confirm_dialog.h"
#include "design_system/feedback/start_inside.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/snack_bar.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/presentation/flow_layout.h"
#include "whatsapp/presentation/chat_snack_bar.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallyra {

WhatsAppConsentSection::WhatsAppConsentSection(Client client, std::function<void()> onConsentChanged,
                                               ConsentSectionDeps deps, QWidget* parent)
    : QFrame(parent)
    , m_client(std::move(client))
    , m_onConsentChanged(std::move(onConsentChanged))
    , m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("whatsAppConsentSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("WhatsApp"), this);
    setTextRole(title, TextRole::titleSmall);
    layout->addWidget(title);

    auto* buttons = new QWidget(this);
    auto* flow = new FlowLayout(8, 8, buttons);
    flow->setContentsMargins(0, 0, 0, 0);
    m_optOut = new QPushButton(QStringLiteral("Marcar opt-out"), buttons);
    m_optOut->setObjectName(QStringLiteral("consentOptOut"));
    setButtonVariant(m_optOut, ButtonVariant::outlined);
    connect(m_optOut, &QPushButton::clicked, this, &WhatsAppConsentSection::optOut);
    flow->addWidget(m_optOut);
    m_welcome = new QPushButton(QStringLiteral("Enviar bienvenida"), buttons);
    m_welcome->setObjectName(QStringLiteral("consentWelcome"));
    setButtonVariant(m_welcome, ButtonVariant::outlined);
    connect(m_welcome, &QPushButton::clicked, this, &WhatsAppConsentSection::sendWelcome);
    flow->addWidget(m_welcome);
    layout->addWidget(buttons);

    // The icons are drawn in theme colours, so a theme change needs the same refresh as a change
    // of state.
    connect(ThemeSignals::instance(), &ThemeSignals::changed, this, &WhatsAppConsentSection::updateButtons);
    updateButtons();
}

void WhatsAppConsentSection::setClient(Client client)
{
    m_client = std::move(client);
    updateButtons();
}

// The values carry no names, so position alone tells them apart: the client's business name first,
// the studio's second.
QStringList WhatsAppConsentSection::welcomeValues(const QString& businessName, const QString& studioName)
{
    return {businessName, studioName};
}

QString WhatsAppConsentSection::outcomeText(const WelcomeSendOutcome& outcome)
{
    switch (outcome.kind) {
    case WelcomeSendOutcome::Kind::sent:
        return QStringLiteral("Mensaje de bienvenida enviado por WhatsApp.");
    case WelcomeSendOutcome::Kind::notApproved:
        return QStringLiteral("El template \"") + kWelcomeTemplate + QStringLiteral("\" no está aprobado todavía.");
    case WelcomeSendOutcome::Kind::failed:
        // Leaves the switch for the shared return at the end, which adds the reason carried by the
        // outcome.
        break;
    case WelcomeSendOutcome::Kind::blockedByConsent:
        return QStringLiteral(
            "Este cliente no tiene consentimiento de WhatsApp. Registralo desde el detalle del cliente.");
    }
    return QStringLiteral("Error al enviar: ") + outcome.failure;
}

// Opting out is offered unless consent is already revoked, while the welcome needs consent
// actually given: a client in neither state sees the first button enabled and the second disabled.
// Call it after changing either flag or the client.
void WhatsAppConsentSection::updateButtons()
{
    const bool busy = m_sendingWelcome || m_optingOut;
    const ColorScheme& scheme = Theme::current().scheme();
    m_optOut->setVisible(m_client.whatsappConsentState() != WhatsAppConsentState::revoked);
    m_optOut->setEnabled(!busy);
    m_optOut->setIcon(glyphIcon(Glyph::doNotDisturbOn, scheme.error));
    m_welcome->setEnabled(!busy && m_client.whatsappConsentState() == WhatsAppConsentState::optedIn);
    // The colour is taken from the button's enabled state, so setEnabled has to come first.
    m_welcome->setIcon(
        glyphIcon(Glyph::wavingHand, m_welcome->isEnabled() ? scheme.primary : scheme.outline));
}

void WhatsAppConsentSection::optOut()
{
    if (m_sendingWelcome || m_optingOut)
        return;
    fireAndForget(runOptOut());
}

// Asks, then revokes the consent. A refused confirmation returns without emitting actionFinished.
// The section may be destroyed during a wait, so self is tested before the members are used again.
QCoro::Task<void> WhatsAppConsentSection::runOptOut()
{
    QPointer<WhatsAppConsentSection> self = this;
    Confirmation question{QStringLiteral("consentOptOutDialog"), QStringLiteral("Marcar opt-out de WhatsApp"),
                          QStringLiteral("¿Confirmar que ") + m_client.businessName()
                              + QStringLiteral(" ya no quiere recibir mensajes de WhatsApp?"),
                          QStringLiteral("Confirmar opt-out"), ButtonVariant::danger};
    auto asking = askConfirmation(this, std::move(question));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self)
        co_return;
    m_optingOut = true;
    updateButtons();
    std::shared_ptr<ClientConsentService> consent = m_deps.consent;
    const Client client = m_client;
    std::function<void()> changed = m_onConsentChanged;
    // The lambda captures nothing and takes its data as parameters, which are copied into the
    // coroutine frame; captures would live in the lambda object, which can go before the coroutine
    // ends. The callback runs only after the revocation succeeds, since an exception skips it.
    auto revoke = [](std::shared_ptr<ClientConsentService> consent, Client client,
                     std::function<void()> changed) -> QCoro::Task<void> {
        auto revoking = consent->revokeConsent(client);
        co_await std::move(revoking);
        if (changed)
            changed();
    };
    ScreenWrite write;
    write.context = QStringLiteral("WhatsAppConsentSection.optOut");
    write.errorText = QStringLiteral("No se pudo registrar el opt-out. Probá de nuevo.");
    // Only the end matters here, because m_optingOut was raised before the write was started.
    write.onBusy = [this](bool busy) {
        if (!busy) {
            m_optingOut = false;
            updateButtons();
        }
    };
    auto task = revoke(std::move(consent), client, std::move(changed));
    auto running = runScreenWrite(this, std::move(write), std::move(task));
    co_await std::move(running);
    if (self)
        Q_EMIT actionFinished();
}

void WhatsAppConsentSection::sendWelcome()
{
    if (m_sendingWelcome || m_optingOut)
        return;
    fireAndForget(runWelcome());
}

// Checks the phone and the studio name before sending, and each check that fails explains itself
// and stops. While the section exists every way out emits actionFinished, so a listener hears of
// refusals too.
QCoro::Task<void> WhatsAppConsentSection::runWelcome()
{
    QPointer<WhatsAppConsentSection> self = this;
    // A copy, so that a setClient during one of the waits cannot switch the recipient halfway.
    const Client client = m_client;
    if (!client.phone()) {
        showChatSnackBar(this, QStringLiteral("El cliente no tiene número de teléfono cargado."), SnackBarKind::plain);
        Q_EMIT actionFinished();
        co_return;
    }
    auto reading = startInside<QString>(m_deps.studioName);
    auto running = runScreenRead(QStringLiteral("WhatsAppConsentSection.studioName"), std::move(reading));
    const ScreenRead<QString> studioRead = co_await std::move(running);
    if (!self)
        co_return;
    // An absent value means the read failed, which is told apart from a name that was read but is
    // blank: the first is an error, the second something the user can fill in.
    const std::optional<QString>& studio = studioRead.value;
    if (!studio) {
        showChatSnackBar(this, QStringLiteral("No se pudieron obtener los datos del estudio."), SnackBarKind::error);
        Q_EMIT actionFinished();
        co_return;
    }
    if (studio->trimmed().isEmpty()) {
        showChatSnackBar(
            this,
            QStringLiteral("Configurá el nombre del estudio en Ajustes antes de enviar el mensaje de bienvenida."),
            SnackBarKind::plain);
        Q_EMIT actionFinished();
        co_return;
    }

    m_sendingWelcome = true;
    updateButtons();
    const QStringList values = welcomeValues(client.businessName(), *studio);
    // This outcome stands when no sender was supplied, and the user then reads "Error al enviar:
    // el envío por WhatsApp no está disponible en esta versión." A completed send overwrites it.
    WelcomeSendOutcome outcome{WelcomeSendOutcome::Kind::failed,
                               QStringLiteral("el envío por WhatsApp no está disponible en esta versión.")};
    std::exception_ptr failure;
    if (m_deps.sendWelcome) {
        auto sending = startInside<WelcomeSendOutcome>(
            [send = m_deps.sendWelcome, client, values] { return send(client, values); });
        auto running = runScreenRead(QStringLiteral("WhatsAppConsentSection.sendWelcome"), std::move(sending));
        ScreenRead<WelcomeSendOutcome> sent = co_await std::move(running);
        failure = sent.failure;
        if (sent.value)
            outcome = std::move(*sent.value);
    }
    if (!self)
        co_return;
    m_sendingWelcome = false;
    updateButtons();
    // An exception is reported with its own text and the outcome is ignored, since it would still
    // hold the initial value.
    if (failure) {
        showChatSnackBar(this,
                         QStringLiteral("No se pudo enviar el mensaje de bienvenida: ") + whatsAppErrorText(failure),
                         SnackBarKind::error);
    } else {
        // Only a failed send is shown on red; a refusal explains what to do.
        showChatSnackBar(this, outcomeText(outcome),
                         outcome.kind == WelcomeSendOutcome::Kind::failed ? SnackBarKind::error : SnackBarKind::plain);
    }
    Q_EMIT actionFinished();
}

} // namespace tallyra
