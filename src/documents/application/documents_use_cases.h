#pragma once

#include "documents/domain/documents_ports.h"

#include <QObject>

#include <memory>

namespace tallyra {

// The documents of one scope, newest first.
class ListDocumentsByScope {
public:
    explicit ListDocumentsByScope(std::shared_ptr<DocumentsScanner> scanner) : m_scanner(std::move(scanner)) {}
    QCoro::Task<QList<DocumentFile>> call(DocumentScope scope);

private:
    std::shared_ptr<DocumentsScanner> m_scanner;
};

// One client with documents, as the picker lists it.
struct ClientWithDocuments {
    qint64 clientId = 0;
    int count = 0;
    // "Cliente desconocido" when the client no longer exists.
    QString name;
};

// The clients whose folders hold files, with their document counts and names, by name.
class ListClientsWithDocuments {
public:
    static inline const QString unknownClientName = QStringLiteral("Cliente desconocido");

    ListClientsWithDocuments(std::shared_ptr<DocumentsScanner> scanner, std::shared_ptr<ClientNameLookup> names)
        : m_scanner(std::move(scanner)), m_names(std::move(names))
    {
    }
    QCoro::Task<QList<ClientWithDocuments>> call();

private:
    std::shared_ptr<DocumentsScanner> m_scanner;
    std::shared_ptr<ClientNameLookup> m_names;
};

class OpenDocumentInOs {
public:
    explicit OpenDocumentInOs(std::shared_ptr<OpenFileInOs> opener) : m_opener(std::move(opener)) {}
    QCoro::Task<void> call(DocumentFile document);

private:
    std::shared_ptr<OpenFileInOs> m_opener;
};

class OpenDocumentLocation {
public:
    explicit OpenDocumentLocation(std::shared_ptr<PlatformFileExplorer> explorer) : m_explorer(std::move(explorer)) {}
    QCoro::Task<void> call(DocumentFile document);

private:
    std::shared_ptr<PlatformFileExplorer> m_explorer;
};

class DeleteDocumentToTrash {
public:
    explicit DeleteDocumentToTrash(std::shared_ptr<PlatformDocumentTrash> trash) : m_trash(std::move(trash)) {}
    QCoro::Task<void> call(DocumentFile document);

private:
    std::shared_ptr<PlatformDocumentTrash> m_trash;
};

// Told when documents left the folder through the application, so that every list and picker
// showing them reads the disk again.
class DocumentsChanges final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void notifyChanged() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();
};

} // namespace tallyra
