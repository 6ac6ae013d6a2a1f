#pragma once

#include <QDateTime>

namespace tallyra {

// The current time, injectable so tests never sleep.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime nowUtc() const = 0;
    QDateTime nowLocal() const { return nowUtc().toLocalTime(); }
};

class SystemClock final : public Clock {
public:
    QDateTime nowUtc() const override { return QDateTime::currentDateTimeUtc(); }
};

// A clock that shows what it is told; tests move it by hand.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime now) : m_now(now.toUTC()) {}
    QDateTime nowUtc() const override { return m_now; }
    void set(const QDateTime& now) { m_now = now.toUTC(); }
    void advanceSeconds(qint64 seconds) { m_now = m_now.addSecs(seconds); }

private:
    QDateTime m_now;
};

} // namespace tallyra
