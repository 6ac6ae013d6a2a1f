#include "arca/domain/arca_types.h"

#include "shared/domain/argument_value_error.h"
#include "shared/domain/format_exception.h"
#include "vault/domain/secret_text.h"

#include <QRegularExpression>

namespace tallyra {

QString arcaEnvironmentText(ArcaEnvironment environment)
{
    return environment == ArcaEnvironment::prod ? QStringLiteral("prod") : QStringLiteral("homo");
}

ArcaEnvironment arcaEnvironmentFromText(const QString& text)
{
    return text == QLatin1String("prod") ? ArcaEnvironment::prod : ArcaEnvironment::homo;
}

CertificateFingerprint::CertificateFingerprint(const QString& text) : m_value(text.trimmed().toLower())
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    if (!hex.match(m_value).hasMatch())
        throw FormatException(QStringLiteral("CertificateFingerprint must be a 64-char hex string, got: ") + text);
}

QString arcaCredentialsStatusText(ArcaCredentialsStatus status)
{
    switch (status) {
    case ArcaCredentialsStatus::expired: return QStringLiteral("expired");
    case ArcaCredentialsStatus::revoked: return QStringLiteral("revoked");
    case ArcaCredentialsStatus::active: break;
    }
    return QStringLiteral("active");
}

ArcaCredentialsStatus arcaCredentialsStatusFromText(const std::optional<QString>& text)
{
    if (text == QStringLiteral("expired"))
        return ArcaCredentialsStatus::expired;
    if (text == QStringLiteral("revoked"))
        return ArcaCredentialsStatus::revoked;
    return ArcaCredentialsStatus::active;
}

bool WsaaToken::operator==(const WsaaToken& other) const
{
    return serviceId == other.serviceId && cuitRepresentada == other.cuitRepresentada && expiresAt == other.expiresAt
        && environment == other.environment && ownerUserId == other.ownerUserId;
}

size_t qHash(const WsaaToken& token, size_t seed) noexcept
{
    return qHashMulti(seed, token.serviceId, token.cuitRepresentada, token.expiresAt.toMSecsSinceEpoch(),
                      int(token.environment), token.ownerUserId.value_or(QString()), token.ownerUserId.has_value());
}

class AuthToken::Wipe {
public:
    Wipe(QString token, QString sign)
        : m_token(std::move(token))
        , m_sign(std::move(sign))
    {
    }
    ~Wipe()
    {
        wipe(m_token);
        wipe(m_sign);
    }
    Wipe(const Wipe&) = delete;
    Wipe& operator=(const Wipe&) = delete;

private:
    QString m_token;
    QString m_sign;
};

AuthToken::AuthToken(QString token, QString sign)
    : token(std::move(token))
    , sign(std::move(sign))
    , m_wipe(std::make_shared<const Wipe>(this->token, this->sign))
{
}

QString AuthToken::toString() const
{
    return QStringLiteral("AuthToken(token: [") + QString::number(token.size()) + QStringLiteral(" chars], sign: [")
        + QString::number(sign.size()) + QStringLiteral(" chars])");
}

namespace {
void checkSubjectName(const QString& field, const QString& value)
{
    if (value.trimmed().isEmpty())
        throw ArgumentValueError(QStringLiteral("no puede estar vacío"), field, value);
    if (value.size() > 64)
        throw ArgumentValueError(QStringLiteral("máximo 64 caracteres"), field, value);
}
} // namespace

CsrSubject::CsrSubject(Cuit cuit, QString organizationName, QString commonName)
    : m_cuit(std::move(cuit)), m_organizationName(std::move(organizationName)), m_commonName(std::move(commonName))
{
    checkSubjectName(QStringLiteral("organizationName"), m_organizationName);
    checkSubjectName(QStringLiteral("commonName"), m_commonName);
}

QString CsrSubject::serialNumberValue() const
{
    return QStringLiteral("CUIT ") + m_cuit.digits();
}

QString CsrSubject::toString() const
{
    return QStringLiteral("CsrSubject(cuit: ") + m_cuit.digits() + QStringLiteral(", O: ") + m_organizationName
        + QStringLiteral(", CN: ") + m_commonName + QLatin1Char(')');
}

QString delegationStatusText(DelegationStatus status)
{
    switch (status) {
    case DelegationStatus::delegated: return QStringLiteral("delegated");
    case DelegationStatus::notDelegated: return QStringLiteral("not_delegated");
    case DelegationStatus::unknown: break;
    }
    return QStringLiteral("unknown");
}

DelegationStatus delegationStatusFromText(const std::optional<QString>& text)
{
    if (text == QStringLiteral("delegated"))
        return DelegationStatus::delegated;
    if (text == QStringLiteral("not_delegated"))
        return DelegationStatus::notDelegated;
    return DelegationStatus::unknown;
}

} // namespace tallyra
