/*
 * Makes a last attempt, while the program closes, to get held message outcomes written. A
 * coroutine repeats the sender's writes while a nested event loop keeps the calling function
 * waiting, and the two share one state object. What is still unwritten at the end is counted,
 * logged and, if asked for, shown in a box for at most a minute. It has to run while the providers
 * and their database still work.
 */
#include "app/held_sends_at_close.h"

#include "app/providers.h"
#include "flows/application/outgoing_message_sender.h"
#include "flows/flows_module.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/logger.h"

#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace tallyra {

namespace {

// Owned jointly by the coroutine and the function waiting for it, because the coroutine may still
// be running when the wait is given up. The loop lives on the waiter's stack, so the guarded
// pointer turns null once it is gone.
struct Trying {
    qsizetype left = 0;
    bool done = false;
    QPointer<QEventLoop> loop;
};

QCoro::Task<void> keepTrying(std::shared_ptr<OutgoingMessageSender> outbox, QDeadlineTimer deadline,
                             std::shared_ptr<Trying> state)
{
    while (true) {
        auto writing = outbox->writeHeldOutcomes();
        state->left = co_await std::move(writing);
        // Tested after a try, so even a limit of zero gets one attempt.
        if (state->left == 0 || deadline.hasExpired())
            break;
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(250));
        co_await std::move(pause);
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}

QString messagesText(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 mensaje de WhatsApp") : QStringLiteral("%1 mensajes de WhatsApp").arg(count);
}

} // namespace

qsizetype writeHeldSendsBeforeEnd(Providers& providers, std::chrono::milliseconds limit, bool tell)
{
    // Only a sender this session used can hold anything.
    const std::shared_ptr<OutgoingMessageSender> outbox = providers.flows().outboxIfUsed();
    if (!outbox || outbox->heldOutcomes() == 0)
        return 0;
    const Logger logger = Logger::get(QStringLiteral("tallyra.app"));
    logger.info(QStringLiteral("closing with %1 message outcomes not written yet; writing them").arg(outbox->heldOutcomes()));
    auto state = std::make_shared<Trying>();
    QEventLoop loop;
    state->loop = &loop;
    fireAndForget(keepTrying(outbox, QDeadlineTimer(limit), state));
    // A coroutine that finished without suspending has already called quit, which does nothing on
    // a loop not yet running; entering the loop then would wait for the timer.
    if (!state->done) {
        // A try can itself wait out the database's busy time; the loop never outlasts that by much.
        QTimer::singleShot(limit + std::chrono::seconds(10), &loop, &QEventLoop::quit);
        loop.exec();
    }
    // After a timeout the shared count may be old, or still its initial 0 if no try came back,
    // which would read as success; the sender is asked instead.
    const qsizetype left = state->done ? state->left : outbox->heldOutcomes();
    if (left == 0) {
        logger.info(QStringLiteral("every held message outcome written before the end"));
        return 0;
    }
    logger.warning(QStringLiteral("%1 message outcomes not written before the end; the next start shows them as "
                                  "unknown (their provider ids are in this log)")
                       .arg(left));
    if (tell) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Resultados sin registrar"),
                        QStringLiteral("Tallyra se cierra sin haber podido registrar el resultado de %1 que ya "
                                       "salieron: la base de datos no lo aceptó a tiempo. En el próximo inicio figuran "
                                       "como de resultado desconocido; consultá con esos clientes antes de "
                                       "reenviarlos.")
                            .arg(messagesText(left)),
                        QMessageBox::Ok);
        box.setObjectName(QStringLiteral("heldSendsAtCloseNotice"));
        // Told, not asked: the end of a session never waits on it for long.
        QEventLoop shown;
        QObject::connect(&box, &QMessageBox::finished, &shown, &QEventLoop::quit);
        QTimer::singleShot(std::chrono::seconds(60), &shown, &QEventLoop::quit);
        box.open();
        shown.exec();
    }
    return left;
}

} // namespace tallyra
