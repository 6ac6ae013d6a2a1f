/*
 * Reads the documents tree back from disk, keeping no index: each query asks the resolver for the
 * root, then walks the matching folders in a job given to the work pool. Scopes are first turned
 * into root folders, and one client may have several, so results are gathered across them. Listing
 * and counting share the same file filter, while the search for clients with documents accepts any
 * file. A folder that cannot be read raises DocumentsException instead of passing for an empty
 * one.
 */
#include "documents/infrastructure/filesystem_documents_scanner.h"

#include "platform/work_pool.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <functional>

namespace tallyra {

namespace {

// Must stay equal to the folder name that DefaultPathResolver::scopeSegment writes, or client
// documents would no longer be found.
const QString kClientsFolder = QStringLiteral("clientes");

// Lock files, partial writes and the Finder's notes are never documents.
bool isExcluded(const QString& fileName)
{
    // This also hides the writer's reservations, such as ".mora_2024-05-31.pdf.part", while an
    // export is under way.
    if (fileName.startsWith(QLatin1Char('.')))
        return true;
    const QString lower = fileName.toLower();
    return lower.endsWith(QLatin1String(".tmp")) || lower.endsWith(QLatin1String(".partial"))
        || lower.endsWith(QLatin1String(".ds_store"));
}

[[noreturn]] void unreadable()
{
    // No path in the text: folder names carry client names, and the text can reach a report.
    throw DocumentsException(
        QStringLiteral("No se pudo leer una carpeta de documentos (sin permiso o la unidad no está disponible)."));
}

// Calls `visit` for every entry under `folder`, depth first; stops when it answers false.
// Symbolic links to folders are not followed (a link back up would never end).
bool walk(const QString& folder, const std::function<bool(const QFileInfo&)>& visit)
{
    // Checked by hand because entryInfoList gives an empty list for a folder it cannot read, which
    // would look like a folder without documents. The execute permission is needed to reach the
    // entries themselves.
    const QFileInfo self(folder);
    if (!self.isReadable() || !self.isExecutable())
        unreadable();
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // A link to a folder goes to `visit` like a file would; the visitors here ignore it
        // because isFile() looks at the link's target.
        if (entry.isDir() && !entry.isSymLink()) {
            // A false from a nested folder is passed up, so a stop ends the whole walk and not
            // just one level.
            if (!walk(entry.absoluteFilePath(), visit))
                return false;
        } else if (!visit(entry)) {
            return false;
        }
    }
    return true;
}

bool isFolder(const QString& path)
{
    return QFileInfo(path).isDir();
}

// The folders directly under `clientsRoot` whose whole name matches, with the id they carry.
QList<std::pair<qint64, QString>> clientFolders(const QString& clientsRoot)
{
    QList<std::pair<qint64, QString>> folders;
    // No clients folder simply means no client has documents yet, so it is not an error.
    if (!isFolder(clientsRoot))
        return folders;
    const QFileInfo self(clientsRoot);
    if (!self.isReadable() || !self.isExecutable())
        unreadable();
    // "7" and "7 - Acme" both carry id 7; "7 bis" does not match and is skipped.
    static const QRegularExpression pattern(QStringLiteral("^(\\d+)( - .+)?$"));
    const QFileInfoList entries = QDir(clientsRoot).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QRegularExpressionMatch match = pattern.match(entry.fileName());
        if (!match.hasMatch())
            continue;
        // Digits alone do not guarantee an id: a number too large for qint64 fails the conversion,
        // and that folder is left out.
        bool ok = false;
        const qint64 id = match.captured(1).toLongLong(&ok);
        if (ok)
            folders.append({id, entry.absoluteFilePath()});
    }
    return folders;
}

// Can give several folders for one id. The folder name includes the business name, so a client
// exported first without a name and later as "Acme" has both "7" and "7 - Acme".
QStringList clientRoots(const QString& root, qint64 clientId)
{
    QStringList roots;
    for (const auto& [id, folder] : clientFolders(root + QLatin1Char('/') + kClientsFolder)) {
        if (id == clientId)
            roots.append(folder);
    }
    return roots;
}

QStringList scopeRoots(const QString& root, const DocumentScope& scope)
{
    if (scope.isGeneral())
        return {root + QStringLiteral("/general")};
    return clientRoots(root, *scope.clientId());
}

QList<DocumentFile> listDocuments(const QStringList& roots)
{
    QList<DocumentFile> documents;
    for (const QString& folder : roots) {
        if (!isFolder(folder))
            continue;
        walk(folder, [&](const QFileInfo& entry) {
            if (entry.isFile() && !isExcluded(entry.fileName())) {
                // parse() gives none for other extensions, which drops them, but it throws if the
                // file has vanished meanwhile, and that ends the whole listing.
                if (auto document = FilesystemDocumentsScanner::parse(entry.absoluteFilePath()))
                    documents.append(std::move(*document));
            }
            return true;
        });
    }
    // Newest first; files with equal times keep the order of the walk, which goes by root and then
    // by name.
    std::stable_sort(documents.begin(), documents.end(),
                     [](const DocumentFile& a, const DocumentFile& b) { return a.modifiedAt > b.modifiedAt; });
    return documents;
}

