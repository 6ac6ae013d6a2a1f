/*
 * Checks that one version string, the build's own, reaches the places that report it: the update
 * request, the database error report and the support ticket. The update check runs against a
 * loopback feed so the request can be read back.
 */
#include "core/version.h"
#include "db/schema_version.h"
#include "onboarding/account_services.h"
#include "onboarding/application/update_check.h"
#include "platform/qt_http_client.h"
#include "support/loopback_http_server.h"
#include "support/run_task.h"
#include "telemetry/domain/database_error_payload.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <nlohmann/json.hpp>

using namespace tallyra;

namespace {

// CMake's project version and build number, as the build passed them.
QString builtVersion()
{
    // The literals are joined at compile time: version "1.2.3" and build "45" would give
    // "1.2.3+45".
    return QStringLiteral(TALLYRA_TEST_PROJECT_VERSION "+" TALLYRA_TEST_BUILD_NUMBER);
}

} // namespace

TEST(ProductVersionTest, UpdateChecksErrorReportsAndTicketsCarryTheBuildsVersion)
{
    EXPECT_EQ(productVersion(), builtVersion());

    // What the update feed is told.
    test::LoopbackHttpServer feed;
    // An empty 204 answer means there is no newer version, hence the nullopt below.
    feed.setDefaultReply(test::LoopbackHttpServer::answer(204));
    auto http = std::make_shared<QtHttpClient>();
    UpdateCheck check(http, feed.baseUrl());
    EXPECT_EQ(test::runTask(check.latest()), std::nullopt);
    http->close();
    ASSERT_EQ(feed.requests().size(), 1);
    const QByteArray path = feed.requests().at(0).path;
    // Eight is the length of "version=". When no '&' follows, end is -1 and the rest of the path
    // is taken. Decoding turns an escaped "%2B" back into the plus sign.
    const qsizetype start = path.indexOf("version=") + 8;
    const qsizetype end = path.indexOf('&', start);
    EXPECT_EQ(QUrl::fromPercentEncoding(path.mid(start, end < 0 ? -1 : end - start)), builtVersion())
        << path.constData();

    // What an error report says.
    const DatabaseErrorPayload report =
        DatabaseErrorPayload::fromError(QStringLiteral("boom"), QStringLiteral("StateError"), db::kSchemaVersion, QStringLiteral("m"),
                                        QDateTime(QDate(2026, 12, 15), QTime(9, 0), Qt::UTC), QString(), std::nullopt);
    EXPECT_EQ(QString::fromStdString(report.toJson().at("appVersion").get<std::string>()), builtVersion());

    // What a support ticket says.
    EXPECT_EQ(AccountServices::appVersion(), builtVersion());
}
