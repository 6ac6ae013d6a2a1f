/*
 * Converts an audience to and from its stored JSON and makes changed copies of it. Reading takes
 * the filter, then the balance, then the recipient mode, so the first bad member decides which
 * error is raised. The balance alone is required; the other two fall back to defaults. The copying
 * methods leave the audience they are called on as it was.
 */
#include "flows/domain/audience.h"

#include "client/domain/clients_list_filter_json.h"
#include "flows/domain/errors.h"
#include "flows/domain/json_members.h"
#include "shared/domain/format_exception.h"

#include <nlohmann/json.hpp>

namespace tallyra {

Audience Audience::copyWith(ClientsListFilter filter, BalanceCondition balance) const
{
    return Audience(std::move(filter), balance, m_recipientMode);
}

Audience Audience::withRecipientMode(RecipientMode mode) const
{
    return Audience(m_filter, m_balance, mode);
}

Audience Audience::fromJson(const nlohmann::ordered_json& object)
{
    flow_json::requireObject(object, "audience");
    ClientsListFilter filter;
    const auto filterJson = object.find("filter");
    if (filterJson != object.end()) {
        flow_json::requireObject(*filterJson, "audience filter");
        filter = clientsListFilterFromJson(*filterJson);
    }
    const std::optional<QString> balanceName = flow_json::optionalText(object, "balance");
    const std::optional<BalanceCondition> balance =
        balanceName ? balanceConditionByName(*balanceName) : std::optional<BalanceCondition>();
    // A missing name and an unknown one both arrive here as nothing. The error carries an empty
    // text for the first and the stored text for the second.
    if (!balance)
        throw InvalidAudienceBalanceError(balanceName.value_or(QString()));
    const std::optional<QString> modeName = flow_json::optionalText(object, "recipientMode");
    // Unlike an unknown balance, an unknown mode name does not stop the read.
    const RecipientMode mode = modeName ? recipientModeByName(*modeName).value_or(RecipientMode::all)
                                        : RecipientMode::all;
    return Audience(std::move(filter), *balance, mode);
}

nlohmann::ordered_json Audience::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["filter"] = clientsListFilterToJson(m_filter);
    json["balance"] = nameOf(m_balance).toStdString();
    json["recipientMode"] = nameOf(m_recipientMode).toStdString();
    return json;
}

} // namespace tallyra
