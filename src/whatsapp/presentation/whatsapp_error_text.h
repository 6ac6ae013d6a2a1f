#pragma once

#include <QString>

#include <exception>

namespace tallyra {

// The Spanish sentence for a failure on the messaging screens: the provider's refusals carry their
// own words (or the Spanish text of their code), an unapproved template says so; anything else is
// worded as every screen words it (userErrorText).
QString whatsAppErrorText(const std::exception_ptr& failure);

} // namespace tallyra
