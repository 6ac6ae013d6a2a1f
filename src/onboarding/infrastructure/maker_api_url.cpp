/*
 * Joins a base address and an API path in encoded form, so escapes such as "%2F" in either
 * survive.
 */
#include "onboarding/infrastructure/maker_api_url.h"

namespace tallyra {

QUrl makerApiUrl(const QUrl& base, const QString& path)
{
    QString basePath = base.path(QUrl::FullyEncoded);
    // Drops every trailing slash; `path` must therefore bring its own leading one.
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    QUrl url = base;
    url.setPath(basePath + path, QUrl::StrictMode);
    return url;
}

} // namespace tallyra
