#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include <exception>
#include <functional>
#include <optional>

namespace tallyra {

// An application-wide on/off switch kept in the preferences: loading, then on or off. A change
// shows at once and is saved; when the save fails the error shows, then the previous value
// (the default when there was none) returns and the failure is rethrown.
class FeatureSwitchNotifier : public QObject {
    Q_OBJECT
public:
    enum class Status { loading, data, error };
    using Read = std::function<QCoro::Task<bool>()>;
    using Write = std::function<QCoro::Task<void>(bool)>;

    // `fallback` is what screens go by while there is no value yet.
    FeatureSwitchNotifier(Read read, Write write, bool fallback, QObject* parent = nullptr);

    // Reads the stored switch and publishes it. A `set` made while the read runs wins over
    // what the read brings.
    QCoro::Task<bool> build();
    QCoro::Task<void> set(bool value);

    Status status() const { return m_status; }
    // The value while in the data state.
    std::optional<bool> value() const { return m_status == Status::data ? m_value : std::nullopt; }
    std::exception_ptr error() const { return m_error; }
    bool isEnabled() const { return m_status == Status::data ? m_value.value_or(m_fallback) : m_fallback; }

Q_SIGNALS:
    void changed();

private:
    void publishValue(bool value);
    void publishError(std::exception_ptr error);

    Read m_read;
    Write m_write;
    bool m_fallback;
    Status m_status = Status::loading;
    std::optional<bool> m_value;
    std::exception_ptr m_error;
    quint64 m_writes = 0;
};

} // namespace tallyra
