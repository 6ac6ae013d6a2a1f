#pragma once

#include "arca/domain/arca_ports.h"
#include "arca/domain/delegable_services.h"
#include "shared/pdf/pdf_document.h"

#include <QDateTime>
#include <QUrl>

#include <memory>

namespace tallyra {

namespace db {
class Executor;
}

class ClientReader;
class Clock;
class DocumentWriter;
class DocumentsPathResolver;

// What one delegation instructions sheet says.
struct DelegationSheet {
    QString studioCuit; // "XX-XXXXXXXX-X"
    QString clientCuit; // "XX-XXXXXXXX-X" or "Sin CUIT"
    QString businessName;
    QList<DelegableService> services;
    // Where the client signs in with the clave fiscal (step 1 of every service).
    QString loginSite;
    QDateTime generatedLocal;
};

// The services a sheet asks for: every delegable service not yet delegated; all of them when the
// client has no records, or when every one is already delegated (a sheet is never empty).
QList<DelegableService> servicesToDelegate(const QList<Delegation>& delegations);

// The sheet as a document: title and studio CUIT, the client's box, what a delegation is, each
// service with its steps, the closing note, and a dated, numbered footer on every page.
pdf::Document delegationSheetDocument(const DelegationSheet& sheet);

// Builds a client's delegation instructions and saves them as a PDF in the client's documents
// folder.
class DelegationPdfService {
public:
    struct Deps {
        std::shared_ptr<ArcaCredentialsRepository> credentials;
        std::shared_ptr<DelegationRepository> delegations;
        std::shared_ptr<ClientReader> clients;
        // Where the client reader runs its statements.
        db::Executor* database = nullptr;
        std::shared_ptr<DocumentsPathResolver> paths;
        std::shared_ptr<const Clock> clock;
        QUrl loginSite;
        std::shared_ptr<const DocumentWriter> files;
    };

    explicit DelegationPdfService(Deps deps);

    // The saved file's path. Without a studio certificate record: CertificateError (missing);
    // an unknown client: the client reader's error; a failed write removes the reserved file
    // and raises the failure.
    QCoro::Task<QString> generate(qint64 clientId);

private:
    Deps m_deps;
};

} // namespace tallyra
