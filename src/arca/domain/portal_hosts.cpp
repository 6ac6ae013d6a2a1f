/*
 * Decides whether an address lies on one of the portal's configured hosts by comparing its scheme,
 * host and port with each base address in turn.
 */
#include "arca/domain/portal_hosts.h"

namespace tallyra {

namespace {

bool sameOrigin(const QUrl& host, const QUrl& address)
{
    const QString scheme = host.scheme().toLower();
    // An https address without a port equals one with 443; schemes other than http and https give
    // -1 and never match.
    const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    return defaultPort > 0 && address.scheme().toLower() == scheme
        && address.host().compare(host.host(), Qt::CaseInsensitive) == 0
        && address.port(defaultPort) == host.port(defaultPort);
}

} // namespace

bool ArcaPortalHosts::serves(const QUrl& address) const
{
    if (!address.isValid() || address.host().isEmpty())
        return false;
    for (const QUrl* host : {&auth, &services, &account, &constancia}) {
        if (sameOrigin(*host, address))
            return true;
    }
    return false;
}

} // namespace tallyra
