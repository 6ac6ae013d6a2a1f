#pragma once

#include "ledger/domain/recipient_mode.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace tallyra {

// "all", "principalsAndUngrouped".
QString nameOf(RecipientMode mode);
// The mode whose name equals the text exactly, or nothing.
std::optional<RecipientMode> recipientModeByName(QStringView name);

} // namespace tallyra
