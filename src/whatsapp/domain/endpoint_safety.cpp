/*
 * Decides which base addresses may be sent a token and appends ids to a base address as encoded
 * path segments.
 */
#include "whatsapp/domain/endpoint_safety.h"

#include "core/error.h"
#include "platform/http_client.h"

namespace tallyra {

bool isTokenSafeBase(const QUrl& base)
{
    if (!base.isValid() || base.host().isEmpty())
        return false;
    const QString scheme = base.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    return isLoopbackUrl(base);
}

QUrl urlWithSegments(const QUrl& base, const QStringList& segments)
{
    QString path = base.path(QUrl::FullyEncoded);
    // Trailing slashes go first so that "/v1/" and the segment "a" join as "/v1/a", not "/v1//a".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    for (const QString& segment : segments) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            throw ArgumentError(QStringLiteral("an empty or relative id cannot be a path segment"));
        path += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(segment));
    }
    QUrl url = base;
    // The path is already percent-encoded, and StrictMode takes it that way. DecodedMode would
    // encode the percent signs again and turn "%2F" into "%252F".
    url.setPath(path, QUrl::StrictMode);
    return url;
}

} // namespace tallyra
