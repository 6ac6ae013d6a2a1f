#pragma once

#include "audit/application/audit_service.h"
#include "audit/audit_module.h"
#include "db/disk_open.h"
#include "platform/clock.h"
#include "platform/in_memory_secure_store.h"
#include "platform/keychain_secure_store.h"
#include "schema/tallyra_database.h"
#include "settings/api_log/sqlite_api_log_repository.h"
#include "shared/application/cached_future.h"
#include "shared/lifecycle/closing_list.h"
#include "support/detached_work.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "whatsapp/application/selecting_message_port.h"
#include "whatsapp/domain/whatsapp_credentials.h"
#include "whatsapp/whatsapp_module.h"

#include <gtest/gtest.h>

#include <QFile>

#include <memory>
#include <optional>

namespace tallyra::test {

// A secure store that is there, or that fails every call as a machine without a keyring does.
class SwitchableSecureStore final : public SecureStore {
public:
    bool failReads = false;
    bool failWrites = false;
    InMemorySecureStore inner;

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        if (failReads)
            throw SecureStoreException(QStringLiteral("read \"") + key + QStringLiteral("\": no keyring"));
        return inner.read(key);
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        if (failWrites)
            throw SecureStoreException(QStringLiteral("write \"") + key + QStringLiteral("\": no keyring"));
        return inner.write(key, value);
    }
    QCoro::Task<void> remove(QString key) override { return inner.remove(key); }
};

inline const QString kAccessToken = QStringLiteral("EAAG-secret-token-4f9c2b7d");
inline const QString kAccountToken = QStringLiteral("acct-bearer-91e0");

// The messaging area over a real database file, with the cloud API and the maker's API played by
// one loopback server, and the keyring in memory.
struct WhatsAppRig {
    TempHome home;
    TallyraDatabase db{openOnDiskDatabase(home.sharedPaths())};
    std::shared_ptr<ManualClock> clock =
        std::make_shared<ManualClock>(QDateTime(QDate(2026, 3, 2), QTime(11, 30, 0), Qt::UTC));
    LoopbackHttpServer server;
    std::shared_ptr<SwitchableSecureStore> store = std::make_shared<SwitchableSecureStore>();
    std::optional<QString> accountToken = kAccountToken;
    ClosingList atEnd;
    AuditModule audit{AuditModule::Deps{.database = db, .clock = clock}};
    std::unique_ptr<WhatsAppModule> module;

    WhatsAppRig()
    {
        module = std::make_unique<WhatsAppModule>(WhatsAppModule::Deps{
            .database = db,
            .clock = clock,
            .apiLog = std::make_shared<SqliteApiLogRepository>(),
            .secureStore = store,
            // A copy: co_return of the member itself would move out of it.
            .accountBearerToken = [this]() -> QCoro::Task<std::optional<QString>> {
                std::optional<QString> token = accountToken;
                co_return token;
            },
            .messagingApi = server.baseUrl(),
            .makerApi = server.baseUrl(),
            .atEnd = atEnd,
            .audit = [this] { return std::shared_ptr<AuditServicePort>(audit.service()); },
        });
    }
    ~WhatsAppRig()
    {
        atEnd.closeAll();
        finishDetachedWork();
        db.close();
    }

    db::QueryResult query(const QString& sql, db::SqlParams params = {})
    {
        return runTask(db.select(sql, std::move(params)));
    }
    void exec(const QString& sql, db::SqlParams params = {}) { runTask(db.execute(sql, std::move(params))); }

    // A linked studio: the row enabled and verified, the token in the keyring.
    void link(const QString& phoneNumberId = QStringLiteral("1098765"), bool verified = true)
    {
        exec(QStringLiteral("INSERT OR REPLACE INTO whatsapp_settings (id, enabled, phone_number_id, waba_id, "
                            "display_phone, connection_verified) VALUES (1, 1, ?, 'WABA-77', 'Estudio Pérez', ?)"),
             {phoneNumberId, qint64(verified ? 1 : 0)});
        runTask(store->inner.write(QStringLiteral("whatsapp.access_token"), kAccessToken));
        module->credentials().invalidate();
    }

    // The bytes of the database file and its journals, as any tool reading them would see.
    QByteArray everythingWritten()
    {
        QByteArray all;
        for (const QString& name : {QStringLiteral("tallyra.db"), QStringLiteral("tallyra.db-wal"),
                                    QStringLiteral("tallyra.db-journal")}) {
            QFile file(home.productDir() + QLatin1Char('/') + name);
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }
};

} // namespace tallyra::test
