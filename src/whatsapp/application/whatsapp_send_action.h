#pragma once

#include "client/domain/whatsapp_consent.h"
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

class AuditServicePort;
class ChatService;
class Clock;
class WhatsAppMessagePort;
class WhatsAppTemplateGate;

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
    explicit WhatsAppSendResult(Kind kind, QString message = {})
        : m_kind(kind)
        , m_message(std::move(message))
    {
    }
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
    // The message id, or a new local stand-in ("wamid.local." and a UUID) when the provider gave
    // none: every send keeps its own chat row.
    QString wamid;
    QString body;
    QDateTime sentAt; // UTC
};

// Sends one built-in template message to one client: consent first, then its values (an empty
// one fails the send, naming the variable), then the template gate, then the message port with
// the approved template the gate checked. What comes after a successful send (the audit event, the chat row) is recorded only by
// the callers that pass a recorder; its failure is logged and the send still counts as made, so
// a retry never messages the client twice.
class WhatsAppSendAction {
public:
    using Recorder = std::function<QCoro::Task<void>(SentMessageRecord)>;

    WhatsAppSendAction(std::shared_ptr<WhatsAppTemplateGate> gate, std::shared_ptr<WhatsAppMessagePort> messagePort,
                       std::shared_ptr<const Clock> clock = nullptr);
    void setAuditRecorder(Recorder recorder) { m_recordAudit = std::move(recorder); }
    void setChatRecorder(Recorder recorder) { m_recordChat = std::move(recorder); }

    // `values` fill the template's {{1}}..{{n}}; the text the client reads is its body with them.
    // A template the gate does not let through is notApproved; any other gate failure is
    // thrown, and nothing has been sent then.
    QCoro::Task<WhatsAppSendResult> execute(CanonicalTemplate canonical, qint64 clientId, QStringList values,
                                            WhatsAppConsentState consent, QString to, QString kind);

private:
    std::shared_ptr<WhatsAppTemplateGate> m_gate;
    std::shared_ptr<WhatsAppMessagePort> m_messagePort;
    std::shared_ptr<const Clock> m_clock;
    Recorder m_recordAudit;
    Recorder m_recordChat;
};

// The audit event of a sent message: a "sent" change of the client's report entity by
// "report_whatsapp_button", with the kind, template, recipient and the provider's id.
QCoro::Task<void> recordSentMessageEvent(std::shared_ptr<AuditServicePort> audit, SentMessageRecord record);

// The sends whose messages leave a trace: each one's audit event (without `audit`, none) and its
// outbound chat row through `chats`.
std::shared_ptr<WhatsAppSendAction> recordedTemplateSends(std::shared_ptr<WhatsAppTemplateGate> gate,
                                                          std::shared_ptr<WhatsAppMessagePort> messagePort,
                                                          std::shared_ptr<const Clock> clock,
                                                          std::shared_ptr<AuditServicePort> audit,
                                                          std::shared_ptr<ChatService> chats);

} // namespace tallyra
