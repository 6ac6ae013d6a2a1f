#pragma once

#include <QDateTime>
#include <QString>

namespace tallyra {

// The login ticket request: which agency web service the studio wants a ticket for, valid from
// five minutes before the instant to seven minutes after it.
class TraBuilder {
public:
    static QString build(const QString& service, const QDateTime& instant);
    // UTC "yyyy-MM-ddTHH:mm:ss-00:00", fractions dropped.
    static QString formatTime(const QDateTime& instant);
};

} // namespace tallyra
