#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace tallyra {

// A reader of the sentence an error brings along for the user whatever screen shows it (a full
// disk names its folder and what to do); empty for errors that bring none.
using OwnUserTextReader = std::function<QString(const std::exception_ptr&)>;

// Adds a reader; an area whose errors say themselves adds one when it loads.
void addOwnUserTextReader(OwnUserTextReader reader);

// The first non-empty sentence a reader finds for the error, or empty.
QString ownUserText(const std::exception_ptr& error);

} // namespace tallyra
