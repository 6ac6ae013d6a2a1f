#pragma once

#include "app/database_init.h"
#include "app/providers.h"
#include "platform/in_memory_secure_store.h"
#include "platform/url_opener.h"
#include "support/detached_work.h"
#include "support/loopback_http_server.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

namespace tallyra::test {

// Opens nothing: a test never starts the browser.
class NoUrls : public UrlOpener {
public:
    bool openUrl(const QUrl&) override { return true; }
};

// The application's providers over a throwaway home, with an in-memory keyring.
inline Providers::Overrides overridesFor(const TempHome& home)
{
    Providers::Overrides overrides;
    overrides.paths = home.sharedPaths();
    overrides.urlOpener = std::make_shared<NoUrls>();
    overrides.secureStore = std::make_shared<InMemorySecureStore>();
    overrides.beforeEnd = [] { finishDetachedWork(); };
    return overrides;
}

// The same, with the error reports and the update check of the run going to a loopback server,
// never to the maker.
inline Providers::Overrides overridesFor(const TempHome& home, const LoopbackHttpServer& server)
{
    QDir().mkpath(home.productDir());
    QFile settings(home.productDir() + QStringLiteral("/settings.json"));
    EXPECT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(QJsonDocument(QJsonObject{{QStringLiteral("makerApiBaseUrl"), server.baseUrl().toString()},
                                             {QStringLiteral("updatesBaseUrl"), server.baseUrl().toString()}})
                       .toJson());
    return overridesFor(home);
}

inline bool waitForState(const DatabaseInit& init, DatabaseInit::State state)
{
    return QTest::qWaitFor([&] { return init.state() == state; }, 60000);
}

} // namespace tallyra::test
