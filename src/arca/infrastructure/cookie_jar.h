#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <memory>

namespace tallyra {

// The cookies of one portal read, kept as a browser keeps them: each cookie is scoped to its
// domain (the answering host, or the parent domain it names), its path and, when marked Secure,
// to https; expired ones go.
class CookieJar {
public:
    // What keeps the cookies: Qt Network's jar, made by the parts module ("cookieStore"), which the
    // first jar loads.
    class Store {
    public:
        virtual ~Store() = default;
        virtual void storeCookies(const QUrl& from, const QList<QByteArray>& setCookieValues) = 0;
        virtual QByteArray cookieHeader(const QUrl& to) const = 0;
        virtual void clear() = 0;
        virtual bool isEmpty() const = 0;
    };
    using MakeStore = Store*();

    // Throws LibraryLoadError when the module cannot be loaded.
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
    std::unique_ptr<Store> m_store;
};

} // namespace tallyra
