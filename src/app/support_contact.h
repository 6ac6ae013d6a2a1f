#pragma once

#include <QString>

namespace tallyra {

// How users reach the maker's support. Compiled-in defaults; the settings file may override them.
struct SupportContact {
    // International form with "+"; spaces and dashes are allowed.
    QString phone = QStringLiteral("+54 11 5263-4700");
    // Base address of the messaging provider's click-to-chat links, without a trailing slash.
    QString clickToChatBase = QStringLiteral("https://wa.me");
};

} // namespace tallyra
