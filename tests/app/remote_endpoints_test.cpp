/*
 * Checks how RemoteEndpoints::load turns a settings.json into addresses, starting from the
 * defaults and replacing them key by key. Each test works in its own temporary home: writeSettings
 * puts the text where settingsFilePath says and hands back the path to load. The results are
 * compared with literal addresses where a value should apply, and with a default-constructed
 * RemoteEndpoints where it should not. Where the log matters, a capture is opened before load,
 * since the warnings are raised while the file is read.
 */
#include "app/remote_endpoints.h"
#include "shared/logging/scoped_log_capture.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace tallyra;

namespace {

// Returns the path that load expects. The QFile is local, so it is flushed and closed on return,
// and a load that follows reads the whole content.
QString writeSettings(const test::TempHome& home, const QByteArray& content)
{
    // QFile::open does not create parent folders, so the product folder has to exist first.
    QDir().mkpath(home.productDir());
    const QString path = RemoteEndpoints::settingsFilePath(home.paths());
    QFile file(path);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns a QString.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}

// Compares field by field against a fresh object instead of repeating the addresses, so changing a
// default needs no edit here. A field added to RemoteEndpoints needs its own line, or a wrong
// value in it would go unnoticed.
void expectDefaults(const RemoteEndpoints& endpoints)
{
    const RemoteEndpoints defaults;
    EXPECT_EQ(endpoints.makerApi, defaults.makerApi);
    EXPECT_EQ(endpoints.makerWeb, defaults.makerWeb);
    EXPECT_EQ(endpoints.makerAdmin, defaults.makerAdmin);
    EXPECT_EQ(endpoints.messagingApi, defaults.messagingApi);
    EXPECT_EQ(endpoints.messagingBusiness, defaults.messagingBusiness);
    EXPECT_EQ(endpoints.taxAgency, defaults.taxAgency);
    EXPECT_EQ(endpoints.taxAgencyTest, defaults.taxAgencyTest);
    EXPECT_EQ(endpoints.updates, defaults.updates);
    EXPECT_EQ(endpoints.taxAgencyAuth, defaults.taxAgencyAuth);
    EXPECT_EQ(endpoints.taxAgencyAuthTest, defaults.taxAgencyAuthTest);
    EXPECT_EQ(endpoints.taxAgencyPortal.auth, defaults.taxAgencyPortal.auth);
    EXPECT_EQ(endpoints.taxAgencyPortal.services, defaults.taxAgencyPortal.services);
    EXPECT_EQ(endpoints.taxAgencyPortal.account, defaults.taxAgencyPortal.account);
    EXPECT_EQ(endpoints.taxAgencyPortal.constancia, defaults.taxAgencyPortal.constancia);
    EXPECT_EQ(endpoints.support.phone, defaults.support.phone);
    EXPECT_EQ(endpoints.support.clickToChatBase, defaults.support.clickToChatBase);
}

TEST(RemoteEndpointsTest, TheFileInTheProductFolderOverridesKeyByKey)
{
    test::TempHome home;
    EXPECT_EQ(RemoteEndpoints::settingsFilePath(home.paths()), home.productDir() + QStringLiteral("/settings.json"));
    // Each key has a different value, so a key read into the wrong field shows up. The last one is
    // unknown and holds an object, and must not disturb the others.
    const QString path = writeSettings(home, R"({
        "makerApiBaseUrl": "http://127.0.0.1:4010/",
        "makerWebBaseUrl": "https://web.example.test/base",
        "makerAdminBaseUrl": "https://admin.example.test",
        "messagingApiBaseUrl": "http://localhost:4011",
        "messagingBusinessBaseUrl": "https://business.example.test/",
        "taxAgencyBaseUrl": "https://afip.example.test",
        "taxAgencyTestBaseUrl": "https://homo.example.test",
        "updatesBaseUrl": "https://updates.example.test/",
        "taxAgencyAuthBaseUrl": "https://auth.example.test",
        "taxAgencyAuthTestBaseUrl": "http://127.0.0.1:4014",
        "taxAgencyPortalAuthBaseUrl": "https://auth.portal.example.test/",
        "taxAgencyPortalServicesBaseUrl": "http://127.0.0.1:4015",
        "taxAgencyPortalAccountBaseUrl": "https://cuenta.portal.example.test",
        "taxAgencyPortalConstanciaBaseUrl": "https://constancia.portal.example.test",
        "supportPhone": "+54 9 11 1234-5678",
        "supportClickToChatBaseUrl": "https://chat.example.test/",
        "somethingElse": {"ignored": true}
    })");
    const RemoteEndpoints endpoints = RemoteEndpoints::load(path);
    EXPECT_EQ(endpoints.makerApi, QUrl(QStringLiteral("http://127.0.0.1:4010")));
    // A path is part of the base and stays: "/base" is kept.
    EXPECT_EQ(endpoints.makerWeb, QUrl(QStringLiteral("https://web.example.test/base")));
    EXPECT_EQ(endpoints.messagingApi, QUrl(QStringLiteral("http://localhost:4011")));
    EXPECT_EQ(endpoints.makerAdmin, QUrl(QStringLiteral("https://admin.example.test")));
    EXPECT_EQ(endpoints.messagingBusiness, QUrl(QStringLiteral("https://business.example.test")));
    EXPECT_EQ(endpoints.taxAgency, QUrl(QStringLiteral("https://afip.example.test")));
    EXPECT_EQ(endpoints.taxAgencyTest, QUrl(QStringLiteral("https://homo.example.test")));
    EXPECT_EQ(endpoints.updates, QUrl(QStringLiteral("https://updates.example.test")));
    EXPECT_EQ(endpoints.taxAgencyAuth, QUrl(QStringLiteral("https://auth.example.test")));
    EXPECT_EQ(endpoints.taxAgencyAuthTest, QUrl(QStringLiteral("http://127.0.0.1:4014")));
    EXPECT_EQ(endpoints.taxAgencyPortal.auth, QUrl(QStringLiteral("https://auth.portal.example.test")));
    EXPECT_EQ(endpoints.taxAgencyPortal.services, QUrl(QStringLiteral("http://127.0.0.1:4015")));
    EXPECT_EQ(endpoints.taxAgencyPortal.account, QUrl(QStringLiteral("https://cuenta.portal.example.test")));
    EXPECT_EQ(endpoints.taxAgencyPortal.constancia, QUrl(QStringLiteral("https://constancia.portal.example.test")));
    EXPECT_EQ(endpoints.support.phone, QStringLiteral("+54 9 11 1234-5678"));
    // Held as text, not as a QUrl, yet it loses its final slash like the addresses.
    EXPECT_EQ(endpoints.support.clickToChatBase, QStringLiteral("https://chat.example.test"));
}

