/*
 * Turns a recipient mode into its name and back: every mode but principalsAndUngrouped is written
 * as "all", while an unknown text gives nothing instead of falling back to it.
 */
#include "flows/domain/recipient_mode.h"

namespace tallyra {

QString nameOf(RecipientMode mode)
{
    return mode == RecipientMode::principalsAndUngrouped ? QStringLiteral("principalsAndUngrouped")
                                                         : QStringLiteral("all");
}

std::optional<RecipientMode> recipientModeByName(QStringView name)
{
    if (name == u"all")
        return RecipientMode::all;
    if (name == u"principalsAndUngrouped")
        return RecipientMode::principalsAndUngrouped;
    return std::nullopt;
}

} // namespace tallyra
