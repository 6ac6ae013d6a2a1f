#pragma once

#include "db/table/table.h"

namespace tallyra {

// Every table of the studio settings, the preferences and the API log.
const db::TableList& settingsTables();

} // namespace tallyra
