/*
 * Converts the interface size to and from its stored code; reading goes through codeOf too, so one
 * mapping serves both directions.
 */
#include "settings/domain/ui_size.h"

#include "shared/domain/argument_value_error.h"

namespace tallyra {

QString codeOf(UiSize value)
{
    switch (value) {
    case UiSize::small:
        return QStringLiteral("small");
    case UiSize::medium:
        return QStringLiteral("medium");
    case UiSize::large:
        return QStringLiteral("large");
    }
    return QStringLiteral("medium");
}

UiSize uiSizeFromCode(QStringView code)
{
    // The comparison is case-sensitive, so "Medium" throws; a size left out of this list could be
    // stored but not read back.
    for (const UiSize value : {UiSize::small, UiSize::medium, UiSize::large}) {
        if (code == codeOf(value))
            return value;
    }
    throw ArgumentValueError(QStringLiteral("unknown UiSize"), QStringLiteral("code"), code.toString());
}

} // namespace tallyra
