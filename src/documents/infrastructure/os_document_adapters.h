#pragma once

#include "documents/domain/documents_ports.h"

#include <memory>

namespace tallyra {

class FileOpener;
class FileRevealer;
class Trash;

// Opens a document with its application through the platform's opener.
class OpenFileInOsImpl final : public OpenFileInOs {
public:
    explicit OpenFileInOsImpl(std::shared_ptr<FileOpener> opener);
    // OpenFailedException with the opener's reason.
    QCoro::Task<void> open(QString path) override;

private:
    std::shared_ptr<FileOpener> m_opener;
};

// Shows a document in the file manager.
class PlatformFileExplorerImpl final : public PlatformFileExplorer {
public:
    explicit PlatformFileExplorerImpl(std::shared_ptr<FileRevealer> revealer);
    // OpenFailedException when no file manager or folder could be shown.
    QCoro::Task<void> revealInExplorer(QString path) override;

private:
    std::shared_ptr<FileRevealer> m_revealer;
};

// Moves a document to the trash; after a failure the file stays where it was.
class PlatformDocumentTrashImpl final : public PlatformDocumentTrash {
public:
    static inline const QString rejectedText = QStringLiteral("El sistema operativo rechazó la operación.");

    explicit PlatformDocumentTrashImpl(std::shared_ptr<Trash> trash);
    // TrashFailedException: rejectedText, then " Detalle: " and the system's reason when it gave one.
    QCoro::Task<void> sendToTrash(QString path) override;

private:
    std::shared_ptr<Trash> m_trash;
};

} // namespace tallyra
