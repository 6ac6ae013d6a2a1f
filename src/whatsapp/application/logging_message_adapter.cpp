/*
 * Stands in for a real send: the message is written to the log and answered as sent, without a
 * provider being asked. Plain texts and templates share one helper and differ only in the piece
 * that names the template and its language.
 */
#include "whatsapp/application/whatsapp_message_port.h"

#include "platform/clock.h"
#include "shared/domain/iso_time.h"
#include "shared/logging/logger.h"

namespace tallyra {

// A null clock falls back to the system's, so the sends can dereference `m_clock` unchecked.
LoggingMessageAdapter::LoggingMessageAdapter(std::shared_ptr<const Clock> clock)
    : m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>())
{
}

namespace {

MessageSendResult dryRun(const Clock& clock, const QString& to, const QString& what, const QString& body)
{
    const QString at = isoUtcText(clock.nowUtc());
    // Keeps a message on one log line: "Hola\nAna" becomes "Hola / Ana".
    const QString oneLine = QString(body).replace(QLatin1Char('\n'), QStringLiteral(" / "));
    Logger::get(QStringLiteral("tallyra.whatsapp.message_adapter"))
        .info(QStringLiteral("[WHATSAPP DRY-RUN] to=") + to + what + QStringLiteral(" body=") + oneLine
              + QStringLiteral(" at=") + at);
    // The id carries the same time text as the log line, so the two can be matched.
    return MessageSendResult::sent(QStringLiteral("dryrun-") + to + QLatin1Char('-') + at, QStringLiteral("logging"));
}

} // namespace

QCoro::Task<MessageSendResult> LoggingMessageAdapter::sendMessage(QString to, QString body)
{
    co_return dryRun(*m_clock, to, QString(), body);
}

QCoro::Task<MessageSendResult> LoggingMessageAdapter::sendTemplate(QString to, OutgoingTemplate message)
{
    co_return dryRun(*m_clock, to,
                     QStringLiteral(" template=") + message.name + QStringLiteral(" (") + message.language
                         + QLatin1Char(')'),
                     message.text);
}

} // namespace tallyra
