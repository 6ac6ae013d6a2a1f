/*
 * Tests the decoding of update descriptors, the version comparison that decides what counts as
 * newer, and the check that asks the feed for a release. One valid descriptor text is the base for
 * nearly everything: withKey damages a single key of it, and other variants come from small edits,
 * so a refusal can be traced to one change. The feed test runs a real HTTP client against a
 * loopback server and expects each listed failure to end in an empty result, not in an exception.
 */
#include "onboarding_test_support.h"

#include "core/version.h"
#include "onboarding/application/update_check.h"
#include "onboarding/domain/update_info.h"
#include "platform/qt_http_client.h"

#include <QElapsedTimer>
#include <QHash>
#include <QUrlQuery>

using namespace tallyra;
using test::LoopbackHttpServer;
using test::runTask;

namespace {

// The unknown key at the end shows that surplus keys are tolerated. It also keeps the nine real
// keys from being last, which withKey relies on when it drops a key together with the comma after
// it.
const char* kDescriptor = R"({"version":"2.8.0","versionCode":281,"mandatory":false,
  "downloadUrl":"https://downloads.example.com/tallyra_2.8.0.exe","sha256":"ab12","signature":"c2ln",
  "sizeBytes":45300000,"releaseNotesMd":"- Novedades","publishedAt":"2026-12-01T09:00:00-03:00","extra":[1,2]})";

QByteArray withKey(const char* key, const char* jsonValue)
{
    QByteArray text(kDescriptor);
    const QByteArray quoted = QByteArray("\"") + key + "\":";
    const qsizetype start = text.indexOf(quoted) + quoted.size();
    qsizetype end = start;
    // The value runs to the next comma or brace outside a string.
    bool inString = false;
    // The scan knows about strings but not about nesting or escaped quotes. That fits the flat
    // values of the real keys, but not the array under extra, whose first comma would end it too
    // early.
    for (; end < text.size(); ++end) {
        const char c = text.at(end);
        if (c == '"')
            inString = !inString;
        if (!inString && (c == ',' || c == '}'))
            break;
    }
    if (jsonValue)
        return text.left(start) + jsonValue + text.mid(end);
    // Drop the key with its comma.
    return text.left(start - quoted.size()) + text.mid(end + 1);
}

} // namespace

TEST(UpdateInfoTest, ADescriptorDecodesWithEveryKeyOrNotAtAll)
{
    const std::optional<UpdateInfo> info = UpdateInfo::fromJson(kDescriptor);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->version, QStringLiteral("2.8.0"));
    EXPECT_EQ(info->versionCode, 281);
    EXPECT_FALSE(info->mandatory);
    EXPECT_EQ(info->sizeBytes, 45300000);
    // The text says 09:00 at offset -03:00, which is 12:00 in UTC. The decoded value must be
    // converted, not just relabelled.
    EXPECT_EQ(info->publishedAt, QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC));
    EXPECT_EQ(info->publishedAt.timeSpec(), Qt::UTC);
    EXPECT_EQ(info->toString(), QStringLiteral("UpdateInfo(version: 2.8.0, versionCode: 281, mandatory: false, sizeBytes: 45300000)"));

    // The values are raw JSON, so "2.8" for version is a bare number where a string belongs.
    // Integers must also be written as such: 281.0 and 4.53e7 are refused although both denote
    // whole numbers.
    const struct {
        const char* key;
        const char* value; // nullptr: the key is missing
    } broken[] = {
        {"version", nullptr}, {"version", "2.8"}, {"versionCode", "\"281\""}, {"versionCode", "281.5"},
        {"versionCode", "281.0"}, {"mandatory", "\"true\""}, {"mandatory", "1"}, {"downloadUrl", "null"},
        {"sha256", nullptr}, {"signature", "[]"}, {"sizeBytes", "4.53e7"}, {"releaseNotesMd", nullptr},
        {"publishedAt", "\"ayer\""}, {"publishedAt", "1764590400"},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(std::string(b.key) + " = " + (b.value ? b.value : "(missing)"));
        const QByteArray json = withKey(b.key, b.value);
        EXPECT_FALSE(UpdateInfo::fromJson(json).has_value()) << json.toStdString();
    }
    // Valid JSON with the wrong root, then an object cut off in the middle: both have to give an
    // empty result.
    EXPECT_FALSE(UpdateInfo::fromJson("[]").has_value());
    EXPECT_FALSE(UpdateInfo::fromJson("{\"version\":").has_value());
}

TEST(UpdateInfoTest, DescriptorsAreEqualOnlyWhenAllNineFieldsAre)
{
    const UpdateInfo base = *UpdateInfo::fromJson(kDescriptor);
    EXPECT_EQ(base, *UpdateInfo::fromJson(kDescriptor));
    // Equal values must have equal hashes to work as hash keys. The changed copies below are not
    // compared by hash, since unequal values may collide.
    EXPECT_EQ(qHash(base), qHash(*UpdateInfo::fromJson(kDescriptor)));
    // One change for each field, applied to a fresh copy so that no two add up. A field added to
    // UpdateInfo needs an entry here, or equality could ignore it unnoticed.
    const QList<std::function<void(UpdateInfo&)>> changes = {
        [](UpdateInfo& i) { i.version += QLatin1Char('1'); }, [](UpdateInfo& i) { ++i.versionCode; },
        [](UpdateInfo& i) { i.mandatory = true; },              [](UpdateInfo& i) { i.downloadUrl += QLatin1Char('x'); },
        [](UpdateInfo& i) { i.sha256 += QLatin1Char('0'); },    [](UpdateInfo& i) { i.signature += QLatin1Char('A'); },
        [](UpdateInfo& i) { ++i.sizeBytes; },                   [](UpdateInfo& i) { i.releaseNotesMd.clear(); },
        [](UpdateInfo& i) { i.publishedAt = i.publishedAt.addSecs(1); },
    };
    for (qsizetype i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        UpdateInfo changed = base;
        changes.at(i)(changed);
        EXPECT_FALSE(changed == base);
    }
    EXPECT_EQ(updateStateText(UpdateState::downloading), QStringLiteral("UpdateState.downloading"));
}

