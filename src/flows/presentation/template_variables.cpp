/*
 * Handles the numbered variables of a WhatsApp template: finding them in the body, filling them
 * in, and keeping the list of which source feeds which number. Counting and filling share one
 * pattern, so they agree on what a variable is. The mapping list is a plain value that the caller
 * owns, edited in place and turned into JSON for storing. The offered sources and the status texts
 * are fixed tables.
 */
#include "flows/presentation/template_variables.h"

#include "whatsapp/domain/message_template.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace tallyra {

namespace {

const QRegularExpression& variablePattern()
{
    // Compiled once and shared. Group 1 holds the digits alone, which both callers convert to a
    // number.
    static const QRegularExpression pattern(QStringLiteral("\\{\\{(\\d+)\\}\\}"));
    return pattern;
}

} // namespace

int parseVariableCount(const QString& body)
{
    int highest = 0;
    auto matches = variablePattern().globalMatch(body);
    while (matches.hasNext()) {
        bool ok = false;
        // toInt fails on a number too large for an int, so {{99999999999}} does not raise the
        // count.
        const int number = matches.next().captured(1).toInt(&ok);
        if (ok)
            highest = std::max(highest, number);
    }
    return highest;
}

// Builds the result in one pass over the body and never scans what it inserted, so a value that
// itself contains "{{2}}" stays as written. A number without a value is written back from its int,
// which turns {{007}} into {{7}}.
QString fillTemplateVariables(const QString& body, const QHash<int, QString>& values)
{
    QString filled;
    qsizetype from = 0;
    auto matches = variablePattern().globalMatch(body);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // Copies the plain text between the previous variable and this one; `from` marks where the
        // copying has got to.
        filled += QStringView(body).mid(from, match.capturedStart() - from);
        bool ok = false;
        const int number = match.captured(1).toInt(&ok);
        if (!ok)
            filled += match.captured(0); // too large to be a variable: left as written
        else if (const auto value = values.constFind(number); value != values.constEnd())
            filled += *value;
        else
            filled += QStringLiteral("{{") + QString::number(number) + QStringLiteral("}}");
        from = match.capturedEnd();
    }
    // The text after the last variable, or the whole body when it has none.
    filled += QStringView(body).mid(from);
    return filled;
}

std::optional<VariableSource> mappingFor(const VariableMappingList& mappings, int number)
{
    for (const auto& [n, source] : mappings) {
        if (n == number)
            return source;
    }
    return std::nullopt;
}

// Looks for the number before appending, so a list built through here holds each number once;
// mappingFor returns the first match and relies on that.
void setMapping(VariableMappingList& mappings, int number, const VariableSource& source)
{
    for (auto& entry : mappings) {
        if (entry.first == number) {
            entry.second = source;
            return;
        }
    }
    mappings.append({number, source});
}

std::optional<QString> variableMappingsJsonString(const VariableMappingList& mappings)
{
    if (mappings.isEmpty())
        return std::nullopt;
    // The ordered kind keeps the keys as inserted. The default nlohmann object sorts them as text,
    // which would put "10" before "2".
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const auto& [number, source] : mappings)
        json[std::to_string(number)] = variableSourceToJson(source);
    return QString::fromStdString(json.dump());
}

// The list is built on the first call and lives until the program ends, so the reference can be
// kept.
const QList<VariableSourceOption>& variableSourceOptions()
{
    static const QList<VariableSourceOption> options = {
        {QStringLiteral("Nombre del cliente"), VariableSource::clientField(QStringLiteral("businessName"))},
        {QStringLiteral("CUIT"), VariableSource::clientField(QStringLiteral("cuit"))},
        {QStringLiteral("Teléfono"), VariableSource::clientField(QStringLiteral("phone"))},
        {QStringLiteral("Email"), VariableSource::clientField(QStringLiteral("email"))},
        {QStringLiteral("Mes anterior"), VariableSource::period(QStringLiteral("previousMonth"))},
        {QStringLiteral("Mes actual"), VariableSource::period(QStringLiteral("currentMonth"))},
        {QStringLiteral("Total honorarios pendientes"), VariableSource::aggregated(QStringLiteral("sumPendingFees"))},
        {QStringLiteral("Último pago"), VariableSource::aggregated(QStringLiteral("lastPaymentDate"))},
        {QStringLiteral("Próximo vencimiento"), VariableSource::aggregated(QStringLiteral("nextDue"))},
        {QStringLiteral("Fecha de hoy"), VariableSource::date(QStringLiteral("now"))},
    };
    return options;
}

QString templateStatusTooltip(const TemplateStatus& status)
{
    switch (status.kind()) {
    case TemplateStatus::Kind::draft:
        return QStringLiteral("Este template es un borrador");
    case TemplateStatus::Kind::pending:
        return QStringLiteral("Este template está pendiente de aprobación");
    case TemplateStatus::Kind::rejected:
        return QStringLiteral("Este template fue rechazado por Meta");
    case TemplateStatus::Kind::paused:
        return QStringLiteral("Este template está pausado");
    case TemplateStatus::Kind::disabled:
        return QStringLiteral("Este template está deshabilitado");
    case TemplateStatus::Kind::approved:
        break;
    }
    // Only approved gets here, and the empty text stands for nothing to explain.
    return QString();
}

} // namespace tallyra
