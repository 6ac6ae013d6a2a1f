#include "arca/infrastructure/cookie_jar.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace tallyra;

namespace {

struct CookieStep {
    const char* from;
    QList<QByteArray> setCookies;
};

struct CookieScopeCase {
    const char* name;
    QList<CookieStep> answers;
    const char* requestUrl;
    QByteArray expectedHeader;
};

} // namespace

TEST(CookieJarTest, CookiesFollowDomainPathAndSecureScoping)
{
    const char* auth = "https://auth.afip.gob.ar/contribuyente_/loginClave.xhtml";
    const CookieScopeCase cases[] = {
        {"the attributes are not part of the value",
         {{auth, {"SID=abc; Path=/; HttpOnly"}}}, "https://auth.afip.gob.ar/portal", "SID=abc"},
        {"a later value replaces an earlier one of the same name",
         {{auth, {"SID=abc; Path=/"}}, {auth, {"SID=def; Path=/"}}}, "https://auth.afip.gob.ar/", "SID=def"},
        {"every Set-Cookie of one answer is kept, as separate headers or as lines of one",
         {{auth, {"A=1; Path=/", "B=2; Path=/\nC=3; Path=/"}}}, "https://auth.afip.gob.ar/x", "A=1; B=2; C=3"},
        {"a cookie without Domain stays on the host that set it",
         {{auth, {"SID=abc; Path=/"}}}, "https://ctacte.cloud.afip.gob.ar/tributos", ""},
        {"a parent-domain cookie reaches the sibling hosts of that domain",
         {{auth, {"TOKEN=t; Domain=.afip.gob.ar; Path=/"}}}, "https://ctacte.cloud.afip.gob.ar/tributos", "TOKEN=t"},
        {"but not another domain",
         {{auth, {"TOKEN=t; Domain=afip.gob.ar; Path=/"}}},
         "https://servicios1.afip.gov.ar/tramites_con_clave_fiscal/ccam/P04_ctacte.asp", ""},
        {"a host may not set cookies for a domain it does not belong to",
         {{auth, {"EVIL=1; Domain=example.com; Path=/"}}}, "https://www.example.com/", ""},
        {"nor for a public suffix",
         {{auth, {"WIDE=1; Domain=gob.ar; Path=/"}}}, "https://www.otro.gob.ar/", ""},
        {"a path cookie reaches its path and what lies below it",
         {{"https://servicios1.afip.gov.ar/", {"CC=1; Path=/tramites_con_clave_fiscal"}}},
         "https://servicios1.afip.gov.ar/tramites_con_clave_fiscal/ccam/P04_ctacte.asp", "CC=1"},
        {"but not a path that merely starts with the same letters",
         {{"https://servicios1.afip.gov.ar/", {"CC=1; Path=/tramites"}}},
         "https://servicios1.afip.gov.ar/tramites_con_clave_fiscal/ccam/P04_ctacte.asp", ""},
        {"the default path is the directory of the answering address",
         {{"https://servicios1.afip.gov.ar/ccam/login.asp", {"D=1"}}}, "https://servicios1.afip.gov.ar/otra/", ""},
        {"a Secure cookie never travels over plain http",
         {{auth, {"S=1; Path=/; Secure"}}}, "http://auth.afip.gob.ar/", ""},
        {"a Secure cookie travels over https",
         {{auth, {"S=1; Path=/; Secure"}}}, "https://auth.afip.gob.ar/", "S=1"},
        {"an expired cookie removes the stored one",
         {{auth, {"SID=abc; Path=/"}}, {auth, {"SID=; Path=/; Max-Age=0"}}}, "https://auth.afip.gob.ar/", ""},
        {"values without a name are ignored",
         {{auth, {"=abc; Path=/", "", "OK=1; Path=/"}}}, "https://auth.afip.gob.ar/", "OK=1"},
    };
    for (const CookieScopeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CookieJar jar;
        for (const CookieStep& step : c.answers)
            jar.storeCookies(QUrl(QString::fromLatin1(step.from)), step.setCookies);
        EXPECT_EQ(jar.cookieHeader(QUrl(QString::fromLatin1(c.requestUrl))), c.expectedHeader);
    }
}

TEST(CookieJarTest, ClearingForgetsEverything)
{
    CookieJar jar;
    const QUrl auth(QStringLiteral("https://auth.afip.gob.ar/"));
    EXPECT_TRUE(jar.isEmpty());
    jar.storeCookies(auth, {"SID=abc; Path=/", "TOKEN=t; Domain=afip.gob.ar; Path=/"});
    EXPECT_FALSE(jar.isEmpty());
    jar.clear();
    EXPECT_TRUE(jar.isEmpty());
    EXPECT_EQ(jar.cookieHeader(auth), QByteArray());
}
