/*
 * Passes requests about stored documents on to ports. Four of the classes return the port's task
 * directly, with no coroutine of their own, so its result or exception reaches the caller
 * unchanged. Listing clients takes more: ids come from the scanner, counts and names are joined to
 * them, and the rows are sorted.
 */
#include "documents/application/documents_use_cases.h"

#include "shared/domain/spanish_text.h"

#include <algorithm>
#include <vector>

namespace tallyra {

QCoro::Task<QList<DocumentFile>> ListDocumentsByScope::call(DocumentScope scope)
{
    return m_scanner->listByScope(std::move(scope));
}

QCoro::Task<QList<ClientWithDocuments>> ListClientsWithDocuments::call()
{
    QCoro::Task<QList<qint64>> listIds = m_scanner->listClientIdsWithDocuments();
    const QList<qint64> ids = co_await std::move(listIds);
    QList<ClientWithDocuments> clients;
    if (ids.isEmpty())
        co_return clients;
    // The counts walk their folders on pool threads side by side while the names are read.
    std::vector<QCoro::Task<int>> counts;
    counts.reserve(ids.size());
    for (const qint64 id : ids)
        counts.push_back(m_scanner->countByClient(id));
    QCoro::Task<QHash<qint64, QString>> lookup = m_names->namesFor(ids);
    const QHash<qint64, QString> names = co_await std::move(lookup);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        // Slot i was filled for ids[i], so waiting in this order pairs count and client whichever
        // walk ends first.
        const int count = co_await std::move(counts[static_cast<size_t>(i)]);
        clients.append({ids[i], count, names.value(ids[i], unknownClientName)});
    }
    // Clients missing from the lookup share one fallback name; a stable sort leaves them in the
    // order the scanner gave their ids.
    std::stable_sort(clients.begin(), clients.end(), [](const ClientWithDocuments& a, const ClientWithDocuments& b) {
        return compareSpanish(a.name, b.name) < 0;
    });
    co_return clients;
}

QCoro::Task<void> OpenDocumentInOs::call(DocumentFile document)
{
    return m_opener->open(document.path);
}

QCoro::Task<void> OpenDocumentLocation::call(DocumentFile document)
{
    return m_explorer->revealInExplorer(document.path);
}

QCoro::Task<void> DeleteDocumentToTrash::call(DocumentFile document)
{
    return m_trash->sendToTrash(document.path);
}

} // namespace tallyra
