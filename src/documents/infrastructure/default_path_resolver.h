#pragma once

#include "documents/domain/documents_ports.h"

#include <functional>

namespace tallyra {

// The documents tree: <Documents>/Brivant/<product>/{general | clientes/<id - name>}/<year>/
// <prefix>_<descriptor>.<ext>, with "_(2)", "_(3)", … before the extension when a name is taken.
class DefaultPathResolver final : public DocumentsPathResolver {
public:
    DefaultPathResolver(QString productFolderName, std::function<QString()> documentsDir);

    QCoro::Task<QString> getRoot() override;
    QCoro::Task<QString> resolveFor(DocumentFormat format, DocumentKind kind, QDateTime date, DocumentScope scope,
                                    DocumentNameParts parts = {}) override;

    QString root() const;
    // The same, synchronously. Throws DocumentsException: a name part with other characters, a
    // client folder that would leave the root; DocumentWriteError: a folder or reservation that
    // cannot be created (with the system's cause). A name whose reservation was left by a program
    // that is gone is taken again.
    QString reserve(DocumentFormat format, DocumentKind kind, const QDate& date, const DocumentScope& scope,
                    const DocumentNameParts& parts = {}) const;
    // "general", or "clientes/<id> - <safe name>" ("clientes/<id>" without a usable name).
    static QString scopeSegment(const DocumentScope& scope);

private:
    QString m_productFolderName;
    std::function<QString()> m_documentsDir;
};

} // namespace tallyra
