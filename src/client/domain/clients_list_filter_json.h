#pragma once

#include "client/domain/clients_list_filter.h"
#include "core/error.h"

#include <nlohmann/json_fwd.hpp>

namespace tallyra {

// A member of a stored filter that has the wrong JSON type.
TALLYRA_DECLARE_ERROR(ClientsListFilterTypeError, Error)

// The filter as the automation audiences store it, keys in this order: "textQuery",
// "categoriaIds", "subcategoriaIds", "tipos" (codes), "statuses" (codes), each list sorted
// ascending; "serviceIdHas" only when set; "serviceMode" (the mode's name).
nlohmann::ordered_json clientsListFilterToJson(const ClientsListFilter& filter);

// Reads that object back; unknown keys are ignored. A member of the wrong type raises
// ClientsListFilterTypeError; an unknown kind, status or mode an ArgumentValueError. Id lists
// that are not lists read as empty, and items of the wrong type inside any list are skipped.
ClientsListFilter clientsListFilterFromJson(const nlohmann::ordered_json& object);

} // namespace tallyra
