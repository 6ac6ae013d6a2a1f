/*
 * Reads the linked number's details asynchronously and publishes them as a state with a signal.
 * Each fetch takes a new generation number, shows loading, and starts a coroutine that turns the
 * outcome or exception into a state. That state is accepted only if its generation is still the
 * current one. A loaded state arms the timer for the next fetch, while an error leaves it stopped.
 */
#include "whatsapp/presentation/whatsapp_phone_info_notifier.h"

#include "design_system/feedback/one_shot_timer.h"
#include "design_system/feedback/screen_write.h"
#include "whatsapp/application/linked_phone_info_service.h"
#include "whatsapp/domain/meta_api_errors.h"

#include <QTimer>

namespace tallyra {

namespace {

PhoneInfoState errorState(QString message)
{
    return PhoneInfoState{PhoneInfoState::Kind::error, std::nullopt, std::move(message)};
}

} // namespace

WhatsAppPhoneInfoNotifier::WhatsAppPhoneInfoNotifier(PhoneInfoDeps deps, QObject* parent)
    : QObject(parent), m_deps(std::move(deps))
{
    if (!m_deps.timer)
        m_deps.timer = std::make_unique<QtOneShotTimer>();
    // The first read runs right after the build, once the creator has connected to the signal.
    QTimer::singleShot(0, this, [this] { fetch(); });
}

WhatsAppPhoneInfoNotifier::~WhatsAppPhoneInfoNotifier()
{
    // The timer's callback captures this, so it must not fire once the notifier is gone.
    m_deps.timer->stop();
}

void WhatsAppPhoneInfoNotifier::fetch()
{
    m_deps.timer->stop();
    // Marks earlier reads as outdated without cancelling them. If two fetches overlap as 1 and 2,
    // the result of 1 finds m_generation at 2 and settle() drops it, whichever finishes first.
    const quint64 generation = ++m_generation;
    m_state = PhoneInfoState{};
    Q_EMIT stateChanged();
    run(QPointer<WhatsAppPhoneInfoNotifier>(this), generation);
}

void WhatsAppPhoneInfoNotifier::settle(quint64 generation, PhoneInfoState state)
{
    if (generation != m_generation)
        return; // a later fetch took over
    m_state = std::move(state);
    // Armed before the signal goes out, so a listener that calls fetch() in response stops this
    // timer instead of leaving a second refresh pending.
    if (m_state.kind == PhoneInfoState::Kind::loaded)
        m_deps.timer->start(kRefresh, [this] { fetch(); });
    Q_EMIT stateChanged();
}

// Static and handed a QPointer, because the coroutine can outlive the notifier: after the await,
// self may be null and no member may be touched without checking it. Failures of the read become
// error states here.
QCoro::Task<void> WhatsAppPhoneInfoNotifier::run(QPointer<WhatsAppPhoneInfoNotifier> self, quint64 generation)
{
    // A copy: the notifier may go while a read is in flight.
    const std::shared_ptr<LinkedPhoneInfoService> service = self->m_deps.service;
    PhoneInfoState result;
    try {
        QCoro::Task<LinkedPhoneInfo> reading = service->read();
        const LinkedPhoneInfo read = co_await std::move(reading);
        switch (read.outcome) {
        case LinkedPhoneInfo::Outcome::noActiveLink:
            result = errorState(QStringLiteral("Sin conexión activa."));
            break;
        case LinkedPhoneInfo::Outcome::noToken:
            result = errorState(QStringLiteral("Token no disponible."));
            break;
        case LinkedPhoneInfo::Outcome::read:
            result = PhoneInfoState{PhoneInfoState::Kind::loaded, read.info, {}};
            break;
        }
    } catch (const NetworkTimeoutError&) {
        result = errorState(QStringLiteral("Meta no respondió. Verificá tu conexión."));
    } catch (const NetworkUnavailableError&) {
        result = errorState(QStringLiteral("Sin internet. Revisá tu conexión."));
    } catch (...) {
        // The card shows one fixed text; the cause stays in the log's fine detail.
        logScreenFailure(QStringLiteral("WhatsAppPhoneInfoNotifier.fetch"), std::current_exception(), LogLevel::fine);
        result = errorState(QStringLiteral("No se pudo obtener info de Meta."));
    }
    if (self)
        self->settle(generation, std::move(result));
}

} // namespace tallyra
