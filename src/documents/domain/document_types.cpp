#include "documents/domain/document_types.h"

#include <QRegularExpression>

namespace tallyra {

namespace {

struct KindInfo {
    DocumentKind kind;
    const char* name;
    const char* pattern; // nullptr: none
    const char* label;
    const char* prefix; // nullptr: none
};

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
    return kKinds[static_cast<int>(kind)];
}

} // namespace

QString DocumentScope::toString() const
{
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
    return QString::fromUtf8(infoOf(kind).label);
}

std::optional<QString> defaultPrefix(DocumentKind kind)
{
    const char* prefix = infoOf(kind).prefix;
    return prefix ? std::optional<QString>(QString::fromUtf8(prefix)) : std::nullopt;
}

DocumentKind documentKindFromPrefix(const QString& prefix)
{
    static const std::vector<std::pair<DocumentKind, QRegularExpression>> patterns = [] {
        std::vector<std::pair<DocumentKind, QRegularExpression>> list;
        for (const KindInfo& info : kKinds) {
            if (info.pattern)
                list.emplace_back(info.kind, QRegularExpression(QString::fromUtf8(info.pattern)));
        }
        return list;
    }();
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
    return {};
}

std::optional<DocumentFormat> documentFormatFromExtension(const QString& extension)
{
    QString text = extension.toLower();
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        text.remove(dot, 1);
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
    return QStringLiteral("DocumentFile(path=") + path + QStringLiteral(", kind=") + tallyra::toString(kind)
        + QStringLiteral(", format=") + tallyra::toString(format) + QStringLiteral(")");
}

} // namespace tallyra
