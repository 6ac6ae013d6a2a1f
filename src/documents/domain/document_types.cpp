/*
 * Maps document kinds and formats to the text used for them in file names and on screen, and turns
 * write failures into messages for the user. One table drives the kind functions: going from kind
 * to text indexes it, while going from a file name prefix to a kind tries its patterns in turn.
 * The write error text is registered with the shared error readers during static initialisation,
 * so screens get it without calling this code by name.
 */
#include "documents/domain/document_types.h"

#include "platform/system_error_text.h"
#include "shared/domain/own_user_text.h"
#include "shared/domain/storage_trouble_text.h"

#include <QDir>
#include <QRegularExpression>

#include <cerrno>

namespace tallyra {

namespace {

// Rethrowing is how the concrete type is recovered from an exception_ptr, which must not be null.
// Any other exception gives a null string, meaning this reader has no text for it.
QString writeErrorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DocumentWriteError& failure) {
        return failure.userText();
    } catch (...) {
        return {};
    }
}

// Every screen that writes a document tells its failure the same way.
[[maybe_unused]] const bool g_writeErrorTextRead = (addOwnUserTextReader(&writeErrorText), true);

// One row of the table below. The pattern recognises a prefix found on disk, while the prefix
// field is the fixed default, so the two may differ, as they do for topDeudores.
struct KindInfo {
    DocumentKind kind;
    const char* name;
    const char* pattern; // nullptr: none
    const char* label;
    const char* prefix; // nullptr: none
};

// Rows must stand in the order of the enum's values, starting at zero, because infoOf() uses the
// value as an index. A new kind needs its row at the matching place, or the kinds after it get
// each other's labels.
const KindInfo kKinds[] = {
    {DocumentKind::resumenCtaCte, "resumenCtaCte", "^resumen-cta-cte$", "Resumen cuenta corriente", "resumen-cta-cte"},
    {DocumentKind::listadoClientes, "listadoClientes", "^listado-clientes$", "Listado de clientes", "listado-clientes"},
    {DocumentKind::reporteCobranzas, "reporteCobranzas", "^reporte-cobranzas$", "Reporte de cobranzas",
     "reporte-cobranzas"},
    {DocumentKind::reporteDevengamientos, "reporteDevengamientos", "^reporte-devengamientos$",
     "Reporte de devengamientos", "reporte-devengamientos"},
    {DocumentKind::reporteSaldos, "reporteSaldos", "^reporte-saldos$", "Reporte de saldos", "reporte-saldos"},
    {DocumentKind::topDeudores, "topDeudores", "^top-\\d+-deudores$", "Top deudores", "top-deudores"},
    {DocumentKind::cierreMensual, "cierreMensual", "^cierre-mensual$", "Cierre mensual", "cierre-mensual"},
    {DocumentKind::mora, "mora", "^mora$", "Reporte de mora", "mora"},
    {DocumentKind::historialCambios, "historialCambios", "^historial-cambios$", "Historial de cambios",
     "historial-cambios"},
    {DocumentKind::proyeccion, "proyeccion", "^proyeccion$", "Proyección de devengamiento", "proyeccion"},
    {DocumentKind::reporteGrupo, "reporteGrupo", "^reporte-grupo$", "Reporte por grupo", "reporte-grupo"},
    {DocumentKind::unknown, "unknown", nullptr, "Documento", nullptr},
};

const KindInfo& infoOf(DocumentKind kind)
{
    // No bounds check: a value without a row would read past the table.
    return kKinds[static_cast<int>(kind)];
}

} // namespace

QString DocumentScope::toString() const
{
    // The general case returns first, so the client id is dereferenced only for a client scope.
    // Client 7 named Acme gives "DocumentScope.client(7, businessName: Acme)".
    if (isGeneral())
        return QStringLiteral("DocumentScope.general()");
    QString text = QStringLiteral("DocumentScope.client(") + QString::number(*m_clientId);
    if (m_businessName)
        text += QStringLiteral(", businessName: ") + *m_businessName;
    return text + QStringLiteral(")");
}

std::optional<QString> prefixPattern(DocumentKind kind)
{
    const char* pattern = infoOf(kind).pattern;
    return pattern ? std::optional<QString>(QString::fromUtf8(pattern)) : std::nullopt;
}

QString displayLabel(DocumentKind kind)
{
    // Labels hold accented letters, as in "Proyección", so the bytes are read as UTF-8.
    return QString::fromUtf8(infoOf(kind).label);
}

std::optional<QString> defaultPrefix(DocumentKind kind)
{
    const char* prefix = infoOf(kind).prefix;
    return prefix ? std::optional<QString>(QString::fromUtf8(prefix)) : std::nullopt;
}

