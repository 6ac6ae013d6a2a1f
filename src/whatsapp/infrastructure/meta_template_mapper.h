#pragma once

#include "whatsapp/domain/message_template.h"

#include <nlohmann/json.hpp>

#include <QDateTime>

#include <exception>

namespace tallyra {

// Between the provider's template JSON and MessageTemplate (the button form lives with the model).
namespace MetaTemplateMapper {

// A provider template: no local id yet, stamped `now`, never synced; the name is split into base
// name and version, the whole provider name kept as metaName.
MessageTemplate metaJsonToDomain(const nlohmann::json& json, const QDateTime& now);

// The provider status text, compared after upper-casing; anything unknown is pending.
TemplateStatus statusFromMeta(const QString& status, const QString& rejectionReason = {});

// The creation request: name, language, category, "parameter_format" only when a variable
// occurs, then the components. Header, body and footer go with their white space collapsed.
nlohmann::ordered_json domainToMetaCreateBody(const MessageTemplate& messageTemplate);

// The error a provider "error" object stands for on a template call: 190 the token, 200 the
// permission, 100 without subcode and without user message the business account id, anything
// else GenericMetaError.
std::exception_ptr mapMetaError(const nlohmann::json& error);

} // namespace MetaTemplateMapper

} // namespace tallyra
