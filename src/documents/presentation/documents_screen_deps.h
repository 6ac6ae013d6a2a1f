#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace tallyra {

class DeleteDocumentToTrash;
class DocumentsChanges;
class DocumentsWelcomeBannerNotifier;
class ListClientsWithDocuments;
class ListDocumentsByScope;
class OpenDocumentInOs;
class OpenDocumentLocation;

// What the documents screens are built with.
struct DocumentsScreenDeps {
    std::shared_ptr<ListDocumentsByScope> listDocuments;
    std::shared_ptr<ListClientsWithDocuments> listClients;
    std::shared_ptr<OpenDocumentInOs> openDocument;
    std::shared_ptr<OpenDocumentLocation> openLocation;
    std::shared_ptr<DeleteDocumentToTrash> deleteToTrash;
    // Every list and picker reloads when a document is moved to the trash from any of them.
    DocumentsChanges* changes = nullptr;
    DocumentsWelcomeBannerNotifier* banner = nullptr;
    // Goes to a location with data for its page (the preview's document, a client's name).
    std::function<void(const QString& location, const QVariant& extra)> navigate;
    // Leaves a page for its parent.
    std::function<void()> back;
};

} // namespace tallyra
