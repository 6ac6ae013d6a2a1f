#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace tallyra {

namespace db {
class DatabaseConnection;
}

class AppPreferencesRepository;
class ClientNameLookup;
class ClientReader;
class DeleteDocumentToTrash;
class DocumentWriter;
class DocumentsChanges;
class DocumentsPathResolver;
class DocumentsScanner;
class DocumentsWelcomeBannerNotifier;
class FileOpener;
class FileRevealer;
class ListClientsWithDocuments;
class ListDocumentsByScope;
class OpenDocumentInOs;
class OpenDocumentLocation;
class OpenFileInOs;
class Trash;

// The documents folder read back and the actions on its files. Each object is built at its first
// use and the same one handed out for the rest of the run.
class DocumentsModule {
public:
    struct Deps {
        db::DatabaseConnection& database;
        // The resolver the exports write through (the scanner reads its root).
        std::shared_ptr<DocumentsPathResolver> resolver;
        std::shared_ptr<ClientReader> clients;
        std::shared_ptr<AppPreferencesRepository> preferences;
        // The platform's file actions.
        std::shared_ptr<FileOpener> opener;
        std::shared_ptr<FileRevealer> revealer;
        std::shared_ptr<Trash> trash;
    };

    explicit DocumentsModule(Deps deps);
    ~DocumentsModule();
    DocumentsModule(const DocumentsModule&) = delete;
    DocumentsModule& operator=(const DocumentsModule&) = delete;

    std::shared_ptr<DocumentsScanner> scanner();
    std::shared_ptr<ClientNameLookup> clientNameLookup();
    std::shared_ptr<ListDocumentsByScope> listDocumentsByScope();
    std::shared_ptr<ListClientsWithDocuments> listClientsWithDocuments();
    // Also for a screen that opens a file it has just written.
    std::shared_ptr<OpenFileInOs> openFileInOs();
    std::shared_ptr<OpenDocumentInOs> openDocumentInOs();
    std::shared_ptr<OpenDocumentLocation> openDocumentLocation();
    std::shared_ptr<DeleteDocumentToTrash> deleteDocumentToTrash();
    DocumentsChanges& changes();
    DocumentsWelcomeBannerNotifier& welcomeBanner();

private:
    Deps m_deps;
    std::shared_ptr<DocumentsScanner> m_scanner;
    std::shared_ptr<ClientNameLookup> m_clientNameLookup;
    std::shared_ptr<ListDocumentsByScope> m_listDocumentsByScope;
    std::shared_ptr<ListClientsWithDocuments> m_listClientsWithDocuments;
    std::shared_ptr<OpenFileInOs> m_openFileInOs;
    std::shared_ptr<OpenDocumentInOs> m_openDocumentInOs;
    std::shared_ptr<OpenDocumentLocation> m_openDocumentLocation;
    std::shared_ptr<DeleteDocumentToTrash> m_deleteDocumentToTrash;
    std::unique_ptr<DocumentsChanges> m_changes;
    std::unique_ptr<DocumentsWelcomeBannerNotifier> m_welcomeBanner;
};

// Where each exported document goes: <documentsDir()>/<vendor>/<productFolderName>/…, a name
// reserved for it before it is written.
std::shared_ptr<DocumentsPathResolver> makeDocumentsPathResolver(QString productFolderName,
                                                                 std::function<QString()> documentsDir);
// The writer every document is saved through: whole under its name or not at all. It holds no
// state, so the exports on any thread and the modules share the one.
std::shared_ptr<const DocumentWriter> documentFileWriter();

} // namespace tallyra
