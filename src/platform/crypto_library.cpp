/*
 * Makes the process's one LoadedLibrary for TALLYRA_CRYPTO_SONAME on the first call.
 */
#include "platform/crypto_library.h"

namespace tallyra {

LoadedLibrary& cryptoLibrary()
{
    static LoadedLibrary library(TALLYRA_CRYPTO_SONAME, QStringLiteral("la biblioteca de cifrado"));
    return library;
}

} // namespace tallyra
