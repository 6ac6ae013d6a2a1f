/*
 * Turns the raw parts of an audit event into what the screens show: local times, day headers, chip
 * colours and payload text. The functions keep no state. The day functions form a chain:
 * localTimeOf moves the instant into the display zone, dayKeyOf cuts it to a sortable key, and
 * formatDayHeader turns that key into Spanish words.
 */
#include "audit/presentation/timeline_format.h"

#include "audit/domain/canonical_json.h"
#include "shared/domain/date_functions.h"
#include "shared/logging/logger.h"

#include <QStringList>

#include <nlohmann/json.hpp>

namespace tallyra::audit_ui {

QDateTime localTimeOf(AuditTime time, const std::optional<QTimeZone>& zone)
{
    const QDateTime utc = toDateTime(time);
    return zone ? utc.toTimeZone(*zone) : utc.toLocalTime();
}

QString dayKeyOf(const QDateTime& local)
{
    // Year first and zero-padded, so that sorting the keys as text sorts the days.
    return local.date().toString(QStringLiteral("yyyy-MM-dd"));
}

// Splits "2025-03-05" into "2025", "03" and "05" and looks up only the month as a number, here 3.
// Day and year are copied as text, which keeps the zero of "05".
QString formatDayHeader(const QString& key)
{
    const QStringList parts = key.split(QLatin1Char('-'));
    if (parts.size() != 3)
        return key;
    bool monthOk = false;
    const int month = parts[1].toInt(&monthOk);
    // The range is checked before the name lookup, so a key such as "2025-13-05" comes back
    // unchanged.
    if (!monthOk || month < 1 || month > 12)
        return key;
    return parts[2] + QStringLiteral(" de ") + spanishMonthName(month) + QStringLiteral(" de ") + parts[0];
}

QColor colorForEventType(ChangeEventType type)
{
    // There is no default case, so a compiler can warn when a new event type has no colour here.
    switch (type) {
    case ChangeEventType::created:
        return QColor(0x4C, 0xAF, 0x50);
    case ChangeEventType::updated:
        return QColor(0xFF, 0xA0, 0x00);
    case ChangeEventType::deleted:
        return QColor(0xF4, 0x43, 0x36);
    case ChangeEventType::deactivated:
        return QColor(0x9C, 0x27, 0xB0);
    case ChangeEventType::reverted:
        return QColor(0x9E, 0x9E, 0x9E);
    case ChangeEventType::cascadedClose:
        return QColor(0x00, 0x97, 0xA7);
    case ChangeEventType::viewed:
        return QColor(0x00, 0x96, 0x88);
    case ChangeEventType::copied:
        return QColor(0x21, 0x96, 0xF3);
    case ChangeEventType::submitted:
        return QColor(0x3F, 0x51, 0xB5);
    case ChangeEventType::statusChanged:
        return QColor(0xFF, 0x98, 0x00);
    case ChangeEventType::sent:
        return QColor(0x38, 0x8E, 0x3C);
    case ChangeEventType::error:
        return QColor(0xD3, 0x2F, 0x2F);
    case ChangeEventType::exported:
        return QColor(0x19, 0x76, 0xD2);
    case ChangeEventType::groupLinked:
        return QColor(0x67, 0x3A, 0xB7);
    case ChangeEventType::groupUnlinked:
        return QColor(0x95, 0x75, 0xCD);
    case ChangeEventType::accessed:
        return QColor(0x00, 0x79, 0x6B);
    case ChangeEventType::consentGranted:
        return QColor(0x43, 0xA0, 0x47);
    case ChangeEventType::consentRevoked:
        return QColor(0xE5, 0x39, 0x35);
    case ChangeEventType::consentReset:
        return QColor(0x75, 0x75, 0x75);
    }
    // Reached only by a value outside the enumerators; it gets the same grey as reverted.
    return QColor(0x9E, 0x9E, 0x9E);
}

QString formatPayload(const std::optional<Payload>& payload)
{
    if (!payload)
        return QStringLiteral("-");
    const QString canonical = canonicalJson(payload);
    const std::string text = canonical.toStdString();
    // The canonical text is read back in its own (sorted) key order; should that ever fail, the
    // text itself is shown, as a JSON string.
    const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(text, nullptr, false);
    // The false given to parse turns its exceptions off, so bad text arrives as a discarded value
    // and is handled here.
    if (parsed.is_discarded()) {
        Logger::get(QStringLiteral("tallyra.audit.timeline"))
            .warning(QStringLiteral("Canonical payload text did not parse back"));
        return QString::fromStdString(nlohmann::ordered_json(text).dump());
    }
    // Accented letters stay readable because escaping to ASCII is off, and invalid UTF-8 is
    // replaced instead of making dump throw.
    return QString::fromStdString(parsed.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

} // namespace tallyra::audit_ui
