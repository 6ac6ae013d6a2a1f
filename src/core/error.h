#pragma once

#include <QString>
#include <exception>
#include <string>

namespace tallyra {

// Base of every error the system raises on purpose. `what()` is the error's
// documented text form; `typeName()` is the name printed where the type shows.
class Error : public std::exception {
public:
    explicit Error(QString message = {});
    ~Error() override;

    const QString& message() const { return m_message; }
    virtual QString typeName() const { return QStringLiteral("Error"); }
    // Default text form: the class name, ": " and the message (or the name alone).
    virtual QString toString() const;
    const char* what() const noexcept override;

private:
    QString m_message;
    mutable std::string m_whatCache;
};

// Declares a subclass whose text form is "<Name>: <message>".
#define TALLYRA_DECLARE_ERROR(Name, Base)                                  \
    class Name : public Base {                                             \
    public:                                                                \
        using Base::Base;                                                  \
        QString typeName() const override { return QStringLiteral(#Name); } \
    };

// An argument outside what a function accepts (the platform's argument error).
TALLYRA_DECLARE_ERROR(ArgumentError, Error)
// A state that makes an operation impossible.
TALLYRA_DECLARE_ERROR(StateError, Error)

// The name of the run-time type of any caught exception.
QString exceptionTypeName(const std::exception_ptr& error);
// The text form of any caught exception.
QString exceptionText(const std::exception_ptr& error);

} // namespace tallyra
