#include "whatsapp/application/whatsapp_message_port.h"

#include "platform/clock.h"
#include "shared/domain/iso_time.h"
#include "shared/logging/logger.h"

namespace tallyra {

LoggingMessageAdapter::LoggingMessageAdapter(std::shared_ptr<const Clock> clock)
    : m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>())
{
}

QCoro::Task<MessageSendResult> LoggingMessageAdapter::sendMessage(QString to, QString body)
{
    const QString at = isoUtcText(m_clock->nowUtc());
    const QString oneLine = QString(body).replace(QLatin1Char('\n'), QStringLiteral(" / "));
    Logger::get(QStringLiteral("tallyra.whatsapp.message_adapter"))
        .info(QStringLiteral("[WHATSAPP DRY-RUN] to=") + to + QStringLiteral(" body=") + oneLine
              + QStringLiteral(" at=") + at);
    co_return MessageSendResult::sent(QStringLiteral("dryrun-") + to + QLatin1Char('-') + at,
                                      QStringLiteral("logging"));
}

} // namespace tallyra
