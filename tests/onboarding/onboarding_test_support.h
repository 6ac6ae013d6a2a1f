#pragma once

#include "db/disk_open.h"
#include "onboarding/onboarding_module.h"
#include "schema/tallyra_database.h"
#include "shared/lifecycle/closing_list.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <memory>

namespace tallyra::test {

// The onboarding area over a real database file, with the maker's API played by a loopback server.
struct OnboardingRig {
    TempHome home;
    TallyraDatabase db{openOnDiskDatabase(home.sharedPaths())};
    LoopbackHttpServer server;
    ClosingList atEnd;
    std::unique_ptr<OnboardingModule> module;

    OnboardingRig()
    {
        module = std::make_unique<OnboardingModule>(OnboardingModule::Deps{
            .database = db,
            .makerApi = server.baseUrl(),
            .atEnd = atEnd,
        });
    }
    ~OnboardingRig()
    {
        atEnd.closeAll();
        db.close();
    }

    db::QueryResult query(const QString& sql, db::SqlParams params = {})
    {
        return runTask(db.select(sql, std::move(params)));
    }

    // An answer of the terms endpoint.
    static QByteArray termsBody(const QString& version, const QString& content = QStringLiteral("# Términos"))
    {
        return QStringLiteral(R"({"productCode":"tallyra","version":"%1","content":"%2","publishedAt":"2026-03-01T12:30:00-03:00"})")
            .arg(version, content)
            .toUtf8();
    }
};

} // namespace tallyra::test
