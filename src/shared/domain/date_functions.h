#pragma once

#include <QDateTime>
#include <QString>

namespace tallyra {

// A calendar day is a QDateTime at 00:00 UTC of that day. Its text forms:
// stored "YYYY-MM-DD", on screen "DD-MM-YYYY", in exports "DD/MM/YYYY".

// "YYYY-MM-DD" (parts need not be padded; out-of-range months and days carry
// over as calendar arithmetic gives). Throws FormatException.
QDateTime parseDateOnly(const QString& text);
// The stored form of a date-only value, "YYYY-MM-DD", of the instant's UTC calendar day (the
// counterpart of parseDateOnly).
QString formatDateOnly(const QDateTime& dateTime);

// "DD-MM-YYYY" of the UTC calendar day; the empty text for an invalid value.
QString formatDateForDisplay(const QDateTime& dateTime);

// Strictly "DD-MM-YYYY" with month 1-12 and day 1-31 (31-04 carries over to
// 1 May). Throws FormatException with an English message.
QDateTime parseDateFromDisplay(const QString& text);

// "DD/MM/YYYY" of the UTC calendar day; the empty text for an invalid value.
QString formatDateForExport(const QDateTime& dateTime);

// "enero" to "diciembre" for the months 1 to 12.
QString spanishMonthName(int month);

// "2025-03" reads "marzo de 2025"; any other text comes back unchanged.
QString formatPeriodLabel(const QString& period);

// The period text "YYYY-MM": the year unpadded, the month padded to two digits (987-01).
QString periodToString(int year, int month);

} // namespace tallyra
