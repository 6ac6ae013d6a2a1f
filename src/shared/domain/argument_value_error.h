#pragma once

#include "core/error.h"

namespace tallyra {

// An argument error that names the refused argument and carries its value.
class ArgumentValueError : public ArgumentError {
public:
    ArgumentValueError(QString message, QString argumentName, QString invalidValue);

    const QString& argumentName() const { return m_argumentName; }
    const QString& invalidValue() const { return m_invalidValue; }

private:
    QString m_argumentName;
    QString m_invalidValue;
};

} // namespace tallyra
