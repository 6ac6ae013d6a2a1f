#pragma once

#include "app/support_contact.h"
#include "arca/domain/portal_hosts.h"

#include <QUrl>

namespace tallyra {

class ProductPaths;

// Where the remote services live. Compiled-in defaults, which "settings.json" in the product
// folder may override key by key, so a test or a local run can point them at a loopback server:
//
//   {"makerApiBaseUrl": "http://127.0.0.1:8080", "supportPhone": "+54 11 0000-0000"}
//
// Keys: makerApiBaseUrl, makerWebBaseUrl, makerAdminBaseUrl, messagingApiBaseUrl,
// messagingBusinessBaseUrl, taxAgencyBaseUrl, taxAgencyTestBaseUrl, taxAgencyAuthBaseUrl,
// taxAgencyAuthTestBaseUrl, taxAgencyPortalAuthBaseUrl, taxAgencyPortalServicesBaseUrl,
// taxAgencyPortalAccountBaseUrl, taxAgencyPortalConstanciaBaseUrl, taxAgencyLoginSiteUrl, updatesBaseUrl (https
// addresses; plain http only towards this machine,
// since they carry tokens or lead to what is installed), supportPhone, supportClickToChatBaseUrl.
// Unknown keys are ignored; a value of the wrong kind is logged and its default kept; a file
// that is not a JSON object is logged and ignored as a whole.
struct RemoteEndpoints {
    // The maker's API: error reports, account, support, terms.
    QUrl makerApi = QUrl(QStringLiteral("https://api.tallyra.app"));
    // The maker's web host (account pages opened in the browser).
    QUrl makerWeb = QUrl(QStringLiteral("https://tallyra.app"));
    // The maker's administration host: the WhatsApp sign-up comes back only from its pages.
    QUrl makerAdmin = QUrl(QStringLiteral("https://admin.tallyra.app"));
    // The messaging provider's cloud API.
    QUrl messagingApi = QUrl(QStringLiteral("https://graph.facebook.com"));
    // The messaging provider's business pages (billing), opened in the browser.
    QUrl messagingBusiness = QUrl(QStringLiteral("https://business.facebook.com"));
    // The tax agency's web services (the taxpayer registry), production and test environments.
    QUrl taxAgency = QUrl(QStringLiteral("https://aws.afip.gov.ar"));
    QUrl taxAgencyTest = QUrl(QStringLiteral("https://awshomo.afip.gov.ar"));
    // The tax agency's authentication service, production and test environments.
    QUrl taxAgencyAuth = QUrl(QStringLiteral("https://wsaa.afip.gov.ar"));
    QUrl taxAgencyAuthTest = QUrl(QStringLiteral("https://wsaahomo.afip.gov.ar"));
    // The agency's clave-fiscal login site, printed on the delegation instructions.
    QUrl taxAgencyLoginSite = QUrl(QStringLiteral("https://auth.afip.gob.ar/contribuyente_/login.xhtml"));
    // The tax agency's web portal (production only): login, current-account pages, constancia pages.
    ArcaPortalHosts taxAgencyPortal;
    // The update feed, asked once at start-up for a newer release.
    QUrl updates = QUrl(QStringLiteral("https://updates.tallyra.app"));
    // The maker's support line, shown on the database error page.
    SupportContact support;

    // "settings.json" in the product folder.
    static QString settingsFilePath(const ProductPaths& paths);
    // The defaults with what the file overrides; a missing file gives the defaults silently.
    static RemoteEndpoints load(const QString& settingsFile);
};

} // namespace tallyra
