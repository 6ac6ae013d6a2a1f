#pragma once

#include "categories/domain/enable_subcategorias_preference.h"

#include <QObject>

#include <exception>
#include <memory>
#include <optional>

namespace tallyra {

// The app-wide subcategorías switch: loading, then on or off; a failed save shows the error
// for a moment and goes back to the previous value.
class EnableSubcategoriasNotifier : public QObject {
    Q_OBJECT
public:
    enum class Status { loading, data, error };

    explicit EnableSubcategoriasNotifier(std::shared_ptr<EnableSubcategoriasPreference> preference,
                                         QObject* parent = nullptr);

    // Reads the stored switch (true when never stored) and publishes it. A `set` made while
    // the read runs wins over what the read brings.
    QCoro::Task<bool> build();
    // Publishes `value` at once, then saves it; when the save fails, publishes the error,
    // then the previous value again, and rethrows the failure.
    QCoro::Task<void> set(bool value);

    Status status() const { return m_status; }
    // The value while in the data state.
    std::optional<bool> value() const { return m_status == Status::data ? m_value : std::nullopt; }
    std::exception_ptr error() const { return m_error; }
    // What screens go by: on while there is no value yet (loading, or failed before one).
    bool isEnabled() const { return m_status == Status::data ? m_value.value_or(true) : true; }

Q_SIGNALS:
    void changed();

private:
    void publishValue(bool value);
    void publishError(std::exception_ptr error);

    std::shared_ptr<EnableSubcategoriasPreference> m_preference;
    Status m_status = Status::loading;
    std::optional<bool> m_value;
    std::exception_ptr m_error;
    quint64 m_writes = 0;
};

} // namespace tallyra
