#pragma once

#include "documents/domain/document_types.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>

#include <optional>

namespace tallyra {

// The optional parts of a file name: each made only of ASCII letters, digits, "-" and "_".
struct DocumentNameParts {
    std::optional<QString> extraDescriptor{}; // default: the date as yyyy-MM-dd
    std::optional<QString> prefixOverride{};  // default: the kind's prefix
};

// The one place that decides where a generated document goes.
class DocumentsPathResolver {
public:
    virtual ~DocumentsPathResolver() = default;
    // The documents root; created by nobody here.
    virtual QCoro::Task<QString> getRoot() = 0;
    // A full path whose folders exist and whose name this call reserved (a hidden file beside
    // it), so no other export can take it; the caller writes the document there.
    virtual QCoro::Task<QString> resolveFor(DocumentFormat format, DocumentKind kind, QDateTime date,
                                            DocumentScope scope, DocumentNameParts parts = {}) = 0;
};

// The documents folder read back.
class DocumentsScanner {
public:
    virtual ~DocumentsScanner() = default;
    virtual QCoro::Task<QList<DocumentFile>> listByScope(DocumentScope scope) = 0;
    virtual QCoro::Task<int> countByClient(qint64 clientId) = 0;
    virtual QCoro::Task<QList<qint64>> listClientIdsWithDocuments() = 0;
};

class ClientNameLookup {
public:
    virtual ~ClientNameLookup() = default;
    virtual QCoro::Task<QHash<qint64, QString>> namesFor(QList<qint64> ids) = 0;
};

// Fails with OpenFailedException.
class OpenFileInOs {
public:
    virtual ~OpenFileInOs() = default;
    virtual QCoro::Task<void> open(QString path) = 0;
};

// Fails with OpenFailedException.
class PlatformFileExplorer {
public:
    virtual ~PlatformFileExplorer() = default;
    virtual QCoro::Task<void> revealInExplorer(QString path) = 0;
};

// Fails with TrashFailedException.
class PlatformDocumentTrash {
public:
    virtual ~PlatformDocumentTrash() = default;
    virtual QCoro::Task<void> sendToTrash(QString path) = 0;
};

} // namespace tallyra
