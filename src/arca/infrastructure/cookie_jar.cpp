/*
 * Keeps cookies between requests by handing Set-Cookie values to Qt's cookie jar and asking it
 * which ones apply to a URL. Store exists because the calls that read or replace the whole jar are
 * protected in Qt's class.
 */
#include "arca/infrastructure/cookie_jar.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>

namespace tallyra {

// Qt's jar applies the standard rules (host-only and domain cookies, public suffixes refused,
// default path, Secure, expiry); this only opens its emptying.
class CookieJar::Store final : public QNetworkCookieJar {
public:
    void clear() { setAllCookies({}); }
    bool isEmpty() const { return allCookies().isEmpty(); }
};

CookieJar::CookieJar()
    : m_store(std::make_unique<Store>())
{
}

// Defined here because unique_ptr needs the complete Store type to delete it, and the header only
// declares it.
CookieJar::~CookieJar() = default;

void CookieJar::storeCookies(const QUrl& from, const QList<QByteArray>& setCookieValues)
{
    QList<QNetworkCookie> cookies;
    for (const QByteArray& value : setCookieValues) {
        if (!value.trimmed().isEmpty())
            cookies.append(QNetworkCookie::parseCookies(value));
    }
    if (!cookies.isEmpty())
        m_store->setCookiesFromUrl(cookies, from);
}

QByteArray CookieJar::cookieHeader(const QUrl& to) const
{
    QByteArray header;
    for (const QNetworkCookie& cookie : m_store->cookiesForUrl(to)) {
        if (!header.isEmpty())
            header += "; ";
        // Leaves out path, domain and expiry, which do not belong in a Cookie header.
        header += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    return header;
}

void CookieJar::clear()
{
    m_store->clear();
}

bool CookieJar::isEmpty() const
{
    return m_store->isEmpty();
}

} // namespace tallyra
