#pragma once

#include "settings/domain/app_preferences_repository.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <exception>
#include <memory>
#include <optional>

namespace tallyra {

// What a preference notifier shows: still loading, a failure, or a value.
class PreferenceNotifierBase : public QObject {
    Q_OBJECT
public:
    enum class Status { loading, error, data };

    explicit PreferenceNotifierBase(QObject* parent = nullptr) : QObject(parent) {}

    Status status() const { return m_status; }
    bool isLoading() const { return m_status == Status::loading; }
    bool hasError() const { return m_status == Status::error; }
    // The failure shown in the error state (null otherwise) and its stack trace.
    std::exception_ptr error() const { return m_error; }
    const QString& errorStackTrace() const { return m_errorStackTrace; }

Q_SIGNALS:
    // Emitted after every change of the shown state.
    void changed();

protected:
    void showLoading();
    void showError(std::exception_ptr error, QString stackTrace);
    void showDataStatus();

    // Bumped by every change the user makes, so a late first load never hides it.
    quint64 m_changeCount = 0;

private:
    Status m_status = Status::loading;
    std::exception_ptr m_error;
    QString m_errorStackTrace;
};

// One preference of the row: loads once from the store, changes optimistically (shows the new
// value at once, saves it, and on a failed save shows the failure, then the value shown
// before, and rethrows to the caller). Reads and writes go to `executor`, which must outlive
// the notifier and its pending work.
template <typename T>
class PreferenceNotifier : public PreferenceNotifierBase {
public:
    using Getter = QCoro::Task<T> (AppPreferencesRepository::*)(db::Executor&);
    using Setter = QCoro::Task<void> (AppPreferencesRepository::*)(db::Executor&, T);

    PreferenceNotifier(std::shared_ptr<AppPreferencesRepository> repository, db::Executor& executor, Getter getter,
                       Setter setter, T fallback, QObject* parent = nullptr);

    // The last value shown (nothing while loading or after a failed load).
    const std::optional<T>& value() const { return m_value; }
    // The value shown, or the fallback when there is none.
    T valueOrFallback() const { return m_value.value_or(m_fallback); }
    T fallback() const { return m_fallback; }

    // Starts the first load; later calls do nothing.
    void load();
    QCoro::Task<void> set(T value);

protected:
    void showData(T value);
    const std::shared_ptr<AppPreferencesRepository>& repository() const { return m_repository; }
    db::Executor& executor() const { return *m_executor; }
    Getter getter() const { return m_getter; }
    // Delivers the result of the first load (a value, or a failure).
    virtual void loaded(std::optional<T> value, std::exception_ptr error, QString stackTrace);

private:
    static QCoro::Task<void> runLoad(QPointer<PreferenceNotifier> self,
                                     std::shared_ptr<AppPreferencesRepository> repository, db::Executor* executor,
                                     Getter getter, quint64 changeCountAtStart);

    std::shared_ptr<AppPreferencesRepository> m_repository;
    db::Executor* m_executor;
    Getter m_getter;
    Setter m_setter;
    T m_fallback;
    std::optional<T> m_value;
    bool m_loadStarted = false;
};

extern template class PreferenceNotifier<bool>;
extern template class PreferenceNotifier<UiSize>;
extern template class PreferenceNotifier<ThemeModeChoice>;
extern template class PreferenceNotifier<Palette>;

} // namespace tallyra
