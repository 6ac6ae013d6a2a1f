/*
 * Carries a preference from the store to the screen and back, with the status handling in an
 * untemplated base. load() starts runLoad(), which hands its result to the virtual loaded(), so a
 * subclass can treat failures its own way; set() shows the value first and saves it afterwards.
 * The two meet in m_changeCount, which set() raises so that a load still running drops its result.
 */
#include "settings/application/preference_notifier.h"

#include "shared/logging/fire_and_forget.h"
#include "shared/logging/stack_trace.h"

namespace tallyra {

void PreferenceNotifierBase::showLoading()
{
    m_status = Status::loading;
    m_error = nullptr;
    m_errorStackTrace.clear();
    Q_EMIT changed();
}

void PreferenceNotifierBase::showError(std::exception_ptr error, QString stackTrace)
{
    // The value lives in the derived template and stays as it was, so valueOrFallback() still
    // works in the error state.
    m_status = Status::error;
    m_error = std::move(error);
    m_errorStackTrace = std::move(stackTrace);
    Q_EMIT changed();
}

void PreferenceNotifierBase::showDataStatus()
{
    m_status = Status::data;
    m_error = nullptr;
    m_errorStackTrace.clear();
    Q_EMIT changed();
}

template <typename T>
PreferenceNotifier<T>::PreferenceNotifier(std::shared_ptr<AppPreferencesRepository> repository, db::Executor& executor,
                                          Getter getter, Setter setter, T fallback, QObject* parent)
    : PreferenceNotifierBase(parent)
    , m_repository(std::move(repository))
    , m_executor(&executor)
    , m_getter(getter)
    , m_setter(setter)
    , m_fallback(fallback)
{
}

template <typename T>
void PreferenceNotifier<T>::load()
{
    if (m_loadStarted)
        return;
    // Not cleared on failure, so calling load() again does not retry a failed load.
    m_loadStarted = true;
    // The count is copied now: if it is 0 here and set() makes it 1 before the read ends, the
    // loaded value is discarded.
    fireAndForget(runLoad(QPointer<PreferenceNotifier>(this), m_repository, m_executor, m_getter, m_changeCount));
}

// A free-standing frame: it keeps the store alive and touches the notifier only if it still exists.
template <typename T>
QCoro::Task<void> PreferenceNotifier<T>::runLoad(QPointer<PreferenceNotifier> self,
                                                 std::shared_ptr<AppPreferencesRepository> repository,
                                                 db::Executor* executor, Getter getter, quint64 changeCountAtStart)
{
    std::optional<T> value;
    std::exception_ptr error;
    QString stackTrace;
    try {
        auto read = ((*repository).*getter)(*executor);
        value = co_await std::move(read);
    } catch (...) {
        error = std::current_exception();
        stackTrace = currentStackTrace();
    }
    // A change made while loading was shown and saved; the older stored value must not replace it.
    if (!self || self->m_changeCount != changeCountAtStart)
        co_return;
    self->loaded(std::move(value), error, stackTrace);
}

template <typename T>
void PreferenceNotifier<T>::loaded(std::optional<T> value, std::exception_ptr error, QString stackTrace)
{
    // runLoad() fills either the error or the value, so the value is present whenever the error is
    // null.
    if (error)
        showError(error, std::move(stackTrace));
    else
        showData(*value);
}

template <typename T>
void PreferenceNotifier<T>::showData(T value)
{
    m_value = value;
    showDataStatus();
}

template <typename T>
QCoro::Task<void> PreferenceNotifier<T>::set(T value)
{
    // What the code after the wait needs is copied into the frame, because the notifier may be
    // destroyed during the save.
    QPointer<PreferenceNotifier> self(this);
    const std::shared_ptr<AppPreferencesRepository> repository = m_repository;
    db::Executor* const executor = m_executor;
    const Setter setter = m_setter;
    // Must be read before showData() overwrites m_value.
    const T previous = valueOrFallback();
    ++m_changeCount;
    showData(value);
    std::exception_ptr failure;
    try {
        auto save = ((*repository).*setter)(*executor, value);
        co_await std::move(save);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (self) {
        self->showError(failure, currentStackTrace());
        self->showData(previous);
    }
    std::rethrow_exception(failure);
}

// The template's members are defined in this source file, so each type used must be instantiated
// here; a new one also needs its extern line in the header.
template class PreferenceNotifier<bool>;
template class PreferenceNotifier<UiSize>;
template class PreferenceNotifier<ThemeModeChoice>;
template class PreferenceNotifier<Palette>;

} // namespace tallyra