DocumentKind documentKindFromPrefix(const QString& prefix)
{
    // Compiled once, at the first call, and kept for later ones. The row for unknown has no
    // pattern and is left out, so it can be reached only as the fallback.
    static const std::vector<std::pair<DocumentKind, QRegularExpression>> patterns = [] {
        std::vector<std::pair<DocumentKind, QRegularExpression>> list;
        for (const KindInfo& info : kKinds) {
            if (info.pattern)
                list.emplace_back(info.kind, QRegularExpression(QString::fromUtf8(info.pattern)));
        }
        return list;
    }();
    // The patterns are anchored at both ends and case-sensitive: "top-10-deudores" gives
    // topDeudores, while "Mora" or "mora-2" gives unknown.
    for (const auto& [kind, pattern] : patterns) {
        if (pattern.match(prefix).hasMatch())
            return kind;
    }
    return DocumentKind::unknown;
}

QString toString(DocumentKind kind)
{
    return QStringLiteral("DocumentKind.") + QString::fromUtf8(infoOf(kind).name);
}

QString extensionOf(DocumentFormat format)
{
    switch (format) {
    case DocumentFormat::pdf:
        return QStringLiteral("pdf");
    case DocumentFormat::csv:
        return QStringLiteral("csv");
    case DocumentFormat::xlsx:
        return QStringLiteral("xlsx");
    }
    // Reached only by a value outside the enum; the null string then stands for no extension.
    return {};
}

std::optional<DocumentFormat> documentFormatFromExtension(const QString& extension)
{
    // Case and one dot are ignored: ".PDF" becomes "pdf" and matches. Only the first dot goes, so
    // ".tar.pdf" becomes "tar.pdf" and gives nullopt.
    QString text = extension.toLower();
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        text.remove(dot, 1);
    // Comparing with extensionOf() keeps both directions in agreement, but a new format has to be
    // added to this list as well as to the switch.
    for (const DocumentFormat format : {DocumentFormat::pdf, DocumentFormat::csv, DocumentFormat::xlsx}) {
        if (text == extensionOf(format))
            return format;
    }
    return std::nullopt;
}

QString toString(DocumentFormat format)
{
    return QStringLiteral("DocumentFormat.") + extensionOf(format);
}

QString DocumentFile::toString() const
{
    // The namespace is spelled out because the member toString() hides the free functions of that
    // name.
    return QStringLiteral("DocumentFile(path=") + path + QStringLiteral(", kind=") + tallyra::toString(kind)
        + QStringLiteral(", format=") + tallyra::toString(format) + QStringLiteral(")");
}

DocumentWriteError::DocumentWriteError(QString message, QString folder, int systemError, Cause cause)
    : DocumentsException(std::move(message))
    , m_folder(std::move(folder))
    , m_systemError(systemError)
    , m_cause(cause)
{
}

// Chooses the message by cause first and by system error number second.
QString DocumentWriteError::userText() const
{
    const QString folder = QDir::toNativeSeparators(m_folder);
    // Checked before the error number, which is ignored in this case: the target name was taken by
    // another program, so no disk advice applies.
    if (m_cause == Cause::replaced)
        return QStringLiteral("Mientras se generaba el archivo, otro programa puso algo en su lugar en la carpeta %1, "
                              "así que no se guardó y no se tocó lo que puso. Volvé a exportar.")
            .arg(folder);
    switch (m_systemError) {
    // A used-up quota is told as a full disk.
    case ENOSPC:
    case EDQUOT:
        return storageTroubleText(StorageTrouble::full, m_folder, false);
    case EIO:
        return storageTroubleText(StorageTrouble::failing, m_folder, false);
    case EROFS:
        return storageTroubleText(StorageTrouble::readOnly, m_folder, false);
    case EACCES:
    case EPERM:
        return storageTroubleText(StorageTrouble::denied, m_folder, false);
    // A missing folder and a path whose parent is not a directory share one message.
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("La carpeta %1 no existe o su disco no está conectado, así que no se guardó el "
                              "archivo. Conectá el disco y volvé a intentar.")
            .arg(folder);
    // Zero means no system error is known, so the sentence leaves out the reason in brackets.
    case 0:
        return QStringLiteral("No se pudo guardar el archivo en la carpeta %1. Volvé a intentar.").arg(folder);
    default:
        // Both values go into one arg() call, so a "%2" inside the folder name is not taken for a
        // placeholder.
        return QStringLiteral("No se pudo guardar el archivo en la carpeta %1 (%2). Volvé a intentar.")
            .arg(folder, systemErrorText(m_systemError));
    }
}

} // namespace tallyra
