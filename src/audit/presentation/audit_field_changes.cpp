/*
 * Turns the payloads of an audit event into Spanish text for display. The main path collects the
 * keys of both payloads, finds each key's two values, renders them by JSON type and then by key,
 * and flags the rows that differ. Integer ids are rendered as "#7" and also handed out as numbers,
 * so that a caller can replace them with names later. The remaining functions word the author, the
 * report name and the event itself. Lookups by key, actor or report code fall back to the raw text
 * when they find no entry.
 */
#include "audit/presentation/audit_field_changes.h"

#include "shared/domain/money.h"
#include "shared/domain/phone_number.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <nlohmann/json.hpp>

namespace tallyra {

namespace {

using Json = nlohmann::ordered_json;

// Stands alike for a null value, a missing key and a missing payload.
const QString kNone = QStringLiteral("—");

const QHash<QString, QString>& labels()
{
    // The keys are the payloads' own (see the audit snapshots); the labels the forms' captions.
    static const QHash<QString, QString> table = {
        {QStringLiteral("businessName"), QStringLiteral("Razón social")},
        {QStringLiteral("cuit"), QStringLiteral("CUIT")},
        {QStringLiteral("categoriaId"), QStringLiteral("Categoría")},
        {QStringLiteral("subcategoriaId"), QStringLiteral("Subcategoría")},
        {QStringLiteral("tipo"), QStringLiteral("Tipo")},
        {QStringLiteral("phone"), QStringLiteral("Teléfono")},
        {QStringLiteral("email"), QStringLiteral("Email")},
        {QStringLiteral("address"), QStringLiteral("Dirección")},
        {QStringLiteral("status"), QStringLiteral("Estado")},
        {QStringLiteral("notes"), QStringLiteral("Notas")},
        {QStringLiteral("parentId"), QStringLiteral("Cuenta principal")},
        {QStringLiteral("whatsappConsentState"), QStringLiteral("Consentimiento de WhatsApp")},
        {QStringLiteral("consentDate"), QStringLiteral("Fecha del consentimiento")},
        {QStringLiteral("consentMethod"), QStringLiteral("Forma del consentimiento")},
        {QStringLiteral("ownerUserId"), QStringLiteral("Usuario")},
        {QStringLiteral("clientId"), QStringLiteral("Cliente")},
        {QStringLiteral("serviceId"), QStringLiteral("Servicio")},
        {QStringLiteral("startDate"), QStringLiteral("Desde")},
        {QStringLiteral("endDate"), QStringLiteral("Hasta")},
        {QStringLiteral("overrideAmountCents"), QStringLiteral("Monto especial")},
        {QStringLiteral("overrideReason"), QStringLiteral("Motivo del monto especial")},
        {QStringLiteral("mode"), QStringLiteral("Modalidad")},
        {QStringLiteral("code"), QStringLiteral("Código")},
        {QStringLiteral("name"), QStringLiteral("Nombre")},
        {QStringLiteral("periodicity"), QStringLiteral("Periodicidad")},
        {QStringLiteral("active"), QStringLiteral("Activo")},
        {QStringLiteral("dependeDeCategoria"), QStringLiteral("Depende de la categoría")},
        {QStringLiteral("eligibility"), QStringLiteral("Categorías habilitadas")},
        {QStringLiteral("nombre"), QStringLiteral("Nombre")},
        {QStringLiteral("descripcion"), QStringLiteral("Descripción")},
        {QStringLiteral("codigoAfip"), QStringLiteral("Código ARCA")},
        {QStringLiteral("alicuotaIvaDefault"), QStringLiteral("Alícuota de IVA por defecto")},
        {QStringLiteral("alicuotaIva"), QStringLiteral("Alícuota de IVA")},
        {QStringLiteral("activa"), QStringLiteral("Activa")},
        {QStringLiteral("orden"), QStringLiteral("Orden")},
        {QStringLiteral("esBase"), QStringLiteral("Categoría base")},
        {QStringLiteral("topeFacturacion"), QStringLiteral("Tope de facturación")},
    };
    return table;
}

bool isDayKey(const QString& key)
{
    return key == QLatin1String("startDate") || key == QLatin1String("endDate");
}

// Rounds to two decimals, drops trailing zeros and uses a decimal comma: 21 goes from "21.00" to
// "21", 10.5 becomes "10,5" and 1234.567 becomes "1234,57". The loop asks for a point each time
// round; without that test, 100 would go on losing its own zeros.
QString decimalText(double value)
{
    QString text = QString::number(value, 'f', 2);
    while (text.contains(QLatin1Char('.')) && (text.endsWith(QLatin1Char('0')) || text.endsWith(QLatin1Char('.'))))
        text.chop(1);
    return text.replace(QLatin1Char('.'), QLatin1Char(','));
}

// Formats by key come first, then the caller's code texts, then the stored text. A value that does
// not fit its format falls through to the next step, so odd data is still shown.
QString stringText(ChangeEventEntityType type, const QString& key, const QString& value, const AuditDiffNames& names)
{
    if (isDayKey(key)) {
        // Only the date part is read, with no time zone involved, so the day cannot shift.
        const QDate day = QDate::fromString(value.left(10), Qt::ISODate);
        if (day.isValid())
            return day.toString(QStringLiteral("dd/MM/yyyy"));
    }
    // This one is an instant, so it is converted to the machine's local time before it is shown.
    if (key == QLatin1String("consentDate")) {
        const QDateTime instant = QDateTime::fromString(value, Qt::ISODateWithMs);
        if (instant.isValid())
            return instant.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    }
    // Split as 2, 8 and 1 digits: "12345678901" becomes "12-34567890-1". Any other length is left
    // without dashes.
    if (key == QLatin1String("cuit") && value.size() == 11)
        return value.left(2) + QLatin1Char('-') + value.mid(2, 8) + QLatin1Char('-') + value.right(1);
    // Stored as its international digits; shown as the client's page shows it.
    if (key == QLatin1String("phone")) {
        if (const std::optional<PhoneNumber> phone = PhoneNumber::tryParse(QLatin1Char('+') + value))
            return phone->toString();
    }
    // The function may be unset, and it may return nothing for a value it does not know.
    if (names.codeText) {
        if (std::optional<QString> text = names.codeText(type, key, value))
            return *text;
    }
    return value;
}

// The order of the tests matters: is_number is also true for integers, so the integer branch has
// to come first or amounts and ids would be shown as decimals.
QString valueText(ChangeEventEntityType type, const QString& key, const Json* value, const AuditDiffNames& names)
{
    if (!value || value->is_null())
        return kNone;
    if (value->is_boolean())
        return value->get<bool>() ? QStringLiteral("Sí") : QStringLiteral("No");
    if (value->is_number_integer()) {
        const qint64 number = value->get<std::int64_t>();
        // Chosen by the end of the key, so a new integer field whose name ends in "Cents" is shown
        // as money without further changes here.
        if (key.endsWith(QLatin1String("Cents")))
            return formatPesos(Money(number));
        if (auditFieldNamesAnId(key))
            return QStringLiteral("#%1").arg(number);
        return QString::number(number);
    }
    if (value->is_number())
        return decimalText(value->get<double>());
    if (value->is_string())
        return stringText(type, key, QString::fromStdString(value->get<std::string>()), names);
    // The list [3, 5] becomes "#3, #5" and an empty list "Todas", while null was already shown as
    // a dash above. These ids stay as numbers, because idOf accepts only a single integer.
    if (value->is_array() && key == QLatin1String("eligibility")) {
        QStringList ids;
        for (const Json& id : *value)
            ids << (id.is_number_integer() ? QStringLiteral("#%1").arg(id.get<std::int64_t>())
                                           : QString::fromStdString(id.dump()));
        return ids.isEmpty() ? QStringLiteral("Todas") : ids.join(QStringLiteral(", "));
    }
    // Other arrays and objects are shown as JSON on one line. The replace handler substitutes
    // invalid UTF-8, where the default one would throw.
    return QString::fromStdString(value->dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The pointer leads into the payload's own JSON and holds only while that payload lives unchanged.
// A missing key gives nullptr, but a stored null gives a pointer to a null value, so callers test
// for both.
const Json* member(const std::optional<Payload>& payload, const std::string& key)
{
    if (!payload || !payload->json().is_object())
        return nullptr;
    const auto found = payload->json().find(key);
    return found == payload->json().end() ? nullptr : &*found;
}

std::optional<qint64> idOf(const Json* value)
{
    if (value && value->is_number_integer())
        return value->get<std::int64_t>();
    return std::nullopt;
}

} // namespace

QString auditFieldLabel(const QString& key)
{
    return labels().value(key, key);
}

// This list decides both which integers are shown with "#" and which rows carry ids to be named. A
// key added here is also passed to the name lookup, which has to know it.
bool auditFieldNamesAnId(const QString& key)
{
    static const QSet<QString> keys = {QStringLiteral("categoriaId"), QStringLiteral("subcategoriaId"),
                                       QStringLiteral("parentId"), QStringLiteral("clientId"),
                                       QStringLiteral("serviceId")};
    return keys.contains(key);
}

QList<AuditFieldRow> auditFieldRows(ChangeEventEntityType type, const std::optional<Payload>& before,
                                    const std::optional<Payload>& after, const AuditDiffNames& names)
{
    // Keys keep the order of the first payload, and those found only in the second follow at the
    // end: {id, a, b} and {id, b, c} give a, b, c. The entity's own id is left out.
    QStringList keys;
    for (const std::optional<Payload>* payload : {&before, &after}) {
        if (!*payload || !(*payload)->json().is_object())
            continue;
        for (auto it = (*payload)->json().begin(); it != (*payload)->json().end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            if (key != QLatin1String("id") && !keys.contains(key))
                keys << key;
        }
    }
    QList<AuditFieldRow> rows;
    for (const QString& key : std::as_const(keys)) {
        const std::string name = key.toStdString();
        const Json* was = member(before, name);
        const Json* now = member(after, name);
        AuditFieldRow row;
        row.key = key;
        row.label = auditFieldLabel(key);
        row.before = before ? valueText(type, key, was, names) : kNone;
        row.after = after ? valueText(type, key, now, names) : kNone;
        const bool wasNull = !was || was->is_null();
        const bool nowNull = !now || now->is_null();
        // A row counts as changed only when both payloads exist, so an event with just one of them
        // has no changed rows. A missing key equals a stored null. The stored values are compared,
        // not their texts: 10.001 and 10.002 both show as "10" and still count as changed.
        row.changed = before && after && (wasNull != nowNull || (!wasNull && *was != *now));
        if (auditFieldNamesAnId(key)) {
            row.beforeId = idOf(was);
            row.afterId = idOf(now);
        }
        rows << row;
    }
    return rows;
}

// Only these codes are translated; any other actor is shown as stored.
QString auditActorText(const QString& actor)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("system"), QStringLiteral("sistema")},
        {QStringLiteral("report_exporter"), QStringLiteral("exportación de reportes")},
        {QStringLiteral("report_whatsapp_button"), QStringLiteral("envío por WhatsApp")},
    };
    return names.value(actor, actor);
}

