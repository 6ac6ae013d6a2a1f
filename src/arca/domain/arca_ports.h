#pragma once

#include "arca/domain/arca_types.h"
#include "vault/domain/secret_text.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace tallyra {

// Hands out the ticket credentials for an agency web service on behalf of a taxpayer.
class ArcaAuthPort {
public:
    virtual ~ArcaAuthPort() = default;
    virtual QCoro::Task<AuthToken> tokenFor(QString service, Cuit cuit,
                                            std::optional<QString> currentUser = std::nullopt) = 0;
};

// Stored login tickets.
class WsaaTokenRepository {
public:
    virtual ~WsaaTokenRepository() = default;
    // The ticket still usable at now, if any.
    virtual QCoro::Task<std::optional<AuthToken>> getValid(QString serviceId, Cuit cuit, ArcaEnvironment environment,
                                                           QDateTime now, std::optional<QString> currentUser) = 0;
    virtual QCoro::Task<void> upsert(WsaaToken token, AuthToken credentials) = 0;
};

// The studio's certificate records.
class ArcaCredentialsRepository {
public:
    virtual ~ArcaCredentialsRepository() = default;
    // The newest record without owner.
    virtual QCoro::Task<std::optional<ArcaCredentials>> get() = 0;
    virtual QCoro::Task<void> save(ArcaCredentials credentials) = 0;
};

class FiscalStatusRepository {
public:
    virtual ~FiscalStatusRepository() = default;
    virtual QCoro::Task<void> upsert(FiscalStatus status) = 0;
    virtual QCoro::Task<std::optional<FiscalStatus>> getForClient(qint64 clientId) = 0;
};

class DelegationRepository {
public:
    virtual ~DelegationRepository() = default;
    virtual QCoro::Task<QList<Delegation>> listForClient(qint64 clientId) = 0;
};

// Reads a client's two debt figures from the agency's web portal, logged in as `loginCuit`
// with that CUIT's own portal password.
class FiscalStatusPort {
public:
    virtual ~FiscalStatusPort() = default;
    virtual QCoro::Task<FiscalStatus> scrape(SecretText claveFiscal, Cuit loginCuit, qint64 clientId,
                                             ArcaEnvironment environment) = 0;
};

// One portal password ("clave fiscal") per client, sealed under the vault. Both operations fail
// with StateError while the vault is locked.
class ArcaClaveFiscalRepository {
public:
    virtual ~ArcaClaveFiscalRepository() = default;
    // Seals and stores the password; older passwords of the client go in the same transaction.
    virtual QCoro::Task<void> store(qint64 clientId, SecretText claveFiscal) = 0;
    // The client's password; ScrapingError.noCredentials when none is stored.
    virtual QCoro::Task<SecretText> decrypt(qint64 clientId) = 0;
};

namespace padron {
// The registry's web service, as named in a login ticket request.
inline const QString kService = QStringLiteral("ws_sr_constancia_inscripcion");
} // namespace padron

// The taxpayer registry.
class PadronPort {
public:
    virtual ~PadronPort() = default;
    virtual QCoro::Task<PadronRecord> getPersona(Cuit cuit, AuthToken token, ArcaEnvironment environment) = 0;
};

} // namespace tallyra

namespace tallyra {

// The registry lookup the new-client dialog asks; fails with an ArcaError.
class PadronLookupPort {
public:
    virtual ~PadronLookupPort() = default;
    virtual QCoro::Task<PadronRecord> getPersona(Cuit cuit) = 0;
};

} // namespace tallyra
