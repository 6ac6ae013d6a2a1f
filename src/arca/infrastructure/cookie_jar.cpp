#include "arca/infrastructure/cookie_jar.h"

#include "platform/deferred_parts.h"

namespace tallyra {

CookieJar::CookieJar()
    : m_store(deferredPartAs<MakeStore>("cookieStore")())
{
}

CookieJar::~CookieJar() = default;

void CookieJar::storeCookies(const QUrl& from, const QList<QByteArray>& setCookieValues)
{
    m_store->storeCookies(from, setCookieValues);
}

QByteArray CookieJar::cookieHeader(const QUrl& to) const
{
    return m_store->cookieHeader(to);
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
