/*
 * Backs CookieJar with Qt's network cookie jar and registers a factory for it under the name
 * "cookieStore". Set-Cookie values go in with the URL they came from, and a Cookie header comes
 * out for the URL about to be requested, Qt deciding which cookies match.
 */
#include "arca/infrastructure/cookie_jar.h"

#include "platform/deferred_parts.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>

namespace tallyra {
namespace {

// Qt's jar applies the standard rules (host-only and domain cookies, public suffixes refused,
// default path, Secure, expiry); this only opens its emptying.
class NetworkCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::allCookies;
    using QNetworkCookieJar::setAllCookies;
};

class NetworkCookieStore final : public CookieJar::Store {
public:
    void storeCookies(const QUrl& from, const QList<QByteArray>& setCookieValues) override
    {
        QList<QNetworkCookie> cookies;
        for (const QByteArray& value : setCookieValues) {
            // parseCookies returns a list, since one value can hold several cookies on separate
            // lines.
            if (!value.trimmed().isEmpty())
                cookies.append(QNetworkCookie::parseCookies(value));
        }
        if (!cookies.isEmpty())
            m_jar.setCookiesFromUrl(cookies, from);
    }

    QByteArray cookieHeader(const QUrl& to) const override
    {
        // Two matches give "a=1; b=2"; no match gives an empty array, on which the scraper sends
        // no Cookie header.
        QByteArray header;
        for (const QNetworkCookie& cookie : m_jar.cookiesForUrl(to)) {
            if (!header.isEmpty())
                header += "; ";
            header += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
        }
        return header;
    }

    void clear() override { m_jar.setAllCookies({}); }
    bool isEmpty() const override { return m_jar.allCookies().isEmpty(); }

private:
    NetworkCookieJar m_jar;
};

CookieJar::Store* newNetworkCookieStore()
{
    return new NetworkCookieStore();
}

// Built during static initialisation, so registration needs no explicit call.
const RegisteredPart<CookieJar::MakeStore> registered("cookieStore", &newNetworkCookieStore);

} // namespace
} // namespace tallyra
