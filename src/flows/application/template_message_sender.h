#pragma once

#include "core/error.h"
#include "whatsapp/domain/whatsapp_credentials.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace tallyra {

namespace db {
class Executor;
}

class WhatsAppCloudApi;
class WhatsAppMessagePort;
class WhatsAppSecureTokenStorage;

// One template message as the flows send it.
struct TemplateMessage {
    QString to; // the recipient's international digits
    QString templateName;
    QString language;
    nlohmann::ordered_json components = nlohmann::ordered_json::array();
};

// What a send gave: the provider's message id (or the test mode's stand-in) and the adapter that
// took it: "cloud_api", or "logging" in test mode.
struct TemplateSendOutcome {
    QString messageId;
    QString adapter;
};

class TemplateMessageSender {
public:
    virtual ~TemplateMessageSender() = default;
    // Sends with the link of `credentials`. Raises the provider's and the network's errors, and a
    // state error when a live link lacks its token or phone number id.
    virtual QCoro::Task<TemplateSendOutcome> send(WhatsAppCredentials credentials, TemplateMessage message) = 0;
};

// Sends through the cloud API, or, while the link calls for the test mode (the same rule as the
// message port's), hands the message to the test-mode port, which only logs it.
class CloudTemplateSender final : public TemplateMessageSender {
public:
    CloudTemplateSender(std::shared_ptr<WhatsAppCloudApi> api, std::shared_ptr<WhatsAppMessagePort> testMode);

    QCoro::Task<TemplateSendOutcome> send(WhatsAppCredentials credentials, TemplateMessage message) override;

private:
    std::shared_ptr<WhatsAppCloudApi> m_api;
    std::shared_ptr<WhatsAppMessagePort> m_testMode;
};

// The link as it stands, read through `executor` (a run's transaction handle: the shared cached
// credentials may need the database itself) with the token from the secure store. A token that
// cannot be read counts as none (logged): the test mode still works on a machine without keyring.
// `loadSettings` reads the stored link through the executor it is given.
using LinkSettingsLoader = std::function<QCoro::Task<WhatsAppPersistedSettings>(db::Executor&)>;
QCoro::Task<WhatsAppCredentials> readCredentialsOn(db::Executor& executor, LinkSettingsLoader loadSettings,
                                                   std::shared_ptr<WhatsAppSecureTokenStorage> tokens);

// What a live send without the access token or the phone number id says: what to set up, in Spanish.
QString missingSendCredentialsMessage();

// A live send without the access token or the phone number id; nothing left. Its text form is
// missingSendCredentialsMessage().
class WhatsAppNotConnectedError final : public Error {
public:
    WhatsAppNotConnectedError();
    QString typeName() const override { return QStringLiteral("WhatsAppNotConnectedError"); }
    QString toString() const override { return message(); }
};

} // namespace tallyra
