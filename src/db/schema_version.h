#pragma once

namespace tallyra::db {

// The schema version of the files this build writes. The upgrade sequence must end here (a
// compile-time check next to it); error reports and staged restores read it from here.
inline constexpr int kSchemaVersion = 60;

} // namespace tallyra::db
