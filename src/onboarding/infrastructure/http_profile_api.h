#pragma once

#include "onboarding/application/account_readers.h"
#include "onboarding/application/profile_ports.h"

#include <QUrl>

#include <chrono>
#include <memory>

namespace tallyra {

class HttpClient;

// PATCH /api/me, POST /api/confirm-email-change and DELETE /api/me/pending-email, each with the
// account's token. A redirect is never followed: it is refused as an unauthorised answer, so
// the token never travels to another address.
class HttpProfileApi final : public ProfileApiPort {
public:
    static constexpr std::chrono::seconds kTimeout{15};
    // A profile or an error code; far below this.
    static constexpr qint64 kMaxAnswerBytes = 1024 * 1024;

    HttpProfileApi(std::shared_ptr<HttpClient> client, QUrl baseUrl, AccountTokenReader token,
                   std::chrono::milliseconds timeout = kTimeout);
    QCoro::Task<UpdateProfileResult> updateProfile(std::optional<QString> studyName,
                                                   std::optional<QString> email) override;
    QCoro::Task<ConfirmEmailChangeResult> confirmEmailChange(QString code) override;
    QCoro::Task<void> cancelPendingEmail() override;

    // The failure of a status outside 200 to 299, thrown.
    [[noreturn]] static void throwForStatus(int status, const QByteArray& body);

private:
    QCoro::Task<QByteArray> send(QByteArray method, QString path, std::optional<QByteArray> body);

    std::shared_ptr<HttpClient> m_client;
    QUrl m_baseUrl;
    AccountTokenReader m_token;
    std::chrono::milliseconds m_timeout;
};

} // namespace tallyra