int countDocuments(const QStringList& roots)
{
    int count = 0;
    for (const QString& folder : roots) {
        if (!isFolder(folder))
            continue;
        walk(folder, [&](const QFileInfo& entry) {
            // Keep this test in step with listDocuments and parse(), so that the count agrees with
            // the length of the list.
            if (entry.isFile() && !isExcluded(entry.fileName()) && documentFormatFromExtension(entry.suffix()))
                ++count;
            return true;
        });
    }
    return count;
}

// Any file at all counts here, hidden and temporary ones too.
bool hasAnyFile(const QString& folder)
{
    bool found = false;
    walk(folder, [&](const QFileInfo& entry) {
        // Overwriting `found` is harmless because the walk stops at the first file, so a true is
        // never replaced.
        found = entry.isFile();
        return !found;
    });
    return found;
}

QList<qint64> clientIdsWithDocuments(const QString& root)
{
    QList<qint64> ids;
    QSet<qint64> seen;
    for (const auto& [id, folder] : clientFolders(root + QLatin1Char('/') + kClientsFolder)) {
        // An id is listed once even with several folders, and an empty first folder does not rule
        // out the next. The order follows folder names as text, so 10 comes before 9.
        if (!seen.contains(id) && hasAnyFile(folder)) {
            seen.insert(id);
            ids.append(id);
        }
    }
    return ids;
}

} // namespace

FilesystemDocumentsScanner::FilesystemDocumentsScanner(std::shared_ptr<DocumentsPathResolver> resolver)
    : m_resolver(std::move(resolver))
{
}

std::optional<DocumentFile> FilesystemDocumentsScanner::parse(const QString& path)
{
    const QFileInfo info(path);
    const QString fileName = info.fileName();
    const auto format = documentFormatFromExtension(info.suffix());
    if (!format)
        return std::nullopt;
    if (!info.exists())
        unreadable(); // gone between the listing and this read
    // The prefix cannot contain "_", so it ends at the first one: "mora_2024-05-31_(2).pdf" splits
    // into "mora" and "2024-05-31_(2)".
    static const QRegularExpression pattern(QStringLiteral("^([a-z0-9-]+)_(.+)\\.(pdf|csv|xlsx)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    DocumentFile document;
    document.path = info.absoluteFilePath();
    document.format = *format;
    document.sizeBytes = info.size();
    document.modifiedAt = info.lastModified();
    const QRegularExpressionMatch match = pattern.match(fileName);
    // Lower-cased here because documentKindFromPrefix compares the prefix as given, while this
    // pattern ignores case.
    document.kind = match.hasMatch() ? documentKindFromPrefix(match.captured(1).toLower()) : DocumentKind::unknown;
    // The second capture is used only for a known kind, which implies that the pattern matched;
    // otherwise the full file name is shown.
    document.displayName = document.kind == DocumentKind::unknown
        ? fileName
        : displayLabel(document.kind) + QStringLiteral(" - ") + match.captured(2);
    return document;
}

QCoro::Task<QList<DocumentFile>> FilesystemDocumentsScanner::listByScope(DocumentScope scope)
{
    QCoro::Task<QString> rootTask = m_resolver->getRoot();
    const QString root = co_await std::move(rootTask);
    // Root and scope are captured by value, so the job holds its own copies and does not depend on
    // this coroutine's frame.
    QFuture<QList<DocumentFile>> walked =
        runOnWorkPool([root, scope] { return listDocuments(scopeRoots(root, scope)); });
    QList<DocumentFile> documents = co_await std::move(walked);
    co_return documents;
}

QCoro::Task<int> FilesystemDocumentsScanner::countByClient(qint64 clientId)
{
    QCoro::Task<QString> rootTask = m_resolver->getRoot();
    const QString root = co_await std::move(rootTask);
    QFuture<int> counted = runOnWorkPool([root, clientId] { return countDocuments(clientRoots(root, clientId)); });
    const int count = co_await std::move(counted);
    co_return count;
}

QCoro::Task<QList<qint64>> FilesystemDocumentsScanner::listClientIdsWithDocuments()
{
    QCoro::Task<QString> rootTask = m_resolver->getRoot();
    const QString root = co_await std::move(rootTask);
    // An id given here can still have a countByClient of 0, for instance when its folder holds
    // only a hidden reservation.
    QFuture<QList<qint64>> listed = runOnWorkPool([root] { return clientIdsWithDocuments(root); });
    QList<qint64> ids = co_await std::move(listed);
    co_return ids;
}

} // namespace tallyra
