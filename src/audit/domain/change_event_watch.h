#pragma once

#include "audit/domain/change_event.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <vector>

namespace tallyra {

// A live list of change events: it loads once when started and again on every refresh
// (the store refreshes it after each write to the trail). A failed load is kept as the
// error; the next successful load clears it.
class ChangeEventWatch : public QObject {
    Q_OBJECT
public:
    // Must not capture anything that can die before the task it returns finishes.
    using Loader = std::function<QCoro::Task<std::vector<ChangeEvent>>()>;

    explicit ChangeEventWatch(Loader loader, QObject* parent = nullptr);
    ~ChangeEventWatch() override;

    // Loads again; a load still running is superseded (its result is dropped).
    void refresh();

    bool isLoaded() const { return m_loaded; }
    const std::vector<ChangeEvent>& events() const { return m_events; }
    std::exception_ptr error() const { return m_error; }

Q_SIGNALS:
    // A new list or a new error is available.
    void changed();

private:
    static QCoro::Task<void> deliver(QPointer<ChangeEventWatch> self, quint64 generation,
                                     QCoro::Task<std::vector<ChangeEvent>> load);

    Loader m_loader;
    quint64 m_generation = 0;
    bool m_loaded = false;
    std::vector<ChangeEvent> m_events;
    std::exception_ptr m_error;
};

} // namespace tallyra
