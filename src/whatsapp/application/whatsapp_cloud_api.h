#pragma once

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace tallyra {

class MessageTemplate;

// The messaging provider's cloud API for messages and the template catalogue. Each call takes the
// token and the account ids from its caller and raises one of the errors of meta_api_errors.h.
class WhatsAppCloudApi {
public:
    virtual ~WhatsAppCloudApi() = default;

    // The provider's message id ("wamid.unknown" when a success carries none).
    virtual QCoro::Task<QString> sendTextMessage(QString accessToken, QString phoneNumberId, QString text,
                                                 QString to) = 0;
    // `components`: a JSON array, sent only when not empty.
    virtual QCoro::Task<QString> sendTemplateMessage(QString accessToken, QString phoneNumberId, QString to,
                                                     QString templateName, QString languageCode,
                                                     nlohmann::ordered_json components = nlohmann::ordered_json::array()) = 0;

    // One page of at most 100 templates, in the provider's order.
    virtual QCoro::Task<QList<MessageTemplate>> listTemplates(QString accessToken, QString wabaId) = 0;
    // The first template of the provider's answer to a name query; the answer's name is not
    // compared with the asked one (the provider may match names loosely).
    virtual QCoro::Task<std::optional<MessageTemplate>> getTemplateByName(QString accessToken, QString name,
                                                                          QString wabaId) = 0;
    // Every template of the provider's answer to a name query, in answer order.
    virtual QCoro::Task<QList<MessageTemplate>> listTemplatesByName(QString accessToken, QString name,
                                                                    QString wabaId) = 0;
    // Creates the template under its effective provider name; gives it back with the provider's
    // id (the template's own when the answer has none), status and rejection reason.
    virtual QCoro::Task<MessageTemplate> createTemplate(QString accessToken, MessageTemplate messageTemplate,
                                                        QString wabaId) = 0;
    virtual QCoro::Task<void> deleteTemplate(QString accessToken, QString name, QString wabaId) = 0;
};

} // namespace tallyra
