#pragma once

#include "client/domain/client.h"
#include "whatsapp/application/welcome_message_service.h"

#include <QCoro/QCoroTask>
#include <QFrame>

#include <functional>
#include <memory>

class QPushButton;

namespace tallyra {

class ClientConsentService;

struct ConsentSectionDeps {
    std::shared_ptr<ClientConsentService> consent;
    // The studio's name as typed in its settings; throws when the settings cannot be read.
    std::function<QCoro::Task<QString>()> studioName;
    // Sends the welcome template with its values (the client's and the studio's names) through
    // the template gate and the message port, and records it (audit event and chat row). A
    // failure it throws instead of an outcome is shown as a send error. None: the send is not
    // available in this build and says so.
    std::function<QCoro::Task<WelcomeSendOutcome>(Client client, QStringList values)> sendWelcome;
};

// The client's WhatsApp consent actions from the chat: "Marcar opt-out" and "Enviar bienvenida".
// Children: "consentOptOut", "consentWelcome".
class WhatsAppConsentSection final : public QFrame {
    Q_OBJECT
public:
    static inline const QString kWelcomeTemplate = QStringLiteral("bienvenida_optin");

    WhatsAppConsentSection(Client client, std::function<void()> onConsentChanged, ConsentSectionDeps deps,
                           QWidget* parent = nullptr);

    // The client's latest state (after the page's reload).
    void setClient(Client client);

    // The welcome template's values: the client's name and the studio's.
    static QStringList welcomeValues(const QString& businessName, const QString& studioName);
    static QString outcomeText(const WelcomeSendOutcome& outcome);

    void optOut();
    void sendWelcome();

Q_SIGNALS:
    // An action ended (whatever its outcome).
    void actionFinished();

private:
    QCoro::Task<void> runOptOut();
    QCoro::Task<void> runWelcome();
    void updateButtons();

    Client m_client;
    std::function<void()> m_onConsentChanged;
    ConsentSectionDeps m_deps;
    bool m_sendingWelcome = false;
    bool m_optingOut = false;
    QPushButton* m_optOut;
    QPushButton* m_welcome;
};

} // namespace tallyra
