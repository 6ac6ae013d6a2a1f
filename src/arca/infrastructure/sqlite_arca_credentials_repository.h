#pragma once

#include "arca/domain/arca_ports.h"
#include "arca/domain/certificate_ports.h"

namespace tallyra {

namespace db {
class Executor;
}

// The studio's certificate records in arca_credentials; the newest row without owner is current.
class SqliteArcaCredentialsRepository final : public ArcaCredentialsRepository {
public:
    explicit SqliteArcaCredentialsRepository(db::Executor& database)
        : m_database(database)
    {
    }

    QCoro::Task<std::optional<ArcaCredentials>> get() override;
    // Adds the record as the newest. A record of the same certificate (re-import) is replaced,
    // so it becomes current with its new key row instead of failing on the unique fingerprint.
    QCoro::Task<void> save(ArcaCredentials credentials) override;

private:
    db::Executor& m_database;
};

// The store above over whichever executor the caller holds.
ArcaCredentialsRepositoryOn arcaCredentialsOn();

} // namespace tallyra
