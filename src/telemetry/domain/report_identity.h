#pragma once

#include <QString>

namespace tallyra {

// What every error report says about the application that made it.
QString reportProductSlug();   // "tallyra"
QString reportAppVersion();    // "2.6.0+18"
int reportSchemaVersion();     // the database schema version (db::kSchemaVersion)

} // namespace tallyra
