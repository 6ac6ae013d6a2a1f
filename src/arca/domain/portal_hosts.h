#pragma once

#include <QUrl>

namespace tallyra {

// The agency's web portal: always its production hosts (settings, so a test can point them at a
// loopback server). The environment never changes them.
struct ArcaPortalHosts {
    // The form login ("/contribuyente_/loginClave.xhtml"); its login page's address also marks an
    // expired session in a debt page.
    QUrl auth = QUrl(QStringLiteral("https://auth.afip.gob.ar"));
    // The current-account page of the services host.
    QUrl services = QUrl(QStringLiteral("https://servicios1.afip.gov.ar"));
    // The cloud current account's "/tributos" dashboard.
    QUrl account = QUrl(QStringLiteral("https://ctacte.cloud.afip.gob.ar"));
    // The constancia pages; served in place of a debt page they mean a CAPTCHA.
    QUrl constancia = QUrl(QStringLiteral("https://seti.afip.gob.ar"));

    // The address is on one of these hosts: same scheme, host and port. Only these receive the
    // portal password and the session's cookies.
    bool serves(const QUrl& address) const;
};

} // namespace tallyra
