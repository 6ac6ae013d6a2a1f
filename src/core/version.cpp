/*
 * Returns the version text held by the macro TALLYRA_VERSION_TEXT.
 */
#include "core/version.h"

namespace tallyra {

QString productVersion()
{
    return QStringLiteral(TALLYRA_VERSION_TEXT);
}

} // namespace tallyra
