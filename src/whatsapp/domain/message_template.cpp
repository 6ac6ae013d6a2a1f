/*
 * Converts template statuses, categories, buttons and names between their domain values and the
 * text used for storage and for the provider. One status table serves codes, labels and the way
 * back from a code. Buttons travel as a JSON array that tolerates damaged input on reading, while
 * an unknown status code throws. The copyWith methods return changed copies and leave the original
 * alone, and effectiveMetaName and parseMetaTemplateName are the two directions of the
 * "_v<version>" naming.
 */
#include "whatsapp/domain/message_template.h"

#include "core/error.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <array>

namespace tallyra {

namespace {

using Json = nlohmann::ordered_json;

struct StatusText {
    TemplateStatus::Kind kind;
    const char* code;
    const char* label;
};

// Rows must stand in the numeric order of TemplateStatus::Kind, because statusText uses the kind
// as an index. A new kind needs its row at the matching place and a case in
// templateStatusFromCode.
constexpr std::array<StatusText, 6> kStatuses{{
    {TemplateStatus::Kind::draft, "draft", "Borrador"},
    {TemplateStatus::Kind::pending, "pending", "Pendiente"},
    {TemplateStatus::Kind::approved, "approved", "Aprobado"},
    {TemplateStatus::Kind::rejected, "rejected", "Rechazado"},
    {TemplateStatus::Kind::paused, "paused", "Pausado"},
    {TemplateStatus::Kind::disabled, "disabled", "Deshabilitado"},
}};

const StatusText& statusText(TemplateStatus::Kind kind)
{
    return kStatuses[static_cast<std::size_t>(kind)];
}

// Treats a missing key and a value that is not a string, such as null or 5, alike as absent.
// Without the type test, get<std::string>() would throw on such a value.
std::optional<QString> optionalText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

QString TemplateStatus::code() const
{
    return QString::fromLatin1(statusText(m_kind).code);
}

QString TemplateStatus::label() const
{
    return QString::fromUtf8(statusText(m_kind).label);
}

TemplateStatus templateStatusFromCode(const QString& code, const std::optional<QString>& rejectionReason)
{
    for (const StatusText& entry : kStatuses) {
        // The comparison is case-sensitive, so "Draft" matches no row and ends in the StateError.
        if (code != QLatin1String(entry.code))
            continue;
        // Rejected is the one status built with a reason, so it is handled before the switch. A
        // missing reason becomes an empty text and not an error.
        if (entry.kind == TemplateStatus::Kind::rejected)
            return TemplateStatus::rejected(rejectionReason.value_or(QString()));
        switch (entry.kind) {
        case TemplateStatus::Kind::draft:
            return TemplateStatus::draft();
        case TemplateStatus::Kind::pending:
            return TemplateStatus::pending();
        case TemplateStatus::Kind::approved:
            return TemplateStatus::approved();
        case TemplateStatus::Kind::paused:
            return TemplateStatus::paused();
        case TemplateStatus::Kind::disabled:
            return TemplateStatus::disabled();
        case TemplateStatus::Kind::rejected:
            break;
        }
    }
    throw StateError(QStringLiteral("Unknown template status code: ") + code);
}

QString templateCategoryMetaCode(TemplateCategory category)
{
    return category == TemplateCategory::marketing ? QStringLiteral("MARKETING") : QStringLiteral("UTILITY");
}

QString templateCategoryName(TemplateCategory category)
{
    return category == TemplateCategory::marketing ? QStringLiteral("marketing") : QStringLiteral("utility");
}

TemplateCategory templateCategoryFromStored(const QString& text)
{
    // Only the exact upper-case code means marketing, and any other text falls back to utility.
    // The lower-case form from templateCategoryName therefore does not read back here as
    // marketing, while the form from templateCategoryMetaCode does.
    return text == QLatin1String("MARKETING") ? TemplateCategory::marketing : TemplateCategory::utility;
}

TemplateCategory templateCategoryFromProvider(const QString& text)
{
    // Upper-casing first makes "marketing" and "Marketing" count as marketing too.
    return templateCategoryFromStored(text.toUpper());
}

TemplateButton::TemplateButton(QString type, QString text, std::optional<QString> url,
                               std::optional<QString> phoneNumber, std::optional<QString> payload)
    : m_type(std::move(type))
    , m_text(std::move(text))
    , m_url(std::move(url))
    , m_phoneNumber(std::move(phoneNumber))
    , m_payload(std::move(payload))
{
}

// An absent change keeps the current value, so removing a url or phone number needs its clear
// flag. The flags are applied last and win over a new value given in the same call. Type and
// payload are carried over unchanged.
TemplateButton TemplateButton::copyWith(const Changes& changes) const
{
    TemplateButton copy = *this;
    if (changes.text)
        copy.m_text = *changes.text;
    if (changes.url)
        copy.m_url = changes.url;
    if (changes.phoneNumber)
        copy.m_phoneNumber = changes.phoneNumber;
    if (changes.clearUrl)
        copy.m_url.reset();
    if (changes.clearPhoneNumber)
        copy.m_phoneNumber.reset();
    return copy;
}

QString MetaTemplateMapper::buttonsToJson(const QList<TemplateButton>& buttons)
{
    // Starting from an explicit array makes an empty list come out as "[]", not "null". Optional
    // keys are written only when set, so a plain reply gives {"type":"QUICK_REPLY","text":"No,
    // gracias"}.
    Json array = Json::array();
    for (const TemplateButton& button : buttons) {
        Json object = Json::object();
        object["type"] = button.type().toStdString();
        object["text"] = button.text().toStdString();
        if (button.url())
            object["url"] = button.url()->toStdString();
        if (button.phoneNumber())
            object["phone_number"] = button.phoneNumber()->toStdString();
        if (button.payload())
            object["payload"] = button.payload()->toStdString();
        array.push_back(std::move(object));
    }
    return QString::fromStdString(array.dump());
}

QList<TemplateButton> MetaTemplateMapper::buttonsFromJson(const std::optional<QString>& text)
{
    QList<TemplateButton> buttons;
    if (!text || text->isEmpty() || *text == QLatin1String("[]"))
        return buttons;
    const Json parsed = Json::parse(text->toStdString(), nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_array())
        return buttons; // not JSON (discarded) or not a list: stored text no screen can use
    for (const Json& element : parsed) {
        // One element of the wrong kind is skipped and the remaining buttons keep their order.
        if (!element.is_object())
            continue;
        buttons.append(TemplateButton(optionalText(element, "type").value_or(QStringLiteral("QUICK_REPLY")),
                                      optionalText(element, "text").value_or(QString()), optionalText(element, "url"),
                                      optionalText(element, "phone_number"), optionalText(element, "payload")));
    }
    return buttons;
}

QString MessageTemplate::effectiveMetaName() const
{
    if (m_f.metaName)
        return *m_f.metaName;
    // Name "extracto_cuenta" with version 2 gives "extracto_cuenta_v2", which
    // parseMetaTemplateName splits back into the same pair.
    return m_f.name + QStringLiteral("_v") + QString::number(m_f.version);
}

// Absent changes keep the current value. Name, language, category, body and buttons are not
// touched here, so the copy has the same content under a possibly new id, status or version.
MessageTemplate MessageTemplate::copyWith(const Changes& changes) const
{
    Fields f = m_f;
    if (changes.id)
        f.id = *changes.id;
    if (changes.metaId)
        f.metaId = changes.metaId;
    if (changes.metaName)
        f.metaName = changes.metaName;
    if (changes.status)
        f.status = *changes.status;
    if (changes.rejectionReason)
        f.rejectionReason = changes.rejectionReason;
    // Runs after the assignment above, so clearing wins when both are given. A new status does not
    // clear the reason by itself, so a caller leaving the rejected status has to ask for it.
    if (changes.clearRejectionReason)
        f.rejectionReason.reset();
    if (changes.lastSyncedAt)
        f.lastSyncedAt = changes.lastSyncedAt;
    if (changes.createdAt)
        f.createdAt = *changes.createdAt;
    if (changes.updatedAt)
        f.updatedAt = *changes.updatedAt;
    if (changes.version)
        f.version = *changes.version;
    return MessageTemplate(std::move(f));
}

QString canonicalTemplateName(CanonicalTemplate canonical)
{
    switch (canonical) {
    case CanonicalTemplate::extractoCuenta:
        return QStringLiteral("extracto_cuenta");
    case CanonicalTemplate::recordatorioPago:
        return QStringLiteral("recordatorio_pago");
    case CanonicalTemplate::recordatorioVencimiento:
        return QStringLiteral("recordatorio_vencimiento");
    case CanonicalTemplate::resumenMensualEstudio:
        return QStringLiteral("resumen_mensual_estudio");
    case CanonicalTemplate::saludoOptOut:
        return QStringLiteral("saludo_opt_out");
    case CanonicalTemplate::bienvenidaOptin:
        return QStringLiteral("bienvenida_optin");
    }
    // Reached only by a value outside the enumerators above, such as one cast from a bad integer.
    throw ArgumentError(QStringLiteral("CanonicalTemplate fuera de rango"));
}

const QList<CanonicalTemplate>& canonicalTemplates()
{
    static const QList<CanonicalTemplate> all{
        CanonicalTemplate::extractoCuenta,
        CanonicalTemplate::recordatorioPago,
        CanonicalTemplate::recordatorioVencimiento,
        CanonicalTemplate::resumenMensualEstudio,
        CanonicalTemplate::saludoOptOut,
        CanonicalTemplate::bienvenidaOptin,
    };
    return all;
}

// Builds a random version 4 UUID in lower-case text form, without braces.
QString generateTemplateId()
{
    // Sixteen bytes from the operating system's random source. The bound 256 is exclusive, so each
    // byte can take any value from 0 to 255.
    std::array<quint8, 16> bytes{};
    QRandomGenerator* source = QRandomGenerator::system();
    for (quint8& byte : bytes)
        byte = static_cast<quint8>(source->bounded(256));
    // The high four bits become the UUID version, 4, and the low four stay random: 0xB7 turns into
    // 0x47.
    bytes[6] = static_cast<quint8>((bytes[6] & 0x0F) | 0x40);
    // The top two bits become the UUID variant, binary 10, so 0xFF turns into 0xBF and this group
    // starts with 8, 9, a or b.
    bytes[8] = static_cast<quint8>((bytes[8] & 0x3F) | 0x80);
    QString id;
    id.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping: 32 digits and 4
        // hyphens, the 36 characters reserved above.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id += QLatin1Char('-');
        // Padding to two digits keeps the length fixed: 10 is written as "0a".
        id += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0'));
    }
    return id;
}

std::pair<QString, qint64> parseMetaTemplateName(const QString& providerName)
{
    // Anchored on the whole text: "$" alone would also accept a trailing line break.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("(.+)_v(\\d+)")));
    const QRegularExpressionMatch match = pattern.match(providerName);
    // The first group is greedy, so only the last suffix counts as the version: "aviso_v2_v3"
    // gives "aviso_v2" and 3.
    if (match.hasMatch()) {
        bool ok = false;
        const qint64 version = match.captured(2).toLongLong(&ok);
        // A zero version or one too large for qint64 is not taken as a version, so "aviso_v0"
        // comes back whole with version 1, just like a name without a suffix.
        if (ok && version > 0)
            return {match.captured(1), version};
    }
    return {providerName, 1};
}

} // namespace tallyra
