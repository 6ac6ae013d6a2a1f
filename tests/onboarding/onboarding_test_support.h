/*
 * Builds a complete OnboardingModule over a temporary on-disk database, a loopback server and a
 * clock set by hand. Tests steer it by changing the rig's fields: the token and machine id are
 * looked up when their reader runs, so a change made halfway through a test counts from the next
 * read. Teardown has a fixed order, kept in the destructor.
 */
#pragma once

#include "db/disk_open.h"
#include "onboarding/account_services.h"
#include "onboarding/onboarding_module.h"
#include "platform/clock.h"
#include "settings/application/studio_settings_service.h"
#include "settings/infrastructure/sqlite_studio_settings_repository.h"
#include "schema/tallyra_database.h"
#include "shared/lifecycle/closing_list.h"
#include "support/detached_work.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <memory>

namespace tallyra::test {

// The onboarding area over a real database file, with the maker's API played by a loopback server.
struct OnboardingRig {
    // Members are built in this order, and later ones use earlier ones: db opens under home's
    // paths, and studio needs clock, home and db.
    TempHome home;
    TallyraDatabase db{openOnDiskDatabase(home.sharedPaths())};
    LoopbackHttpServer server;
    ClosingList atEnd;
    // Expected times in the tests count from here: an expiry one hour after now, for example, is
    // 16:00 UTC.
    std::shared_ptr<ManualClock> clock =
        std::make_shared<ManualClock>(QDateTime(QDate(2026, 3, 2), QTime(15, 0), Qt::UTC));
    std::shared_ptr<StudioSettingsService> studio = std::make_shared<StudioSettingsService>(
        std::make_shared<SqliteStudioSettingsRepository>(clock), home.sharedPaths(), db);
    // What the account's token reader and the installation's id reader give; a failure when unset.
    std::optional<QString> token = QStringLiteral("jwt-1");
    // Wins over token: the reader throws before it looks at the value.
    bool tokenFails = false;
    std::optional<QString> machineId = QStringLiteral("machine-7");
    bool crashDetected = false;
    std::unique_ptr<OnboardingModule> module;

    explicit OnboardingRig(bool crash = false) : crashDetected(crash)
    {
        // The two readers capture this, so the rig must stay where it was built. Its unique_ptr
        // member and declared destructor already rule out copying and moving it.
        module = std::make_unique<OnboardingModule>(OnboardingModule::Deps{
            .database = db,
            .makerApi = server.baseUrl(),
            .atEnd = atEnd,
            .clock = clock,
            .accountToken = [this] { return readToken(); },
            .installationId = [this] { return readMachineId(); },
            .studioSettings = studio,
            .crashDetected = crashDetected,
        });
    }

    AccountServices& account() { return module->account(); }

    // Being a coroutine, it keeps the exception in its task, and the caller meets it on awaiting
    // the task, not on making the call.
    QCoro::Task<std::optional<QString>> readToken()
    {
        if (tokenFails)
            throw StateError(QStringLiteral("keyring locked"));
        std::optional<QString> copy = token; // QCoro would move from a member
        co_return copy;
    }
    QCoro::Task<QString> readMachineId()
    {
        if (!machineId)
            throw StateError(QStringLiteral("no machine id"));
        QString copy = *machineId;
        co_return copy;
    }
    ~OnboardingRig()
    {
        // Runs while the module and the other members are still alive. Detached work may still use
        // the database, so that work is finished before db closes.
        atEnd.closeAll();
        finishDetachedWork();
        db.close();
    }

    db::QueryResult query(const QString& sql, db::SqlParams params = {})
    {
        return runTask(db.select(sql, std::move(params)));
    }

    // An answer of the terms endpoint.
    static QByteArray termsBody(const QString& version, const QString& content = QStringLiteral("# Términos"))
    {
        // Both texts go in unescaped, so they must already be fit for a JSON string. The time
        // carries an offset: 12:30 at -03:00 is 15:30 UTC.
        return QStringLiteral(R"({"productCode":"tallyra","version":"%1","content":"%2","publishedAt":"2026-03-01T12:30:00-03:00"})")
            .arg(version, content)
            .toUtf8();
    }
};

} // namespace tallyra::test
