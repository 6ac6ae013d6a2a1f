#pragma once

#include "documents/domain/documents_ports.h"

#include <memory>

namespace tallyra {

// Reads the documents tree back from disk (the layout the path resolver writes): every listing
// starts from the resolver's root and walks the folders on the program's work pool, so a large or slow
// folder never holds the window. Fails with DocumentsException when a folder cannot be read.
class FilesystemDocumentsScanner final : public DocumentsScanner {
public:
    explicit FilesystemDocumentsScanner(std::shared_ptr<DocumentsPathResolver> resolver);

    // Newest first (by modification time).
    QCoro::Task<QList<DocumentFile>> listByScope(DocumentScope scope) override;
    // The client's PDF, CSV and XLSX files in all of its folders.
    QCoro::Task<int> countByClient(qint64 clientId) override;
    // Clients whose folder holds any file, in folder-name order.
    QCoro::Task<QList<qint64>> listClientIdsWithDocuments() override;

    // One file read as a document; none for a file that is never listed.
    static std::optional<DocumentFile> parse(const QString& path);

private:
    std::shared_ptr<DocumentsPathResolver> m_resolver;
};

} // namespace tallyra
