/*
 * Turns the stored data of a run into the short texts the studio reads: whom a result is about,
 * why it failed or was skipped, when it ran and how it ended. The functions keep no state beyond
 * constant tables built on first use, so none of them has to be called before another. What has no
 * translation comes out in a plainer form, such as the raw code or the stored text. The two date
 * functions differ in their clock: one reads UTC, the other the machine's zone.
 */
#include "flows/presentation/run_labels.h"

#include "client/domain/assignment.h"
#include "client/domain/client.h"
#include "service_catalog/domain/service.h"
#include "shared/domain/number_text.h"

#include <array>

namespace tallyra {

namespace {

// Pads with zeros to two places, so 7 gives "07"; a longer number keeps all its digits.
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// The date has to be valid: QDate answers 0 for each part of an invalid one, which would read
// "00/00/0".
QString dayMonthYear(const QDate& date)
{
    return twoDigits(date.day()) + QLatin1Char('/') + twoDigits(date.month()) + QLatin1Char('/')
           + QString::number(date.year());
}

QString hoursMinutes(const QTime& time)
{
    return twoDigits(time.hour()) + QLatin1Char(':') + twoDigits(time.minute());
}

} // namespace

// Goes from the least to the most specific label and stops at the first lookup that fails, so rows
// that did not load shorten the label instead of losing it.
QString formatEntityScope(const EntityScope& scope, const QHash<qint64, ServiceAssignment>& assignments,
                          const QHash<qint64, Client>& clients, const QHash<qint64, Service>& services)
{
    if (std::holds_alternative<GlobalScope>(scope))
        return QStringLiteral("global");
    if (const auto* unknown = std::get_if<UnknownScope>(&scope))
        return unknown->text;
    // Global and unknown scopes have returned by now, so a scope that is not a ClientScope must be
    // a ClientAssignmentScope. A new kind of scope needs its own branch above, or std::get throws
    // std::bad_variant_access here.
    const qint64 clientId = std::holds_alternative<ClientScope>(scope) ? std::get<ClientScope>(scope).clientId
                                                                       : std::get<ClientAssignmentScope>(scope).clientId;
    const auto client = clients.constFind(clientId);
    if (client == clients.constEnd())
        return QStringLiteral("client:") + QString::number(clientId);
    const auto* pair = std::get_if<ClientAssignmentScope>(&scope);
    if (!pair)
        return client->businessName();
    const auto assignment = assignments.constFind(pair->assignmentId);
    if (assignment == assignments.constEnd())
        return client->businessName();
    const auto service = services.constFind(assignment->serviceId());
    if (service == services.constEnd())
        return client->businessName();
    return client->businessName() + QStringLiteral(" · ") + service->name();
}

// Works in three steps whose order matters: one prefix is cut, the rest is compared with the
// technical failures, then with the provider's refusals. "Exception: SqliteException: locked"
// loses "Exception: " first, and only then starts with "SqliteException" and gives the database
// sentence.
QString humaniseError(const QString& text)
{
    static const std::array<QString, 6> prefixes = {
        QStringLiteral("Bad state: "),       QStringLiteral("Exception: "),    QStringLiteral("FormatException: "),
        QStringLiteral("ArgumentError: "),   QStringLiteral("StateError: "),   QStringLiteral("Invalid argument(s): "),
    };
    QString shown = text;
    // At most one prefix goes, since the loop tests the original text and stops at the first hit:
    // "Bad state: Exception: x" becomes "Exception: x".
    for (const QString& prefix : prefixes) {
        if (text.startsWith(prefix)) {
            shown = text.mid(prefix.size());
            break;
        }
    }
    // The stored text of a technical failure is English; the studio reads what to do instead.
    // A message that never left goes again by itself ("Reenviar"), not with the whole flow.
    static const QString network = QStringLiteral(
        "No hubo conexión con el servidor y el mensaje no salió. Revisá tu conexión a internet y volvé a enviarlo.");
    static const QString database =
        QStringLiteral("No se pudo leer o guardar en la base de datos. Volvé a ejecutar el flujo.");
    static const std::array<std::pair<QString, QString>, 8> technical = {{
        {QStringLiteral("WhatsApp credentials not configured"),
         QStringLiteral("WhatsApp no está conectado. Conectalo en Ajustes → WhatsApp y volvé a ejecutar el flujo.")},
        {QStringLiteral("SecureStoreException"),
         QStringLiteral("No se pudo leer el llavero del sistema. Verificá que esté desbloqueado y volvé a ejecutar "
                        "el flujo.")},
        {QStringLiteral("HttpTransportException"), network},
        {QStringLiteral("HttpTimeoutException"), network},
        {QStringLiteral("NetworkUnavailableError"), network},
        {QStringLiteral("NetworkTimeoutError"), network},
        {QStringLiteral("SqliteException"), database},
        {QStringLiteral("DatabaseClosedException"), database},
    }};
    // Only the start is compared, case included, and the sentence replaces the whole text, so the
    // technical detail after the name is not shown. No start in the table begins another, so their
    // order does not affect the result.
    for (const auto& [start, sentence] : technical) {
        if (shown.startsWith(start))
            return sentence;
    }
    // A refusal stored with the error's class name reads as the provider's refusal.
    static const std::array<QString, 4> refusals = {
        QStringLiteral("InvalidWabaIdError: "), QStringLiteral("InvalidAccessTokenError: "),
        QStringLiteral("MissingPermissionError: "), QStringLiteral("MetaApiError: ")};
    // Unlike a technical failure, a refusal keeps its own words: "MetaApiError: limit" becomes
    // "WhatsApp rechazó el mensaje: limit".
    for (const QString& prefix : refusals) {
        if (shown.startsWith(prefix))
            return QStringLiteral("WhatsApp rechazó el mensaje: ") + shown.mid(prefix.size());
    }
    return shown;
}

QString skipReasonLabel(const QString& code)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("catchup_latest_only"), QStringLiteral("Saltado por estrategia: solo el último")},
        {QStringLiteral("user_dismissed"), QStringLiteral("Saltado por el usuario")},
        {QStringLiteral("no_phone"), QStringLiteral("Sin teléfono cargado")},
        {QStringLiteral("no_mobile_phone"), QStringLiteral("Sin teléfono móvil")},
        {QStringLiteral("already_accrued"), QStringLiteral("Ya devengado en este período")},
        {QStringLiteral("whatsapp_not_opted_in"), QStringLiteral("Sin consentimiento de WhatsApp")},
        {QStringLiteral("already_sent"), QStringLiteral("Ya tenía este mensaje del mes: no se le envió otra vez")},
        {QStringLiteral("maybe_sent"),
         QStringLiteral("No se sabe si le llegó este mensaje del mes (resultado desconocido): no se le envió otra vez")},
    };
    // The code is its own default, so a reason added elsewhere without a label here still shows as
    // something.
    return labels.value(code, code);
}

// Near midnight this can name another day than formatRunDateTimeLocal: at UTC-3, 22:00 on 28
// February 2025 is "01/03/2025" here and "28/02/2025 22:00" there.
QString formatRunDate(const QDateTime& instant)
{
    return dayMonthYear(instant.toUTC().date());
}

QString formatRunDateTimeLocal(const QDateTime& instant)
{
    const QDateTime local = instant.toLocalTime();
    return dayMonthYear(local.date()) + QLatin1Char(' ') + hoursMinutes(local.time());
}

QString runSummaryLine(qint64 succeeded, qint64 failed, qint64 skipped)
{
    // Skips do count here: five skips and nothing else give "0 OK / 0 con error", not "Sin
    // resultados".
    if (succeeded + failed + skipped == 0)
        return QStringLiteral("Sin resultados");
    return QStringLiteral("%1 OK / %2 con error").arg(formatCount(succeeded), formatCount(failed));
}

} // namespace tallyra
