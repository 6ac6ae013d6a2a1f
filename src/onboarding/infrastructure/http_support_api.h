#pragma once

#include "onboarding/application/account_readers.h"
#include "onboarding/application/support_ports.h"

#include <QJsonValue>
#include <QUrl>

#include <chrono>
#include <memory>

namespace tallyra {

class HttpClient;
struct HttpResponse;

// The maker's support desk under /api/support/tickets. The account's token goes along when
// there is one; no call follows a redirect, so the token never reaches another address.
class HttpSupportApi final : public SupportApiPort {
public:
    static constexpr std::chrono::seconds kTimeout{15};

    // A ticket id or a page of ticket summaries; far below this.
    static constexpr qint64 kMaxAnswerBytes = 1024 * 1024;

    HttpSupportApi(std::shared_ptr<HttpClient> client, QUrl baseUrl, AccountTokenReader token,
                   std::chrono::milliseconds timeout = kTimeout);
    QCoro::Task<QString> initTicket(InitTicketRequest request) override;
    QCoro::Task<QList<MyTicketSummary>> listMyTickets(int limit) override;
    QCoro::Task<void> deleteMyTicket(QString id) override;

    // One list item; SupportFormatError or ArgumentError when it breaks the documented form.
    static MyTicketSummary parseSummary(const QJsonValue& item);

private:
    QCoro::Task<HttpResponse> send(QByteArray method, QUrl url, QByteArray body);

    std::shared_ptr<HttpClient> m_client;
    QUrl m_baseUrl;
    AccountTokenReader m_token;
    std::chrono::milliseconds m_timeout;
};

} // namespace tallyra
