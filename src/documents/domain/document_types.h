#pragma once

#include "core/error.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QString>

#include <optional>

namespace tallyra {

// Where a document belongs: the general folder, or one client's folder. Client scopes are equal
// when their ids are; the business name only names the folder when writing.
class DocumentScope {
public:
    static DocumentScope general() { return DocumentScope(std::nullopt, std::nullopt); }
    static DocumentScope client(qint64 clientId, std::optional<QString> businessName = std::nullopt)
    {
        return DocumentScope(clientId, std::move(businessName));
    }

    bool isGeneral() const { return !m_clientId.has_value(); }
    // None for the general scope.
    std::optional<qint64> clientId() const { return m_clientId; }
    const std::optional<QString>& businessName() const { return m_businessName; }

    bool operator==(const DocumentScope& other) const { return m_clientId == other.m_clientId; }
    // "DocumentScope.general()", "DocumentScope.client(7)", "DocumentScope.client(7, businessName: A)".
    QString toString() const;

private:
    DocumentScope(std::optional<qint64> clientId, std::optional<QString> businessName)
        : m_clientId(clientId), m_businessName(std::move(businessName))
    {
    }
    std::optional<qint64> m_clientId;
    std::optional<QString> m_businessName;
};

inline size_t qHash(const DocumentScope& scope, size_t seed = 0) noexcept
{
    return ::qHash(scope.clientId().value_or(-1), seed);
}

// What a document is, told by its file-name prefix. Recognition tries the kinds in this order.
enum class DocumentKind {
    resumenCtaCte,
    listadoClientes,
    reporteCobranzas,
    reporteDevengamientos,
    reporteSaldos,
    topDeudores,
    cierreMensual,
    mora,
    historialCambios,
    proyeccion,
    reporteGrupo,
    unknown,
};

// The whole-prefix pattern of a kind (none for unknown).
std::optional<QString> prefixPattern(DocumentKind kind);
// "Resumen cuenta corriente", …, "Documento".
QString displayLabel(DocumentKind kind);
// The prefix the writer uses when the caller gives none; none for unknown ("documento" is used).
std::optional<QString> defaultPrefix(DocumentKind kind);
// The first kind whose pattern matches the whole prefix, compared as given; unknown otherwise.
DocumentKind documentKindFromPrefix(const QString& prefix);
// "DocumentKind.reporteSaldos".
QString toString(DocumentKind kind);

enum class DocumentFormat { pdf, csv, xlsx };

// "pdf", "csv" or "xlsx".
QString extensionOf(DocumentFormat format);
// Lower-cased, its first "." removed: pdf, csv or xlsx; none for anything else.
std::optional<DocumentFormat> documentFormatFromExtension(const QString& extension);
QString toString(DocumentFormat format);

// A document found on disk; equal (and hashed) by its path.
struct DocumentFile {
    QString path;
    QString displayName;
    DocumentFormat format = DocumentFormat::pdf;
    DocumentKind kind = DocumentKind::unknown;
    qint64 sizeBytes = 0;
    QDateTime modifiedAt; // local time

    bool operator==(const DocumentFile& other) const { return path == other.path; }
    // "DocumentFile(path=…, kind=…, format=…)".
    QString toString() const;
};

inline size_t qHash(const DocumentFile& file, size_t seed = 0) noexcept
{
    return ::qHash(file.path, seed);
}

// Base of the documents' failures.
TALLYRA_DECLARE_ERROR(DocumentsException, Error)
// Writing a document into its folder failed. Keeps the system's cause (errno, 0 when the cause
// is not the system's) and the folder, so the user reads what happened and where (userText) on
// any screen; the text form, for the log, names the file.
class DocumentWriteError : public DocumentsException {
public:
    enum class Cause {
        system,   // a system call failed: see systemError()
        replaced, // something else took the reservation's place while the document was made
    };
    DocumentWriteError(QString message, QString folder, int systemError, Cause cause = Cause::system);
    QString typeName() const override { return QStringLiteral("DocumentWriteError"); }

    const QString& folder() const { return m_folder; }
    int systemError() const { return m_systemError; }
    Cause cause() const { return m_cause; }
    // What happened, where and what to do: a full disk, a read-only disk and a missing
    // permission each have their own sentence naming the folder.
    QString userText() const;

private:
    QString m_folder;
    int m_systemError = 0;
    Cause m_cause = Cause::system;
};
// Opening a document, or showing it in its folder, failed.
TALLYRA_DECLARE_ERROR(OpenFailedException, DocumentsException)
// Moving a document to the recycle bin failed.
TALLYRA_DECLARE_ERROR(TrashFailedException, DocumentsException)

} // namespace tallyra
