#pragma once

#include "platform/http_client.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

namespace tallyra {

// A login ticket or a taxpayer record is a few kilobytes; anything near this is not a reply to read.
inline constexpr qint64 kMaxAgencyReplyBytes = 256 * 1024;
// The agency answers within seconds: one exchange, from sending to the last byte, never takes
// longer than this, however the server paces its reply.
inline constexpr std::chrono::seconds kAgencyTimeout{90};

// Sends one SOAP 1.1 request to an agency service. A request that gets no answer raises
// NetworkError.timeout ("SocketException: …" when the connection failed or dropped, "ClientException: …"
// for another failure of the HTTP client, "Network error: …" for anything else), also when the
// whole exchange takes longer than `deadline`; a reply over `maxReplyBytes` is cut off and
// raises NetworkError.answerTooLarge. Every request here carries a credential (a signed login
// request, or a ticket's token and sign) or brings one back: the HTTP client wipes the envelope
// and what it held of the reply once the exchange ends; a caller whose reply holds a ticket
// wipes its body once read.
QCoro::Task<HttpResponse> postAgencySoap(std::shared_ptr<HttpClient> http, QUrl url, QByteArray soapAction,
                                         QByteArray envelope, std::chrono::milliseconds deadline = kAgencyTimeout,
                                         qint64 maxReplyBytes = kMaxAgencyReplyBytes);

// The reply looks like SOAP: its trimmed text contains "Envelope" or "Fault".
bool looksLikeSoap(const QString& body);

// A base address followed by a path.
QUrl agencyUrl(const QUrl& base, const QString& path);

} // namespace tallyra
