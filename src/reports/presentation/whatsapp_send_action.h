#pragma once

#include "client/domain/whatsapp_consent.h"
#include "core/error.h"
#include "whatsapp/domain/message_template.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tallyra {

class Clock;
class WhatsAppMessagePort;

// One of the six base templates as it is offered for registration.
struct BaseTemplateSpec {
    CanonicalTemplate canonical;
    QString body;
    TemplateCategory category = TemplateCategory::utility;
    QString language;
    QStringList variableLabels;
    QList<TemplateButton> buttons;
};

// The six base templates, in the order they are registered.
QList<BaseTemplateSpec> baseTemplateSpecs();

// The send guard's answer about one canonical template: whether it may be used, and why not.
class SendTemplateGate {
public:
    virtual ~SendTemplateGate() = default;
    // The stored template's status; none when the template is not stored.
    virtual QCoro::Task<std::optional<TemplateStatus>> statusFor(CanonicalTemplate canonical) = 0;
    // True when the template is stored and approved; false when it is missing or not approved.
    // Any other failure (the store, the status refresh) is thrown.
    virtual QCoro::Task<bool> isSendable(CanonicalTemplate canonical) = 0;
    // Creates and submits the templates not stored yet.
    virtual QCoro::Task<void> registerBaseTemplates(QList<BaseTemplateSpec> specs) = 0;
};

// Thrown by the gate of a build without template checks.
TALLYRA_DECLARE_ERROR(TemplateGateUnavailableError, StateError)

// The gate of a build without template checks: every call fails, so no message is ever sent
// past an unchecked template.
class UnavailableTemplateGate final : public SendTemplateGate {
public:
    static inline const QString message = QStringLiteral(
        "La verificación de templates de WhatsApp todavía no está disponible en esta versión; no se envió ningún mensaje.");
    QCoro::Task<std::optional<TemplateStatus>> statusFor(CanonicalTemplate canonical) override;
    QCoro::Task<bool> isSendable(CanonicalTemplate canonical) override;
    QCoro::Task<void> registerBaseTemplates(QList<BaseTemplateSpec> specs) override;
};

// What one send came to.
class WhatsAppSendResult {
public:
    enum class Kind { success, notApproved, failure, blockedByConsent };
    static WhatsAppSendResult success() { return WhatsAppSendResult(Kind::success); }
    static WhatsAppSendResult notApproved() { return WhatsAppSendResult(Kind::notApproved); }
    static WhatsAppSendResult failure(QString message) { return WhatsAppSendResult(Kind::failure, std::move(message)); }
    static WhatsAppSendResult blockedByConsent() { return WhatsAppSendResult(Kind::blockedByConsent); }
    Kind kind() const { return m_kind; }
    // The failure's text; empty for the other kinds.
    const QString& message() const { return m_message; }
    bool operator==(const WhatsAppSendResult&) const = default;

private:
    explicit WhatsAppSendResult(Kind kind, QString message = {}) : m_kind(kind), m_message(std::move(message)) {}
    Kind m_kind;
    QString m_message;
};

// The "sent" record of one message, for the callers that keep one.
struct SentMessageRecord {
    qint64 clientId = 0;
    QString kind;
    QString canonical;
    QString recipient;
    std::optional<QString> messageId;
    // The message id, or "wamid.template." and the send's Unix time in milliseconds.
    QString wamid;
    QString body;
    QDateTime sentAt; // UTC
};

// Sends one text message to one client: consent first, then the template gate, then the message
// port. What comes after a successful send (the audit event, the chat row) is recorded only by
// the callers that pass a recorder; its failure is logged and the send still counts as made, so
// a retry never messages the client twice.
class WhatsAppSendAction {
public:
    using Recorder = std::function<QCoro::Task<void>(SentMessageRecord)>;

    WhatsAppSendAction(std::shared_ptr<SendTemplateGate> gate, std::shared_ptr<WhatsAppMessagePort> messagePort,
                       std::shared_ptr<const Clock> clock = nullptr);
    void setAuditRecorder(Recorder recorder) { m_recordAudit = std::move(recorder); }
    void setChatRecorder(Recorder recorder) { m_recordChat = std::move(recorder); }

    // A gate failure other than a refusal is thrown; nothing has been sent then.
    QCoro::Task<WhatsAppSendResult> execute(CanonicalTemplate canonical, qint64 clientId, QString body,
                                            WhatsAppConsentState consent, QString to, QString kind);

private:
    std::shared_ptr<SendTemplateGate> m_gate;
    std::shared_ptr<WhatsAppMessagePort> m_messagePort;
    std::shared_ptr<const Clock> m_clock;
    Recorder m_recordAudit;
    Recorder m_recordChat;
};

// The snack-bar text of a statement send's result.
QString statementSendResultText(const WhatsAppSendResult& result);

// "Hola <name>, te paso el extracto de tu cuenta del mes <dd/MM/yyyy>. Tu saldo es <pesos>. …"
QString statementMessageText(const QString& businessName, const QDateTime& asOf, qint64 closingCents);

} // namespace tallyra