// Two codes may share one name, so the result cannot be turned back into a code.
QString auditReportName(const QString& kind)
{
    // The codes the report screens record their exports with, named as the catalogue names them.
    static const QHash<QString, QString> names{
        {QStringLiteral("client_statement"), QStringLiteral("Cuenta corriente")},
        {QStringLiteral("resumenCtaCte"), QStringLiteral("Cuenta corriente")},
        {QStringLiteral("reporte-grupo"), QStringLiteral("Reporte por grupo")},
        {QStringLiteral("collections"), QStringLiteral("Cobrado por mes")},
        {QStringLiteral("accruals"), QStringLiteral("Devengado por mes")},
        {QStringLiteral("balances"), QStringLiteral("Saldos por cliente")},
        {QStringLiteral("top_debtors"), QStringLiteral("Top deudores")},
        {QStringLiteral("monthly_summary"), QStringLiteral("Cierre Mensual")},
        {QStringLiteral("aging"), QStringLiteral("Mora")},
        {QStringLiteral("audit_trail"), QStringLiteral("Historial de cambios")},
        {QStringLiteral("projection"), QStringLiteral("Proyección")},
    };
    return names.value(kind, kind);
}

// Only exported reports get a sentence built here, since their payload holds codes that can be
// named. Other events, and exports without a payload object or a text "kind", keep their stored
// description.
QString auditEventText(const ChangeEvent& event)
{
    if (event.entityType() != ChangeEventEntityType::report || event.eventType() != ChangeEventType::exported ||
        !event.after() || !event.after()->json().is_object())
        return event.humanDescription();
    // A missing key and a value that is not a string both count as absent, so get<std::string>()
    // cannot throw here.
    const auto text = [&](const char* key) -> std::optional<QString> {
        const auto& json = event.after()->json();
        const auto found = json.find(key);
        if (found == json.end() || !found->is_string())
            return std::nullopt;
        return QString::fromStdString(found->get<std::string>());
    };
    const std::optional<QString> kind = text("kind");
    if (!kind)
        return event.humanDescription();
    // With kind "aging" and format "pdf" the result is: Reporte "Mora" exportado como PDF. Without
    // a format the sentence ends after "exportado".
    QString shown = QStringLiteral("Reporte \"") + auditReportName(*kind) + QStringLiteral("\" exportado");
    if (const std::optional<QString> format = text("format"))
        shown += QStringLiteral(" como ") + format->toUpper();
    return shown;
}

} // namespace tallyra
