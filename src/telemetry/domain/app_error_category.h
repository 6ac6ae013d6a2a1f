#pragma once

#include <QString>

#include <optional>

namespace tallyra {

// The kind of an error report; this application makes database and runtime reports, the
// other two are accepted when a queued report is read back.
enum class AppErrorCategory { database, network, runtime, userReport };

// "database", "network", "runtime", "user_report".
QString appErrorCategoryWireCode(AppErrorCategory category);
// Missing, and any text other than the last three codes, read as database.
AppErrorCategory appErrorCategoryFromWireCode(const std::optional<QString>& code);

} // namespace tallyra
