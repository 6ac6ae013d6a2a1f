#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <memory>

class QNetworkCookieJar;

namespace tallyra {

// The cookies of one portal read, kept as a browser keeps them: each cookie is scoped to its
// domain (the answering host, or the parent domain it names), its path and, when marked Secure,
// to https; expired ones go.
class CookieJar {
public:
    CookieJar();
    ~CookieJar();
    CookieJar(const CookieJar&) = delete;
    CookieJar& operator=(const CookieJar&) = delete;

    // Every Set-Cookie value of an answer from `from`; a value may hold several cookies on
    // separate lines. Cookies the answering host may not set are dropped.
    void storeCookies(const QUrl& from, const QList<QByteArray>& setCookieValues);
    // The Cookie header for a request to `to`: "name=value" pairs joined by "; ", empty when
    // nothing applies.
    QByteArray cookieHeader(const QUrl& to) const;
    void clear();
    bool isEmpty() const;

private:
    class Store;
    std::unique_ptr<Store> m_store;
};

} // namespace tallyra
