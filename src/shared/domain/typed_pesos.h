#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tallyra {

// The largest amount the program accepts anywhere: 999.999.999.999,99 $. Far below 2^63 cents,
// so the sum of any studio's entries stays inside 64 bits.
inline constexpr qint64 kMaxAmountCents = 99'999'999'999'999;

inline constexpr bool isAmountInRange(qint64 cents)
{
    return cents >= -kMaxAmountCents && cents <= kMaxAmountCents;
}

// "El monto no puede superar 999.999.999.999,99 $."
QString amountOutOfRangeMessage();

// What the user typed as an amount, read the way the program shows amounts ("1.500,50 $"):
// "." groups thousands, "," marks decimals. A single "." followed by one or two digits and no
// comma ("1500.5", the form the edit dialogs show) is the decimal point. A "$" before or after
// and spaces are ignored; a leading "-" is kept (callers decide whether a sign is allowed).
struct TypedPesos {
    std::optional<qint64> cents; // set when the text reads as an amount inside the bound
    QString error;               // Spanish, for the field; empty when cents is set

    bool ok() const { return cents.has_value(); }
};

TypedPesos parseTypedPesos(const QString& text);

// The form an edit field shows for an amount: "1500,50", "-3,05" (the screen's decimal comma, no
// thousands dots). Reads back through parseTypedPesos to the same cents.
QString centsToTypedPesos(qint64 cents);

} // namespace tallyra
