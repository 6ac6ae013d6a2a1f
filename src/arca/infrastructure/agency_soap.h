#pragma once

#include "platform/http_client.h"

#include <QString>
#include <QUrl>

#include <memory>

namespace tallyra {

// Sends one SOAP 1.1 request to an agency service. A request that gets no answer raises
// NetworkError.timeout ("SocketException: …" when the connection failed or dropped, "ClientException: …"
// for another failure of the HTTP client, "Network error: …" for anything else); a reply over a
// few megabytes is cut off and raises NetworkError.answerTooLarge.
QCoro::Task<HttpResponse> postAgencySoap(std::shared_ptr<HttpClient> http, QUrl url, QByteArray soapAction,
                                         QByteArray envelope);

// The reply looks like SOAP: its trimmed text contains "Envelope" or "Fault".
bool looksLikeSoap(const QString& body);

// A base address followed by a path.
QUrl agencyUrl(const QUrl& base, const QString& path);

} // namespace tallyra
