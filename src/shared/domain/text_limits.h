#pragma once

namespace tallyra {

// The longest one-line text the program stores: names, addresses, e-mails, web sites, reasons.
// 200 is the bound of the longest text any value set checks (a ticket's subject).
inline constexpr int kLineTextMaxLength = 200;
inline constexpr int kAssignmentReasonMaxLength = kLineTextMaxLength;
// Notes and PDF legends: a few paragraphs.
inline constexpr int kNotesMaxLength = 2000;

} // namespace tallyra
