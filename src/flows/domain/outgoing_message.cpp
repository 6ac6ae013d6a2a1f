#include "flows/domain/outgoing_message.h"

#include "core/error.h"

#include <array>

namespace tallyra {

namespace {

constexpr std::array<std::pair<OutgoingState, QStringView>, 5> kCodes = {{
    {OutgoingState::toSend, u"to_send"},
    {OutgoingState::sending, u"sending"},
    {OutgoingState::sent, u"sent"},
    {OutgoingState::failed, u"failed"},
    {OutgoingState::unknown, u"unknown"},
}};

} // namespace

QString codeOf(OutgoingState state)
{
    for (const auto& [value, code] : kCodes) {
        if (value == state)
            return code.toString();
    }
    return QString();
}

OutgoingState parseOutgoingState(QStringView code)
{
    for (const auto& [value, text] : kCodes) {
        if (text == code)
            return value;
    }
    throw ArgumentError(QStringLiteral("unknown outgoing message state: ") + code.toString());
}

} // namespace tallyra
