#pragma once

#include "core/error.h"

namespace tallyra {

// The common kind of every parse refusal (value types, date parsers), so one
// handler catches them all. Its text form is "FormatException: <message>" for
// every subclass; typeName() still tells the subclasses apart.
class FormatException : public Error {
public:
    using Error::Error;
    QString typeName() const override { return QStringLiteral("FormatException"); }
    QString toString() const override;
};

} // namespace tallyra
