/*
 * Turns a VariableSource into its stored JSON form and back, and into Spanish words for people.
 * The table kKinds ties each kind to its type name and to the key of its text; the writer, the
 * reader and both name lookups draw on it, so what variableSourceToJson writes is read back under
 * the same names. The reader treats two problems differently: an unknown type gives an empty
 * literal, while a missing or non-text member throws.
 */
#include "whatsapp/domain/variable_source.h"

#include <QHash>

#include "shared/domain/format_exception.h"

#include <nlohmann/json.hpp>

#include <array>

namespace tallyra {

namespace {

struct KindNames {
    VariableSource::Kind kind;
    const char* type;
    const char* key;
};

// These strings are the stored form. After renaming a type, JSON written earlier would read as an
// empty literal; after renaming a key, it would throw. A new kind needs a row here and a case in
// variableSourceFromJson.
constexpr std::array<KindNames, 5> kKinds{{
    {VariableSource::Kind::literal, "Literal", "value"},
    {VariableSource::Kind::clientField, "ClientField", "field"},
    {VariableSource::Kind::period, "Period", "period"},
    {VariableSource::Kind::date, "DateSource", "date"},
    {VariableSource::Kind::aggregated, "Aggregated", "aggregate"},
}};

const KindNames& namesOf(VariableSource::Kind kind)
{
    for (const KindNames& names : kKinds) {
        if (names.kind == kind)
            return names;
    }
    // Only a kind without a row gets here and is then named as the first row, the literal.
    return kKinds.front();
}

QString textMember(const nlohmann::ordered_json& json, const char* key)
{
    // For a value that is not an object, end() stands in for the search result, so an array or a
    // null takes the same throw as a missing member.
    const auto found = json.is_object() ? json.find(key) : json.end();
    if (found == json.end() || !found->is_string())
        throw FormatException(QStringLiteral("variable de template: falta el texto \"%1\"").arg(QLatin1String(key)));
    return QString::fromStdString(found->get<std::string>());
}

} // namespace

QString variableSourceTypeName(VariableSource::Kind kind)
{
    return QLatin1String(namesOf(kind).type);
}

QString variableSourceKey(VariableSource::Kind kind)
{
    return QLatin1String(namesOf(kind).key);
}

QString variableSourceDescription(const VariableSource& source)
{
    // One map serves the codes of all kinds, so a code must not mean different things in two
    // kinds.
    static const QHash<QString, QString> codes{
        {QStringLiteral("businessName"), QStringLiteral("nombre del cliente")},
        {QStringLiteral("cuit"), QStringLiteral("CUIT")},
        {QStringLiteral("phone"), QStringLiteral("teléfono")},
        {QStringLiteral("email"), QStringLiteral("email")},
        {QStringLiteral("currentMonth"), QStringLiteral("mes actual")},
        {QStringLiteral("previousMonth"), QStringLiteral("mes anterior")},
        {QStringLiteral("now"), QStringLiteral("fecha de hoy")},
        {QStringLiteral("sumPendingFees"), QStringLiteral("total de honorarios pendientes")},
        {QStringLiteral("lastPaymentDate"), QStringLiteral("fecha del último pago")},
        {QStringLiteral("nextDue"), QStringLiteral("fecha del próximo vencimiento")},
    };
    // Tested before the lookup, because a literal whose text happens to be "cuit" would otherwise
    // be described as a code.
    if (source.kind() == VariableSource::Kind::literal)
        return QStringLiteral("texto fijo");
    return codes.value(source.text(), source.text());
}

nlohmann::ordered_json variableSourceToJson(const VariableSource& source)
{
    const KindNames& names = namesOf(source.kind());
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    // ordered_json keeps the order of insertion, so "type" comes first: a period source gives
    // {"type":"Period","period":"currentMonth"}.
    json["type"] = names.type;
    json[names.key] = source.text().toStdString();
    return json;
}

VariableSource variableSourceFromJson(const nlohmann::ordered_json& json)
{
    const QString type = textMember(json, "type");
    for (const KindNames& names : kKinds) {
        if (type == QLatin1String(names.type)) {
            // Read only once the type has matched, so an unknown type does not throw over a
            // missing key.
            QString text = textMember(json, names.key);
            switch (names.kind) {
            case VariableSource::Kind::literal:
                return VariableSource::literal(std::move(text));
            case VariableSource::Kind::clientField:
                return VariableSource::clientField(std::move(text));
            case VariableSource::Kind::period:
                return VariableSource::period(std::move(text));
            case VariableSource::Kind::date:
                return VariableSource::date(std::move(text));
            case VariableSource::Kind::aggregated:
                return VariableSource::aggregated(std::move(text));
            }
        }
    }
    // An unreadable binding must still resolve: to the empty text.
    return VariableSource::literal(QString());
}

} // namespace tallyra
