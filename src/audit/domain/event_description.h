#pragma once

#include "audit/domain/change_event_entity_type.h"
#include "audit/domain/change_event_type.h"
#include "audit/domain/payload.h"

#include <QString>

#include <optional>

namespace tallyra {

// The Spanish one-line description of an event whose writer gives none. Never fails: on any
// trouble it falls back to "<entity label> - <event label in lower case>".
QString describeEvent(ChangeEventEntityType entityType, ChangeEventType eventType,
                      const std::optional<Payload>& before, const std::optional<Payload>& after);

} // namespace tallyra
