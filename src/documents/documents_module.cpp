/*
 * Wires the documents feature together: use cases are given adapters built from the dependencies
 * passed in. Each accessor creates its object when its member is still null and returns that
 * member from then on, calling other accessors for what it needs, so the scanner is built by
 * whichever caller comes first. The null checks take no lock, so first calls must not run on two
 * threads at once.
 */
#include "documents/documents_module.h"

#include "db/sqlite/executor.h"
#include "documents/application/documents_use_cases.h"
#include "documents/application/documents_welcome_banner_notifier.h"
#include "documents/infrastructure/default_path_resolver.h"
#include "documents/infrastructure/document_file_writer.h"
#include "documents/infrastructure/filesystem_documents_scanner.h"
#include "documents/infrastructure/os_document_adapters.h"
#include "documents/infrastructure/repository_client_name_lookup.h"

namespace tallyra {

// Returns the interface, so callers need not know the concrete resolver. Passing its result as
// Deps::resolver makes the scanner read the same tree the exports write to.
std::shared_ptr<DocumentsPathResolver> makeDocumentsPathResolver(QString productFolderName,
                                                                 std::function<QString()> documentsDir)
{
    return std::make_shared<DefaultPathResolver>(std::move(productFolderName), std::move(documentsDir));
}

std::shared_ptr<const DocumentWriter> documentFileWriter()
{
    // A function-local static is initialised once even when several threads make the first call
    // together.
    static const auto writer = std::make_shared<const AtomicDocumentWriter>();
    return writer;
}

DocumentsModule::DocumentsModule(Deps deps)
    : m_deps(std::move(deps))
{
}

// Defined here, where the types held by unique_ptr are complete; the header only declares them,
// and deleting them from there would not compile.
DocumentsModule::~DocumentsModule() = default;

std::shared_ptr<DocumentsScanner> DocumentsModule::scanner()
{
    if (!m_scanner)
        m_scanner = std::make_shared<FilesystemDocumentsScanner>(m_deps.resolver);
    return m_scanner;
}

std::shared_ptr<ClientNameLookup> DocumentsModule::clientNameLookup()
{
    if (!m_clientNameLookup)
        m_clientNameLookup = std::make_shared<RepositoryClientNameLookup>(m_deps.clients, m_deps.database);
    return m_clientNameLookup;
}

std::shared_ptr<ListDocumentsByScope> DocumentsModule::listDocumentsByScope()
{
    if (!m_listDocumentsByScope)
        m_listDocumentsByScope = std::make_shared<ListDocumentsByScope>(scanner());
    return m_listDocumentsByScope;
}

std::shared_ptr<ListClientsWithDocuments> DocumentsModule::listClientsWithDocuments()
{
    // Shares the scanner with listDocumentsByScope(), so both views read through one object.
    if (!m_listClientsWithDocuments)
        m_listClientsWithDocuments = std::make_shared<ListClientsWithDocuments>(scanner(), clientNameLookup());
    return m_listClientsWithDocuments;
}

std::shared_ptr<OpenFileInOs> DocumentsModule::openFileInOs()
{
    if (!m_openFileInOs)
        m_openFileInOs = std::make_shared<OpenFileInOsImpl>(m_deps.opener);
    return m_openFileInOs;
}

std::shared_ptr<OpenDocumentInOs> DocumentsModule::openDocumentInOs()
{
    if (!m_openDocumentInOs)
        m_openDocumentInOs = std::make_shared<OpenDocumentInOs>(openFileInOs());
    return m_openDocumentInOs;
}

std::shared_ptr<OpenDocumentLocation> DocumentsModule::openDocumentLocation()
{
    // The explorer adapter has no accessor: the use case holds the only reference to it, and it
    // goes when the last owner of the use case lets go.
    if (!m_openDocumentLocation)
        m_openDocumentLocation =
            std::make_shared<OpenDocumentLocation>(std::make_shared<PlatformFileExplorerImpl>(m_deps.revealer));
    return m_openDocumentLocation;
}

std::shared_ptr<DeleteDocumentToTrash> DocumentsModule::deleteDocumentToTrash()
{
    if (!m_deleteDocumentToTrash)
        m_deleteDocumentToTrash =
            std::make_shared<DeleteDocumentToTrash>(std::make_shared<PlatformDocumentTrashImpl>(m_deps.trash));
    return m_deleteDocumentToTrash;
}

DocumentsChanges& DocumentsModule::changes()
{
    // The module keeps ownership and hands out a reference, so connected screens must not use it
    // after the module is gone.
    if (!m_changes)
        m_changes = std::make_unique<DocumentsChanges>();
    return *m_changes;
}

DocumentsWelcomeBannerNotifier& DocumentsModule::welcomeBanner()
{
    // The notifier keeps a reference to the database, which therefore has to outlive this module.
    // It gets no QObject parent, leaving the unique_ptr as its sole owner.
    if (!m_welcomeBanner)
        m_welcomeBanner = std::make_unique<DocumentsWelcomeBannerNotifier>(m_deps.preferences, m_deps.database);
    return *m_welcomeBanner;
}

} // namespace tallyra
