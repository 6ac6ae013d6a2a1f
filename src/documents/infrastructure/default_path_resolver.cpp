/*
 * Turns a document's format, kind, date and scope into a full path and claims that name before
 * returning it. reserve() does the work synchronously: it checks the name parts, builds the scope
 * and year folder under root(), creates it, then tries numbered names until claimDocumentName
 * grants one. resolveFor() only wraps this as a coroutine. The claim stays held by this program,
 * so the caller must then write the document or release the path.
 */
#include "documents/infrastructure/default_path_resolver.h"

#include "documents/infrastructure/document_file_writer.h"
#include "platform/private_files.h"
#include "platform/system_error_text.h"
#include "shared/domain/filename.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>

namespace tallyra {

namespace {

const QString kVendorFolder = QStringLiteral("Brivant");

// An absent part passes, because reserve() has a default for it. A part that is present but empty
// is refused, since the pattern needs at least one character, and so is a slash, which would add a
// folder level.
void requireSafePart(const std::optional<QString>& part, const char* what)
{
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_-]+$"));
    if (part && !safe.match(*part).hasMatch())
        throw DocumentsException(QStringLiteral("Nombre de archivo no válido: el ") + QString::fromUtf8(what)
                                 + QStringLiteral(" admite solo letras, números, \"-\" y \"_\""));
}

bool isInside(const QString& path, const QString& root)
{
    // The added slash makes the match end at a whole folder name: with root "/docs/App",
    // "/docs/App2/x" is outside. Both paths are cleaned first, so ".." steps are resolved in the
    // text before it is compared.
    const QString cleanRoot = QDir::cleanPath(root) + QLatin1Char('/');
    return QDir::cleanPath(path).startsWith(cleanRoot);
}

} // namespace

DefaultPathResolver::DefaultPathResolver(QString productFolderName, std::function<QString()> documentsDir)
    : m_productFolderName(std::move(productFolderName)), m_documentsDir(std::move(documentsDir))
{
}

QString DefaultPathResolver::root() const
{
    return QDir(m_documentsDir()).filePath(kVendorFolder + QLatin1Char('/') + m_productFolderName);
}

QCoro::Task<QString> DefaultPathResolver::getRoot()
{
    co_return root();
}

QCoro::Task<QString> DefaultPathResolver::resolveFor(DocumentFormat format, DocumentKind kind, QDateTime date,
                                                     DocumentScope scope, DocumentNameParts parts)
{
    // The year folder and the default descriptor use the calendar day in the time zone that `date`
    // carries; nothing is converted.
    co_return reserve(format, kind, date.date(), scope, parts);
}

QString DefaultPathResolver::scopeSegment(const DocumentScope& scope)
{
    if (scope.isGeneral())
        return QStringLiteral("general");
    const QString id = QString::number(*scope.clientId());
    const std::optional<QString>& name = scope.businessName();
    // A blank name, or one that sanitizes to just "_", gives the id alone, as in "clientes/7". The
    // id comes first in both forms because the scanner reads it back from the start of the folder
    // name.
    if (name && !name->trimmed().isEmpty()) {
        const QString safe = sanitizeForFilename(*name);
        if (safe != QStringLiteral("_"))
            return QStringLiteral("clientes/") + id + QStringLiteral(" - ") + safe;
    }
    return QStringLiteral("clientes/") + id;
}

QString DefaultPathResolver::reserve(DocumentFormat format, DocumentKind kind, const QDate& date,
                                     const DocumentScope& scope, const DocumentNameParts& parts) const
{
    // Both parts are checked before the disk is touched, so a refused name leaves no new folder
    // behind.
    requireSafePart(parts.extraDescriptor, "descriptor");
    requireSafePart(parts.prefixOverride, "prefijo");
    const QString rootPath = root();
    const QString folder = QDir(rootPath).filePath(scopeSegment(scope) + QLatin1Char('/') + QString::number(date.year()));
    if (!isInside(folder, rootPath))
        throw DocumentsException(QStringLiteral("La carpeta del cliente queda fuera de la carpeta de documentos"));
    int folderCode = 0;
    if (!makePrivateFolder(folder, nullptr, &folderCode))
        // The folder stays out of the text form (it may name a client); the user reads it.
        throw DocumentWriteError(QStringLiteral("No se pudo crear la carpeta de documentos: ")
                                     + systemErrorText(folderCode),
                                 folder, folderCode);

    // With no parts given, an unknown kind dated 2024-03-05 in pdf becomes
    // "documento_2024-03-05.pdf"; if that is taken, the next try is
    // "documento_2024-03-05_(2).pdf".
    const QString descriptor = parts.extraDescriptor.value_or(date.toString(QStringLiteral("yyyy-MM-dd")));
    const QString prefix = parts.prefixOverride.value_or(defaultPrefix(kind).value_or(QStringLiteral("documento")));
    const QString stem = prefix + QLatin1Char('_') + descriptor;
    const QString extension = QLatin1Char('.') + extensionOf(format);
    const QDir dir(folder);
    // There is no upper limit: the loop ends by returning a claimed name, or by the
    // DocumentWriteError that claimDocumentName throws when the folder refuses the reservation.
    for (int n = 1;; ++n) {
        const QString candidate =
            dir.filePath(n == 1 ? QString(stem + extension)
                                : QString(stem + QStringLiteral("_(") + QString::number(n) + ')' + extension));
        // Anything at the name, a dangling link included, keeps it.
        struct stat existing {};
        if (::lstat(QFile::encodeName(candidate).constData(), &existing) == 0)
            continue;
        // The hidden reservation is claimed exclusively: an export running at the same time gets
        // the next name, and nothing is listed under this one until it is complete.
        if (claimDocumentName(candidate) == DocumentNameClaim::claimed)
            return candidate;
    }
}

} // namespace tallyra
