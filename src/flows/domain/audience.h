#pragma once

#include "client/domain/assignment.h"
#include "client/domain/client.h"
#include "client/domain/clients_list_filter.h"
#include "flows/domain/balance_condition.h"
#include "flows/domain/recipient_mode.h"
#include "shared/domain/money.h"

#include <QList>
#include <QMap>

#include <nlohmann/json_fwd.hpp>

namespace tallyra {

// Which clients the actions of a flow see: the clients list's own filter, a condition on the
// balance and whether linked accounts are folded into their principal.
class Audience {
public:
    Audience() = default;
    Audience(ClientsListFilter filter, BalanceCondition balance, RecipientMode recipientMode = RecipientMode::all)
        : m_filter(std::move(filter)), m_balance(balance), m_recipientMode(recipientMode)
    {
    }

    const ClientsListFilter& filter() const { return m_filter; }
    BalanceCondition balance() const { return m_balance; }
    RecipientMode recipientMode() const { return m_recipientMode; }

    // A new filter and balance condition; the recipient mode is kept.
    Audience copyWith(ClientsListFilter filter, BalanceCondition balance) const;
    Audience withRecipientMode(RecipientMode mode) const;

    // Reads {"filter": …, "balance": …, "recipientMode": …}. A missing filter is the empty one,
    // a missing or unknown recipient mode is `all`; a missing or unknown balance raises
    // InvalidAudienceBalanceError, a member of the wrong JSON type a format error.
    static Audience fromJson(const nlohmann::ordered_json& object);
    // The keys "filter", "balance", "recipientMode", in that order.
    nlohmann::ordered_json toJson() const;

    bool operator==(const Audience&) const = default;

private:
    ClientsListFilter m_filter;
    BalanceCondition m_balance = BalanceCondition::todos;
    RecipientMode m_recipientMode = RecipientMode::all;
};

// One client an action works on for one month.
struct AudienceMember {
    Client client;
    // What the balance condition was judged by: the client's own, or a principal's consolidated
    // one; none under `todos`, where nothing judges it and it is not read.
    std::optional<Money> balance;

    bool operator==(const AudienceMember&) const = default;
};

// For each principal whose linked accounts were folded into it, the ids of those accounts (by
// business name). Empty in recipient mode `all`.
using ConsolidationMap = QMap<qint64, QList<qint64>>;

// The audience of one month.
struct ResolvedAudience {
    // In the order of the clients list (business name, case and accents ignored); empty when it
    // was resolved for actions that need the ids alone (AudienceDetail::idsOnly).
    QList<AudienceMember> members;
    ConsolidationMap consolidatedFor;
    // The members' ids in the same order, whatever was asked.
    QList<qint64> memberIds{};

    bool operator==(const ResolvedAudience&) const = default;
};

} // namespace tallyra
