#pragma once

#include <QString>

#include <ostream>

// Readable gtest output for Qt text (found by argument-dependent lookup).
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
