#pragma once

#include <QString>

namespace tallyra {

// The release this program is, "<major>.<minor>.<patch>+<build>" ("2.7.1+20"), as the build
// defines it once.
QString productVersion();

} // namespace tallyra
