#pragma once

#include <QObject>

namespace tallyra {

// A switch that lives for one run of the application (per-run flags, debug switches).
class RunFlag : public QObject {
    Q_OBJECT
public:
    explicit RunFlag(bool initial = false, QObject* parent = nullptr) : QObject(parent), m_value(initial) {}

    bool value() const { return m_value; }
    void set(bool value);

Q_SIGNALS:
    void changed(bool value);

private:
    bool m_value;
};

// A counter that only goes up during a run; listeners reload when it moves.
class RefreshCounter : public QObject {
    Q_OBJECT
public:
    explicit RefreshCounter(QObject* parent = nullptr) : QObject(parent) {}

    int value() const { return m_value; }
    void increment();

Q_SIGNALS:
    void changed(int value);

private:
    int m_value = 0;
};

} // namespace tallyra
