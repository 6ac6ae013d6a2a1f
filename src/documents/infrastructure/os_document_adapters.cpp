/*
 * Turns the plain outcomes of the platform's open, reveal and trash helpers into awaitable calls,
 * where success returns nothing and failure is an exception carrying the text to show.
 */
#include "documents/infrastructure/os_document_adapters.h"

#include "platform/file_actions.h"

namespace tallyra {

OpenFileInOsImpl::OpenFileInOsImpl(std::shared_ptr<FileOpener> opener)
    : m_opener(std::move(opener))
{
}

QCoro::Task<void> OpenFileInOsImpl::open(QString path)
{
    const FileActionOutcome outcome = m_opener->openFile(path);
    if (!outcome.ok)
        throw OpenFailedException(outcome.message);
    // This co_return makes the function a coroutine, so the throw above is kept in the task and
    // surfaces when the caller awaits it.
    co_return;
}

PlatformFileExplorerImpl::PlatformFileExplorerImpl(std::shared_ptr<FileRevealer> revealer)
    : m_revealer(std::move(revealer))
{
}

QCoro::Task<void> PlatformFileExplorerImpl::revealInExplorer(QString path)
{
    QCoro::Task<FileActionOutcome> reveal = m_revealer->reveal(path);
    const FileActionOutcome outcome = co_await std::move(reveal);
    if (!outcome.ok)
        throw OpenFailedException(outcome.message);
}

PlatformDocumentTrashImpl::PlatformDocumentTrashImpl(std::shared_ptr<Trash> trash)
    : m_trash(std::move(trash))
{
}

QCoro::Task<void> PlatformDocumentTrashImpl::sendToTrash(QString path)
{
    const FileActionOutcome outcome = m_trash->moveToTrash(path);
    if (!outcome.ok) {
        QString message = rejectedText;
        // A reason such as "En uso" gives "El sistema operativo rechazó la operación. Detalle: En
        // uso"; an empty one leaves the sentence alone.
        if (!outcome.message.isEmpty())
            message += QStringLiteral(" Detalle: ") + outcome.message;
        throw TrashFailedException(message);
    }
    co_return;
}

} // namespace tallyra
