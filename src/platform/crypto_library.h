#pragma once

#include "platform/loaded_library.h"

namespace tallyra {

// OpenSSL's libcrypto, opened on first use: only the vault, the tax agency's certificates and the
// update check use it, none of them on the first screen. Call it with TALLYRA_LOADED_CALL.
LoadedLibrary& cryptoLibrary();

} // namespace tallyra
