#pragma once

#include "whatsapp/application/sign_up_session.h"
#include "whatsapp/domain/whatsapp_connection_info.h"
#include "whatsapp/domain/whatsapp_credentials.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace tallyra {

class UrlOpener;
class WhatsAppConnectionService;
class WhatsAppPhoneInfoNotifier;

struct WhatsAppConnectionScreenDeps {
    std::shared_ptr<WhatsAppConnectionService> connection;
    // The shared credentials, and how to drop them after the link changed.
    std::function<QCoro::Task<WhatsAppCredentials>()> loadCredentials;
    std::function<void()> invalidateCredentials;
    // Drops the template list too when a link removed on the server is removed here (optional).
    std::function<void()> invalidateTemplates;
    // The sign-up shown outside the application.
    SignUpSessionFactory signUpSession;
    // A new phone information notifier for each connected card.
    std::function<WhatsAppPhoneInfoNotifier*()> phoneInfo;
    std::shared_ptr<UrlOpener> urlOpener;
    // The messaging provider's business pages (billing).
    QUrl businessBase;
};

// The "Datos" tab of the WhatsApp settings: whether the studio's WhatsApp Business account is
// linked, the sign-up that links it, and the unlinking. It reads the link when first shown and
// after a sign-up that did not succeed; the credentials are reloaded after every change.
// Children: "whatsAppLoading", "whatsAppErrorBanner", "whatsAppBusy", "whatsAppNotConnectedCard",
// "whatsAppConnectButton", "whatsAppConnectedCard", "whatsAppBillingButton", "whatsAppDisconnectButton".
class WhatsAppConnectionScreen final : public QWidget {
    Q_OBJECT
public:
    enum class Shown { loading, busy, notConnected, connected };

    explicit WhatsAppConnectionScreen(WhatsAppConnectionScreenDeps deps, QWidget* parent = nullptr);
    ~WhatsAppConnectionScreen() override;

    Shown shown() const;
    std::optional<QString> bannerText() const { return m_error; }
    const std::optional<WhatsAppConnectionInfo>& info() const { return m_info; }

    // The operations behind the buttons (the tests drive them too).
    void reload();
    void startConnection();
    void disconnectAccount();

Q_SIGNALS:
    // A load, a connect, a finalise or a disconnect has ended.
    void settled();

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QCoro::Task<void> loadStatus(QPointer<WhatsAppConnectionScreen> self);
    static QCoro::Task<void> connectFlow(QPointer<WhatsAppConnectionScreen> self);
    static QCoro::Task<void> finalizeConnection(QPointer<WhatsAppConnectionScreen> self);
    static QCoro::Task<void> disconnectFlow(QPointer<WhatsAppConnectionScreen> self);

    // Starts the status read (loading) or an operation (busy): the banner goes.
    void beginOperation(bool loading);
    // Ends a load or an operation: a failure is logged and shown as the prefix and its text.
    void endOperation(const QString& operation, std::exception_ptr failure, const QString& errorPrefix);
    void render();
    QWidget* buildNotConnectedCard();
    QWidget* buildConnectedCard();
    void openBilling();

    WhatsAppConnectionScreenDeps m_deps;
    QVBoxLayout* m_layout;
    bool m_started = false;
    bool m_loading = true;
    bool m_busy = false;
    std::optional<WhatsAppConnectionInfo> m_info;
    std::optional<QString> m_error;
};

} // namespace tallyra
