/*
 * Maps outgoing message states to and from their stored codes through one table, and tallies
 * messages by state. An unknown code raises an error, while a state without a row gives an empty
 * text.
 */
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

// Adds to the counter of that state and leaves the others alone: from zero, add(sent) and then
// add(sent, 3) leave sent at 4, with nothing in flight.
void OutboxCounts::add(OutgoingState state, qint64 count)
{
    switch (state) {
    case OutgoingState::toSend:
        toSend += count;
        break;
    case OutgoingState::sending:
        sending += count;
        break;
    case OutgoingState::sent:
        sent += count;
        break;
    case OutgoingState::failed:
        failed += count;
        break;
    case OutgoingState::unknown:
        unknown += count;
        break;
    }
}

} // namespace tallyra