TEST(UpdateInfoTest, VersionsCompareByNumbersThenBuild)
{
    const struct {
        const char* candidate;
        const char* running;
        bool above;
    } cases[] = {
        {"2.8.0", "2.7.1+20", true},    {"2.7.2", "2.7.1+20", true},     {"2.7.10", "2.7.9", true},
        {"2.7.1+21", "2.7.1+20", true}, {"3", "2.7.1+20", true},         {"2.7.1+20", "2.7.1+20", false},
        {"2.7.1", "2.7.1+20", false},   {"2.7.0+99", "2.7.1+20", false}, {"2.7.1.0", "2.7.1", false},
        {"1.99.99", "2.7.1+20", false}, {"2.8.0-rc1", "2.7.1+20", false}, {"v2.8.0", "2.7.1+20", false},
        {"", "2.7.1+20", false},        {"2.8.", "2.7.1+20", false},     {"2.8.0+", "2.7.1+20", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.candidate) + " vs " + c.running);
        EXPECT_EQ(isVersionAbove(QString::fromLatin1(c.candidate), QString::fromLatin1(c.running)), c.above);
    }
}

TEST(UpdateCheckTest, TheFeedIsAskedOnceAndOnlyANewerValidReleaseComesBack)
{
    // This counts as newer only while productVersion() is below 2.8.0. Once the product reaches
    // that version, the descriptor has to move up as well.
    const QByteArray newer(kDescriptor);
    QByteArray older = newer;
    // The quotes in the search text keep the file name inside downloadUrl unchanged. versionCode
    // stays at 281 too, so the different outcome must come from the version text.
    older.replace("\"2.8.0\"", "\"2.7.0\"");
    const struct {
        const char* name;
        LoopbackHttpServer::Reply reply;
        bool expected;
    } cases[] = {
        {"newer", LoopbackHttpServer::answer(200, newer), true},
        {"older", LoopbackHttpServer::answer(200, older), false},
        {"none (204)", LoopbackHttpServer::answer(204), false},
        {"none (404)", LoopbackHttpServer::answer(404), false},
        {"server error", LoopbackHttpServer::answer(503, "{}"), false},
        {"broken descriptor", LoopbackHttpServer::answer(200, withKey("sizeBytes", "\"big\"")), false},
        {"redirect, not followed", LoopbackHttpServer::redirect(302, QUrl(QStringLiteral("http://127.0.0.1:9/"))), false},
        {"connection dropped", LoopbackHttpServer::closeConnection(), false},
        // A body past any descriptor's size is cut off, not read.
        {"endless answer", LoopbackHttpServer::generated(200, 64 * 1024 * 1024, false, newer), false},
        // 300 ms stand for the 20 s deadline: a feed that never finishes is no release.
        {"silent", LoopbackHttpServer::stall(), false},
        {"one byte every 20 ms", LoopbackHttpServer::trickle(200, newer, 20), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A server for each case keeps the recorded requests apart, so the first one below belongs
        // to this check.
        LoopbackHttpServer server;
        server.setDefaultReply(c.reply);
        auto http = std::make_shared<QtHttpClient>();
        // The short deadline only where it is what ends the check; elsewhere one that no busy
        // machine reaches before the answer.
        const bool late = c.reply.kind == LoopbackHttpServer::Reply::Kind::stall
            || c.reply.kind == LoopbackHttpServer::Reply::Kind::trickle;
        UpdateCheck check(http, server.baseUrl(), productVersion(),
                          late ? std::chrono::milliseconds(300) : std::chrono::milliseconds(60000));
        QElapsedTimer clock;
        clock.start();
        const std::optional<UpdateInfo> found = runTask(check.latest());
        EXPECT_EQ(found.has_value(), c.expected);
        // Far below the trickle's end and the program's 20 s.
        if (late) {
            EXPECT_LT(clock.elapsed(), 15000);
        }
        // Qt sends a request again by itself once when the connection closes before any answer.
        ASSERT_GE(server.requests().size(), 1);
        const QByteArray path = server.requests().at(0).path;
        EXPECT_TRUE(path.startsWith("/api/updates/latest?")) << path.toStdString();
        // The recorded path has no scheme or host, so a placeholder is put in front to let QUrl
        // parse it.
        const QUrlQuery query(QUrl::fromEncoded("http://x" + path));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("product")), QStringLiteral("tallyra"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("platform")), QStringLiteral("windows"));
        // A version may contain a plus sign, which can travel as a percent escape; full decoding
        // restores it before the comparison.
        EXPECT_EQ(query.queryItemValue(QStringLiteral("version"), QUrl::FullyDecoded), productVersion());
        EXPECT_FALSE(server.requests().at(0).hasHeader("authorization"));
    }
}
