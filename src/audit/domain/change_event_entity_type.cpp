/*
 * Translates entity types to and from text: the stored code, the label on screen and the name used
 * in logs. All these functions read one constant table, so the code that is written and the code
 * that is parsed come from the same row. A stored text enters through fromCode, which answers an
 * unknown code with an empty optional, or through parseOrThrow, which throws instead.
 */
#include "audit/domain/change_event_entity_type.h"

#include "audit/domain/change_event_validation_exception.h"

namespace tallyra {

namespace {

using Entry = detail::StoredEnumEntry<ChangeEventEntityType>;
using E = ChangeEventEntityType;

// Each row holds the value, log name, stored code and label; name and code differ for several
// words, as in flowRun and flow_run. A new value needs its row and a higher array size.
constexpr std::array<Entry, 10> table = {{
    {E::client, u"client", u"client", u"Cliente"},
    {E::service, u"service", u"service", u"Servicio"},
    {E::serviceAssignment, u"serviceAssignment", u"service_assignment", u"Asignación de servicio"},
    {E::category, u"category", u"category", u"Categoría"},
    {E::subcategory, u"subcategory", u"subcategory", u"Subcategoría"},
    {E::flowRun, u"flowRun", u"flow_run", u"Ejecución de flujo"},
    {E::credentialVault, u"credentialVault", u"credential_vault", u"Credenciales"},
    {E::whatsappTemplate, u"whatsappTemplate", u"whatsapp_template", u"Template de WhatsApp"},
    {E::report, u"report", u"report", u"Reporte"},
    {E::arcaFiscalCredential, u"arcaFiscalCredential", u"arca_fiscal_credential", u"Credencial fiscal ARCA"},
}};

} // namespace

template <>
std::optional<ChangeEventEntityType> fromCode<ChangeEventEntityType>(QStringView wire)
{
    return detail::findByCode(table, wire);
}

template <>
ChangeEventEntityType parseOrThrow<ChangeEventEntityType>(QStringView wire)
{
    if (const auto value = detail::findByCode(table, wire))
        return *value;
    throw ChangeEventValidationException(QStringLiteral("unknown entity type: \"") + wire.toString() +
                                         QLatin1Char('"'));
}

template <>
const QList<ChangeEventEntityType>& enumValues<ChangeEventEntityType>()
{
    static const QList<ChangeEventEntityType> values = detail::valuesOf(table);
    return values;
}

QString wireOf(ChangeEventEntityType value)
{
    return QString::fromUtf16(detail::entryOf(table, value).code);
}

QString labelOf(ChangeEventEntityType value)
{
    return QString::fromUtf16(detail::entryOf(table, value).label);
}

QString toString(ChangeEventEntityType value)
{
    return QStringLiteral("ChangeEventEntityType.") + QString::fromUtf16(detail::entryOf(table, value).name);
}

} // namespace tallyra
