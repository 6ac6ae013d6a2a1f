#pragma once

#include "core/error.h"

#include <QString>

namespace tallyra {

// Every expected failure of the agency integration. Screens show userMessage(); logs and logic
// read technicalDetail(), whose fixed tag before ": " is what callers test.
class ArcaError : public Error {
public:
    const QString& userMessage() const { return m_userMessage; }
    const QString& technicalDetail() const { return m_technicalDetail; }
    bool hasTag(const QString& tag) const { return m_technicalDetail.startsWith(tag); }
    // "<Kind>(<technical detail>)".
    QString toString() const override;

protected:
    ArcaError(QString technicalDetail, QString userMessage);

private:
    QString m_technicalDetail;
    QString m_userMessage;
};

class CertificateError : public ArcaError {
public:
    static CertificateError invalidFormat(const QString& detail);
    static CertificateError wrongPassphrase(const QString& detail);
    static CertificateError missing(const QString& pathOrReason);
    // The key is sealed in the vault, which is locked: unlocking it is all that is needed.
    static CertificateError vaultLocked(const QString& reason);
    // date: already written as dd/MM/yyyy.
    static CertificateError expired(const QString& date);
    static CertificateError wrongCuit();
    static CertificateError cuitMismatch(const QString& detail);
    static CertificateError keyMismatch();
    // A file chosen for the certificate or the key that cannot be one; `message` says why.
    static CertificateError unusableFile(const QString& detail, const QString& message);
    QString typeName() const override { return QStringLiteral("CertificateError"); }

private:
    using ArcaError::ArcaError;
};

class WsaaError : public ArcaError {
public:
    static WsaaError tokenParse(const QString& detail);
    static WsaaError signature(const QString& detail);
    static WsaaError notAuthorized(const QString& faultCode, const QString& faultString);
    static WsaaError unknownFault(const QString& faultCode, const QString& faultString);
    QString typeName() const override { return QStringLiteral("WsaaError"); }

private:
    using ArcaError::ArcaError;
};

class NetworkError : public ArcaError {
public:
    static NetworkError timeout(const QString& detail);
    // No connection could be made (refused, unknown host, TLS refused): nothing was sent.
    static NetworkError unreachable(const QString& detail);
    // The connection dropped after the request left, before a full answer.
    static NetworkError connectionLost(const QString& detail);
    static NetworkError serverError(int status, const QString& detail);
    // An answer longer than any the agency sends; refused before it is read whole.
    static NetworkError answerTooLarge(const QString& detail);
    QString typeName() const override { return QStringLiteral("NetworkError"); }

private:
    using ArcaError::ArcaError;
};

class Cuit;

class PadronError : public ArcaError {
public:
    static PadronError cuitNotFound(const Cuit& cuit);
    static PadronError serviceUnavailable(const QString& detail);
    QString typeName() const override { return QStringLiteral("PadronError"); }

private:
    using ArcaError::ArcaError;
};

class DelegationError : public ArcaError {
public:
    static DelegationError notDelegated(const QString& service, const Cuit& cuit);
    QString typeName() const override { return QStringLiteral("DelegationError"); }

private:
    using ArcaError::ArcaError;
};

class ScrapingError : public ArcaError {
public:
    static ScrapingError layoutChanged(const QString& detail);
    static ScrapingError captchaDetected();
    static ScrapingError authFailed(const QString& detail);
    static ScrapingError noCredentials(qint64 clientId);
    // The portal logs a client in with the client's own CUIT: without one nothing is sent.
    static ScrapingError missingCuit(qint64 clientId);
    // The portal sent the read to an address outside its configured hosts; nothing went there.
    static ScrapingError redirectRefused(const QString& target);
    // The portal kept redirecting (back to an address already visited, past the hop limit, or
    // asking for the password to be posted again); nothing was read.
    static ScrapingError redirectLoop(const QString& detail);
    QString typeName() const override { return QStringLiteral("ScrapingError"); }

private:
    using ArcaError::ArcaError;
};

class CsrExportError : public ArcaError {
public:
    static CsrExportError writeFailed(const QString& detail);
    QString typeName() const override { return QStringLiteral("CsrExportError"); }

private:
    using ArcaError::ArcaError;
};

} // namespace tallyra
