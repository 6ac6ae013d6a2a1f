/*
 * Works out which remote addresses and support contact details the program uses. Loading starts
 * from built-in defaults, reads a size-capped settings file and replaces a default only when its
 * key holds an acceptable value. No problem with the file's content stops the start: a broken file
 * leaves the defaults, and a bad entry is logged and affects only itself. URL entries are stored
 * parsed, while the support entries stay text and go through a separate check.
 */
#include "app/remote_endpoints.h"

#include "platform/http_client.h"
#include "platform/private_files.h"
#include "platform/product_paths.h"
#include "shared/logging/logger.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace tallyra {

namespace {

// A few addresses: far below this.
constexpr qint64 kSettingsFileCap = 64 * 1024;

const Logger& log()
{
    static const Logger logger = Logger::get(QStringLiteral("tallyra.app.remote_endpoints"));
    return logger;
}

QString withoutTrailingSlashes(QString text)
{
    // Removes repeated slashes as well: "base//" becomes "base". Text made only of slashes ends up
    // empty, which the host check then refuses.
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

// An absolute http(s) address with a host; a trailing slash is dropped so paths can be appended.
std::optional<QUrl> parseBase(const QString& text)
{
    // Strict mode makes a malformed address invalid, where Qt's tolerant default would try to
    // repair it.
    QUrl url(withoutTrailingSlashes(text.trimmed()), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A query or fragment is refused because a path appended to the text later would land inside
    // it and not in the address's path.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    return url;
}

// These services receive the account's token, the messaging token or the tax agency's
// credentials: plain http is accepted only towards this machine (tests, local runs).
void overrideUrl(const QJsonObject& settings, const char* key, QUrl& target)
{
    const QString name = QString::fromLatin1(key);
    if (!settings.contains(name))
        return;
    const QJsonValue value = settings.value(name);
    // A number, null or object under the key takes the same way out as unparsable text: a warning,
    // and the default kept.
    const std::optional<QUrl> url = value.isString() ? parseBase(value.toString()) : std::nullopt;
    if (!url) {
        log().warning(QStringLiteral("settings.json: \"%1\" is not an http(s) address; the default stays").arg(name));
        return;
    }
    // For example, plain http to a loopback host passes and plain http to another host keeps the
    // default; https passes for both.
    if (url->scheme().toLower() != QLatin1String("https") && !isLoopbackUrl(*url)) {
        log().warning(QStringLiteral("settings.json: \"%1\" must be an https address (plain http only towards this "
                                     "machine); the default stays").arg(name));
        return;
    }
    // Assigned only after both checks, so the target never holds a refused address.
    target = *url;
}

// The check sees the text as written in the file, and the trimmed form is stored. An accept
// function therefore has to cope with surrounding spaces itself.
void overrideText(const QJsonObject& settings, const char* key, QString& target, bool (*accept)(const QString&))
{
    const QString name = QString::fromLatin1(key);
    if (!settings.contains(name))
        return;
    const QJsonValue value = settings.value(name);
    if (!value.isString() || !accept(value.toString())) {
        log().warning(QStringLiteral("settings.json: \"%1\" has an unusable value; the default stays").arg(name));
        return;
    }
    target = value.toString().trimmed();
}

// One digit anywhere is enough, so spaces, a plus sign or dashes in a phone number are fine; empty
// text fails.
bool hasDigit(const QString& text)
{
    for (const QChar c : text) {
        if (c.isDigit())
            return true;
    }
    return false;
}

// Gives the address parser the plain yes-or-no signature that the text override expects.
bool isBaseAddress(const QString& text)
{
    return parseBase(text).has_value();
}

} // namespace

QString RemoteEndpoints::settingsFilePath(const ProductPaths& paths)
{
    return QDir(paths.productDir()).filePath(QStringLiteral("settings.json"));
}

RemoteEndpoints RemoteEndpoints::load(const QString& settingsFile)
{
    // Holds the defaults from the start, so each early return below yields a complete, usable set.
    RemoteEndpoints endpoints;
    // Read before the window exists: a FIFO or a device at its name must not hold the start.
    const OwnFileRead file = readOwnFile(settingsFile, kSettingsFileCap);
    // A missing file is the normal case and stays silent; a file set aside or unreadable gets a
    // warning, since someone's settings are being ignored.
    switch (file.outcome) {
    case OwnFileRead::Outcome::missing:
        return endpoints;
    case OwnFileRead::Outcome::setAside:
        log().warning(QStringLiteral("settings.json was set aside (%1); using the defaults").arg(file.note));
        return endpoints;
    case OwnFileRead::Outcome::failed:
        log().warning(QStringLiteral("settings.json could not be read (%1); using the defaults").arg(file.note));
        return endpoints;
    case OwnFileRead::Outcome::read:
        break;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.bytes, &error);
    // Two different failures: text such as "[1]" parses without error but isn't an object, so the
    // parser has no message and the reason is supplied here.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        const QString reason = error.error != QJsonParseError::NoError ? error.errorString()
                                                                       : QStringLiteral("not a JSON object");
        log().warning(QStringLiteral("settings.json is broken (%1); using the defaults").arg(reason));
        return endpoints;
    }
    const QJsonObject settings = document.object();
    overrideUrl(settings, "makerApiBaseUrl", endpoints.makerApi);
    overrideUrl(settings, "makerWebBaseUrl", endpoints.makerWeb);
    overrideUrl(settings, "makerAdminBaseUrl", endpoints.makerAdmin);
    overrideUrl(settings, "messagingApiBaseUrl", endpoints.messagingApi);
    overrideUrl(settings, "messagingBusinessBaseUrl", endpoints.messagingBusiness);
    overrideUrl(settings, "taxAgencyBaseUrl", endpoints.taxAgency);
    overrideUrl(settings, "taxAgencyTestBaseUrl", endpoints.taxAgencyTest);
    overrideUrl(settings, "updatesBaseUrl", endpoints.updates);
    overrideUrl(settings, "taxAgencyAuthBaseUrl", endpoints.taxAgencyAuth);
    overrideUrl(settings, "taxAgencyAuthTestBaseUrl", endpoints.taxAgencyAuthTest);
    overrideUrl(settings, "taxAgencyLoginSiteUrl", endpoints.taxAgencyLoginSite);
    overrideUrl(settings, "taxAgencyPortalAuthBaseUrl", endpoints.taxAgencyPortal.auth);
    overrideUrl(settings, "taxAgencyPortalServicesBaseUrl", endpoints.taxAgencyPortal.services);
    overrideUrl(settings, "taxAgencyPortalAccountBaseUrl", endpoints.taxAgencyPortal.account);
    overrideUrl(settings, "taxAgencyPortalConstanciaBaseUrl", endpoints.taxAgencyPortal.constancia);
    overrideText(settings, "supportPhone", endpoints.support.phone, hasDigit);
    overrideText(settings, "supportClickToChatBaseUrl", endpoints.support.clickToChatBase, isBaseAddress);
    // The text override only tests the address and keeps its trailing slash, unlike the URL
    // entries, whose parsed form has already lost it. Stripping here covers the default as well.
    endpoints.support.clickToChatBase = withoutTrailingSlashes(endpoints.support.clickToChatBase);
    return endpoints;
}

} // namespace tallyra
