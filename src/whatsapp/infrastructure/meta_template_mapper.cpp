/*
 * Converts message templates between the provider's JSON and the domain model. metaJsonToDomain
 * reads a template and falls back to defaults where a field is missing or has the wrong type, with
 * statusFromMeta choosing the state. domainToMetaCreateBody goes the other way and builds the
 * creation request from the parts the template has. mapMetaError applies the shared error rules
 * but returns the error instead of throwing it.
 */
#include "whatsapp/infrastructure/meta_template_mapper.h"

#include "whatsapp/infrastructure/meta_answer.h"

#include <QRegularExpression>

namespace tallyra {

namespace {

// A null or a number counts as absent, so a field of the wrong type does not raise a JSON type
// error.
std::optional<QString> textAt(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

QString upperTextAt(const nlohmann::json& object, const char* key)
{
    return textAt(object, key).value_or(QString()).toUpper();
}

// The direct reason wins; the quality score is read only when that is missing or empty. Entries
// that are not text are skipped, so the reasons ["A", 5, "B"] give "A, B". A list without any text
// gives an empty string, not none.
std::optional<QString> extractRejectionReason(const nlohmann::json& json)
{
    if (const std::optional<QString> reason = textAt(json, "rejected_reason"); reason && !reason->isEmpty())
        return reason;
    const auto quality = json.find("quality_score");
    if (quality == json.end() || !quality->is_object())
        return std::nullopt;
    const auto reasons = quality->find("reasons");
    if (reasons == quality->end() || !reasons->is_array() || reasons->empty())
        return std::nullopt;
    QStringList texts;
    for (const nlohmann::json& reason : *reasons) {
        if (reason.is_string())
            texts.append(QString::fromStdString(reason.get<std::string>()));
    }
    return texts.join(QStringLiteral(", "));
}

// Line breaks and tabs count as white space too: "Hola \n  Ana " becomes "Hola Ana".
QString normaliseForMeta(const QString& text)
{
    static const QRegularExpression whiteRun(QStringLiteral("\\s+"));
    return QString(text).replace(whiteRun, QStringLiteral(" ")).trimmed();
}

// Finds numbered variables only: "{{1}}" matches, "{{name}}" does not. The parts are joined with a
// space so that braces at the end of one and the start of the next cannot form a match. Buttons
// are not searched.
bool hasVariable(const MessageTemplate& t)
{
    static const QRegularExpression variable(QStringLiteral("\\{\\{\\d+\\}\\}"));
    QStringList parts;
    if (t.headerText())
        parts.append(*t.headerText());
    parts.append(t.bodyText());
    if (t.footer())
        parts.append(*t.footer());
    return variable.match(parts.join(QLatin1Char(' '))).hasMatch();
}

} // namespace

// The reason is used for a rejected template only; the other states drop it.
TemplateStatus MetaTemplateMapper::statusFromMeta(const QString& status, const QString& rejectionReason)
{
    const QString upper = status.toUpper();
    if (upper == QLatin1String("APPROVED"))
        return TemplateStatus::approved();
    if (upper == QLatin1String("REJECTED"))
        return TemplateStatus::rejected(rejectionReason);
    if (upper == QLatin1String("PAUSED"))
        return TemplateStatus::paused();
    if (upper == QLatin1String("DISABLED"))
        return TemplateStatus::disabled();
    // "PENDING", "PENDING_DELETION" and anything the provider adds later.
    return TemplateStatus::pending();
}

MessageTemplate MetaTemplateMapper::metaJsonToDomain(const nlohmann::json& json, const QDateTime& now)
{
    MessageTemplate::Fields f;
    f.metaId = textAt(json, "id");
    const QString providerName = textAt(json, "name").value_or(QString());
    const auto [name, version] = parseMetaTemplateName(providerName);
    f.name = name;
    f.version = version;
    f.metaName = providerName;
    f.category = templateCategoryFromProvider(textAt(json, "category").value_or(QString()));
    f.language = textAt(json, "language").value_or(QStringLiteral("es_AR"));
    // Read before the status, because a rejected status carries the reason inside it.
    f.rejectionReason = extractRejectionReason(json);
    f.status = statusFromMeta(textAt(json, "status").value_or(QStringLiteral("PENDING")),
                              f.rejectionReason.value_or(QString()));

    // Components are told apart by type, not by position, so their order does not matter. If a
    // type occurs twice, the later one replaces the earlier.
    const auto components = json.find("components");
    if (components != json.end() && components->is_array()) {
        for (const nlohmann::json& component : *components) {
            if (!component.is_object())
                continue;
            const QString type = upperTextAt(component, "type");
            if (type == QLatin1String("HEADER")) {
                // A header in another format, such as "IMAGE", leaves the template without header
                // text.
                f.headerText = upperTextAt(component, "format") == QLatin1String("TEXT")
                                   ? textAt(component, "text")
                                   : std::nullopt;
            } else if (type == QLatin1String("BODY")) {
                f.bodyText = textAt(component, "text").value_or(QString());
            } else if (type == QLatin1String("FOOTER")) {
                f.footer = textAt(component, "text");
            } else if (type == QLatin1String("BUTTONS")) {
                // The array is turned back into text because buttonsFromJson takes JSON as a
                // string. Anything but an array leaves the buttons at their default.
                const auto buttons = component.find("buttons");
                if (buttons != component.end() && buttons->is_array())
                    f.buttons = buttonsFromJson(QString::fromStdString(buttons->dump()));
            }
        }
    }
    f.createdAt = now;
    f.updatedAt = now;
    return MessageTemplate(std::move(f));
}

nlohmann::ordered_json MetaTemplateMapper::domainToMetaCreateBody(const MessageTemplate& t)
{
    // The ordered type keeps keys in the order they are added; plain nlohmann::json would sort
    // them by name.
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["name"] = t.effectiveMetaName().toStdString();
    body["language"] = t.language().toStdString();
    body["category"] = templateCategoryMetaCode(t.category()).toStdString();
    // Left out for a fixed text, so a body such as "Hola" is sent without it while "Hola {{1}}"
    // has it.
    if (hasVariable(t))
        body["parameter_format"] = "POSITIONAL";

    nlohmann::ordered_json components = nlohmann::ordered_json::array();
    if (t.headerText() && !t.headerText()->isEmpty())
        components.push_back(
            {{"type", "HEADER"}, {"format", "TEXT"}, {"text", normaliseForMeta(*t.headerText()).toStdString()}});
    // The body is added unconditionally, while header, footer and buttons appear only when they
    // have content.
    components.push_back({{"type", "BODY"}, {"text", normaliseForMeta(t.bodyText()).toStdString()}});
    if (t.footer() && !t.footer()->isEmpty())
        components.push_back({{"type", "FOOTER"}, {"text", normaliseForMeta(*t.footer()).toStdString()}});
    if (!t.buttons().isEmpty()) {
        // buttonsToJson gives text, so it is parsed again to nest as an array; added directly it
        // would be sent as one quoted string.
        nlohmann::ordered_json buttons = nlohmann::ordered_json::parse(buttonsToJson(t.buttons()).toStdString());
        components.push_back({{"type", "BUTTONS"}, {"buttons", std::move(buttons)}});
    }
    body["components"] = std::move(components);
    return body;
}

std::exception_ptr MetaTemplateMapper::mapMetaError(const nlohmann::json& error)
{
    // throwMetaErrorObject never returns normally, so the handler is the only way out. The pointer
    // keeps the concrete error type, and a later rethrow can still be caught by it.
    try {
        throwMetaErrorObject(error, MetaErrorRules::templateCatalogue);
    } catch (...) {
        return std::current_exception();
    }
}

} // namespace tallyra