TEST(RemoteEndpointsTest, AMissingOrBrokenFileGivesTheDefaults)
{
    const QByteArray broken[] = {
        R"({"makerApiBaseUrl": "http://127.0.0.1:4010")",  // cut short
        R"(["http://127.0.0.1:4010"])",                      // not an object
        "",
        "\xff\xfe not json",
    };
    // Home and capture are made anew in every round, so the count of one warning below belongs to
    // this content alone.
    for (const QByteArray& content : broken) {
        test::TempHome home;
        SCOPED_TRACE(content.toStdString());
        ScopedLogCapture capture;
        expectDefaults(RemoteEndpoints::load(writeSettings(home, content)));
        const auto records = capture.recordsOf(QStringLiteral("tallyra.app.remote_endpoints"));
        // ASSERT, because front() on an empty list is undefined.
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records.front().level, LogLevel::warning);
        EXPECT_TRUE(records.front().message.startsWith(QStringLiteral("settings.json is broken")));
    }
    // A file that does not exist is the normal case, not a broken one: the same defaults, but
    // without a warning. The home is left without a settings file for this.
    test::TempHome empty;
    ScopedLogCapture capture;
    expectDefaults(RemoteEndpoints::load(RemoteEndpoints::settingsFilePath(empty.paths())));
    // Looks at the records of every category, not just the endpoints' own, so load must stay
    // silent altogether.
    EXPECT_TRUE(capture.records().isEmpty());
}

TEST(RemoteEndpointsTest, AnUnusableValueKeepsItsDefaultWhileTheOthersApply)
{
    test::TempHome home;
    // Each value fails in its own way, among them a number instead of text, a scheme other than
    // http or https, a query after the host, and a phone without digits. Only the last key is
    // usable.
    const QString path = writeSettings(home, R"({
        "makerApiBaseUrl": 8080,
        "makerWebBaseUrl": "ftp://files.example.test",
        "messagingApiBaseUrl": "no es una dirección",
        "taxAgencyBaseUrl": "https://afip.example.test?x=1",
        "supportPhone": "sin número",
        "supportClickToChatBaseUrl": "",
        "taxAgencyTestBaseUrl": "https://homo.example.test"
    })");
    const RemoteEndpoints endpoints = RemoteEndpoints::load(path);
    const RemoteEndpoints defaults;
    EXPECT_EQ(endpoints.makerApi, defaults.makerApi);
    EXPECT_EQ(endpoints.makerWeb, defaults.makerWeb);
    EXPECT_EQ(endpoints.messagingApi, defaults.messagingApi);
    EXPECT_EQ(endpoints.taxAgency, defaults.taxAgency);
    EXPECT_EQ(endpoints.support.phone, defaults.support.phone);
    EXPECT_EQ(endpoints.support.clickToChatBase, defaults.support.clickToChatBase);
    // The good key still applies beside the rejected ones, so a bad value costs its own field and
    // not the whole file.
    EXPECT_EQ(endpoints.taxAgencyTest, QUrl(QStringLiteral("https://homo.example.test")));
}

TEST(RemoteEndpointsTest, AnAddressThatWouldCarryATokenInClearKeepsItsDefault)
{
    test::TempHome home;
    const QString path = writeSettings(home, R"({
        "makerApiBaseUrl": "http://api.example.test",
        "messagingApiBaseUrl": "http://10.0.0.5:8080",
        "taxAgencyBaseUrl": "http://[::1]:4012",
        "taxAgencyTestBaseUrl": "http://127.0.0.2:4013",
        "updatesBaseUrl": "http://updates.example.test"
    })");
    ScopedLogCapture capture;
    const RemoteEndpoints endpoints = RemoteEndpoints::load(path);
    const RemoteEndpoints defaults;
    EXPECT_EQ(endpoints.makerApi, defaults.makerApi);
    EXPECT_EQ(endpoints.messagingApi, defaults.messagingApi);
    EXPECT_EQ(endpoints.taxAgency, QUrl(QStringLiteral("http://[::1]:4012")));
    EXPECT_EQ(endpoints.taxAgencyTest, QUrl(QStringLiteral("http://127.0.0.2:4013")));
    EXPECT_EQ(endpoints.updates, defaults.updates);
    const auto records = capture.recordsOf(QStringLiteral("tallyra.app.remote_endpoints"));
    // Five addresses less the two loopback ones leaves three rejected, with one warning for each.
    ASSERT_EQ(records.size(), 3);
    for (const auto& record : records) {
        EXPECT_EQ(record.level, LogLevel::warning);
        EXPECT_TRUE(record.message.contains(QStringLiteral("must be an https address"))) << record.message.toStdString();
    }
}

} // namespace
