#pragma once

#include "shared/domain/cuit.h"
#include "shared/domain/money.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QString>

#include <memory>
#include <optional>

namespace tallyra {

// The agency's test (homologation) or production services.
enum class ArcaEnvironment { homo, prod };
QString arcaEnvironmentText(ArcaEnvironment environment);
// "prod" reads as prod; anything else as homo, the safe side.
ArcaEnvironment arcaEnvironmentFromText(const QString& text);

// SHA-256 of a certificate's DER as 64 lowercase hexadecimal characters.
class CertificateFingerprint {
public:
    // Trims and lower-cases; anything but 64 hex digits raises FormatException quoting the input.
    explicit CertificateFingerprint(const QString& text);
    const QString& value() const { return m_value; }
    bool operator==(const CertificateFingerprint&) const = default;

private:
    QString m_value;
};
inline size_t qHash(const CertificateFingerprint& f, size_t seed = 0) noexcept { return ::qHash(f.value(), seed); }

enum class ArcaCredentialsStatus { active, expired, revoked };
QString arcaCredentialsStatusText(ArcaCredentialsStatus status);
// A missing or unknown text reads as active.
ArcaCredentialsStatus arcaCredentialsStatusFromText(const std::optional<QString>& text);

struct ArcaCredentials {
    qint64 id = 0;
    CertificateFingerprint certFingerprint;
    Cuit cuit;
    QDateTime validUntil;
    QString certFilePath;
    std::optional<qint64> keyPassphraseVaultId;
    std::optional<qint64> keyVaultId;
    std::optional<QDateTime> lastWsaaLoginAt;
    ArcaCredentialsStatus status = ArcaCredentialsStatus::active;
    std::optional<QString> ownerUserId;
    bool operator==(const ArcaCredentials&) const = default;
};

// A stored login ticket's description; equality leaves out the row id.
struct WsaaToken {
    qint64 id = 0;
    QString serviceId;
    Cuit cuitRepresentada;
    QDateTime expiresAt;
    ArcaEnvironment environment = ArcaEnvironment::homo;
    std::optional<QString> ownerUserId;
    bool operator==(const WsaaToken& other) const;
};
size_t qHash(const WsaaToken& token, size_t seed = 0) noexcept;

// The two credentials of a ticket; the text form shows only their lengths.
// A ticket's credentials. Both texts are overwritten, in the buffer every copy of them shares,
// once the last copy of the ticket goes: they are set through the constructor.
struct AuthToken {
    AuthToken() = default;
    AuthToken(QString token, QString sign);

    QString token;
    QString sign;
    QString toString() const;
    bool operator==(const AuthToken& other) const { return token == other.token && sign == other.sign; }

private:
    class Wipe;
    std::shared_ptr<const Wipe> m_wipe;
};

// What a login answers: the ticket's credentials and the expiry the agency stated.
struct LoginTicket {
    AuthToken credentials;
    QDateTime expirationTime;
};

// Subject of a certificate signing request; construction refuses blank or over-long names
// with ArgumentValueError naming the field.
class CsrSubject {
public:
    CsrSubject(Cuit cuit, QString organizationName, QString commonName);
    const Cuit& cuit() const { return m_cuit; }
    const QString& organizationName() const { return m_organizationName; }
    const QString& commonName() const { return m_commonName; }
    // "CUIT " and the eleven digits.
    QString serialNumberValue() const;
    QString toString() const;
    bool operator==(const CsrSubject&) const = default;

private:
    Cuit m_cuit;
    QString m_organizationName;
    QString m_commonName;
};

enum class CondicionIva { ri, monotributo, exento, otro };
enum class PadronStatus { active, suspended, baja };

struct PadronRecord {
    Cuit cuit;
    QString razonSocial;
    CondicionIva condicionIva = CondicionIva::otro;
    std::optional<QString> domicilio;
    PadronStatus status = PadronStatus::active;
    bool operator==(const PadronRecord&) const = default;
};

struct FiscalStatus {
    qint64 id = 0;
    qint64 clientId = 0;
    Money ccmaDebt{0};
    Money tributosDebt{0};
    QDateTime fetchedAt;
    bool scrapeOk = false;
    ArcaEnvironment environment = ArcaEnvironment::homo;
    std::optional<QString> ownerUserId;
    bool operator==(const FiscalStatus&) const = default;
};

enum class DelegationStatus { delegated, notDelegated, unknown };
QString delegationStatusText(DelegationStatus status);
// A missing or unknown text reads as unknown.
DelegationStatus delegationStatusFromText(const std::optional<QString>& text);

struct Delegation {
    qint64 id = 0;
    qint64 clientId = 0;
    QString service;
    DelegationStatus status = DelegationStatus::unknown;
    std::optional<QDateTime> detectedAt;
    std::optional<QDateTime> lastVerifiedAt;
    std::optional<QString> ownerUserId;
    bool operator==(const Delegation&) const = default;
};

} // namespace tallyra
