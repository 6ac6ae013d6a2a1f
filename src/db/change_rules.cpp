/*
 * Extends a set of reported table changes with the ones foreign-key actions cause, and returns the
 * names of all tables touched. It follows a fixed rule table from a worklist until no new change
 * turns up.
 */
#include "db/change_rules.h"

#include <algorithm>

namespace tallyra {

namespace {
struct Rule {
    const char* table;
    db::ChangeKind kind;
    const char* alsoTable;
    db::ChangeKind alsoKind;
};

using K = db::ChangeKind;
// A cascade is listed as a removal and a SET NULL as an update. A rule must be kept in step with
// the schema's foreign keys.
constexpr Rule kRules[] = {
    {"services", K::remove, "service_category_eligibility", K::remove},
    {"categorias", K::remove, "service_category_eligibility", K::remove},
    {"subcategorias", K::remove, "clients", K::update},
    {"flows", K::remove, "flow_action", K::remove},
    {"flows", K::remove, "flow_run", K::remove},
    {"flow_run", K::remove, "flow_run_action_result", K::remove},
    {"flow_action", K::remove, "flow_run_action_result", K::remove},
    {"clients", K::remove, "whatsapp_chat_messages", K::remove},
};
} // namespace

QSet<QString> widenTableChanges(const db::TableChanges& reported)
{
    std::vector<db::TableChange> pending(reported.begin(), reported.end());
    std::vector<db::TableChange> result;
    while (!pending.empty()) {
        // Removing from flows adds removals from flow_action and flow_run, and these in turn
        // flow_run_action_result.
        const db::TableChange entry = pending.back();
        pending.pop_back();
        // Handling each change once also ends the loop if rules form a cycle.
        if (std::find(result.begin(), result.end(), entry) != result.end())
            continue;
        result.push_back(entry);
        for (const Rule& rule : kRules) {
            if (entry.table != QLatin1String(rule.table))
                continue;
            // An unknown kind may have been a removal, so it fires every rule of its table. An
            // update of clients, as caused by removing a subcategory, fires none.
            if (entry.kind != K::unknown && entry.kind != rule.kind)
                continue;
            const db::TableChange consequence{QString::fromLatin1(rule.alsoTable), rule.alsoKind};
            if (std::find(result.begin(), result.end(), consequence) == result.end())
                pending.push_back(consequence);
        }
    }
    QSet<QString> tables;
    for (const auto& change : result)
        tables.insert(change.table);
    return tables;
}

} // namespace tallyra
