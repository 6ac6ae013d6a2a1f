#include "ledger/infrastructure/ledger_row_mapping.h"

#include "db/table/table.h"
#include "shared/domain/format_exception.h"
#include "shared/domain/iso_time.h"
#include "shared/domain/typed_pesos.h"

#include <QTimeZone>

namespace tallyra {

namespace {

int digitsAt(const QString& text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The stored shape, read without the general ISO parser (it dominates large reads otherwise).
std::optional<QDateTime> parseStoredShape(const QString& text)
{
    if (text.size() != 24 && text.size() != 27)
        return std::nullopt;
    if (text.at(4) != u'-' || text.at(7) != u'-' || text.at(10) != u'T' || text.at(13) != u':' ||
        text.at(16) != u':' || text.at(19) != u'.' || text.back() != u'Z')
        return std::nullopt;
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    const int millis = digitsAt(text, 20, 3);
    if (text.size() == 27 && digitsAt(text, 23, 3) < 0)
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millis);
    if (year < 0 || millis < 0 || !date.isValid() || !time.isValid())
        return std::nullopt;
    // Qt::UTC rather than QTimeZone::utc(): the same instant, but Qt 6.4 builds a zone backend
    // for each value of the latter, a fifth of the cost of reading a client's account.
    return QDateTime(date, time, Qt::UTC);
}

struct EntryColumns {
    int id, clientId, entryType, amountCents, description, occurredAt, period, serviceId, revertsEntryId,
        sourceJobRunId, metadata, categoriaIdAtTime, subcategoriaIdAtTime, deletedAt, receiptNumber;
};

int requireColumn(const db::QueryResult& result, const char* name)
{
    const int index = result.indexOf(QLatin1String(name));
    if (index < 0)
        throw db::RowMappingException(QStringLiteral("ledger_entry row without column %1").arg(QLatin1String(name)));
    return index;
}

const db::SqlValue& at(const std::vector<db::SqlValue>& row, int index)
{
    return row[std::size_t(index)];
}

qint64 integer(const std::vector<db::SqlValue>& row, int index, const char* name)
{
    const db::SqlValue& value = at(row, index);
    if (const qint64* number = std::get_if<qint64>(&value))
        return *number;
    throw db::RowMappingException(QStringLiteral("Column %1 holds %2, not an integer")
                                      .arg(QLatin1String(name), db::sqlValueText(value)));
}

// An amount no sum may hold: a row written outside the ledger's checks (an older version, a
// hand edit). Refused at reading so it can never wrap a balance or a running total.
Money amount(const std::vector<db::SqlValue>& row, int index, const char* name)
{
    const qint64 cents = integer(row, index, name);
    if (!isAmountInRange(cents))
        throw db::RowMappingException(QStringLiteral("Column %1 holds an amount outside the accepted range")
                                          .arg(QLatin1String(name)));
    return Money(cents);
}

std::optional<qint64> optionalInteger(const std::vector<db::SqlValue>& row, int index, const char* name)
{
    if (db::isNull(at(row, index)))
        return std::nullopt;
    return integer(row, index, name);
}

QString text(const std::vector<db::SqlValue>& row, int index, const char* name)
{
    const db::SqlValue& value = at(row, index);
    if (const QString* string = std::get_if<QString>(&value))
        return *string;
    throw db::RowMappingException(QStringLiteral("Column %1 holds %2, not a text")
                                      .arg(QLatin1String(name), db::sqlValueText(value)));
}

QString textOrEmpty(const std::vector<db::SqlValue>& row, int index, const char* name)
{
    return db::isNull(at(row, index)) ? QString() : text(row, index, name);
}

db::SqlValue nullable(const std::optional<qint64>& value)
{
    return value ? db::SqlValue(*value) : db::SqlValue();
}

db::SqlValue nullIfEmpty(const QString& value)
{
    return value.isEmpty() ? db::SqlValue() : db::SqlValue(value);
}

} // namespace

QDateTime parseLedgerInstant(const QString& text)
{
    if (const std::optional<QDateTime> stored = parseStoredShape(text))
        return *stored;
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        throw FormatException(QStringLiteral("invalid instant \"%1\"").arg(text));
    return parsed.toUTC();
}

QList<LedgerEntry> ledgerEntriesFrom(const db::QueryResult& result)
{
    QList<LedgerEntry> entries;
    if (result.rows.empty())
        return entries;
    const EntryColumns c{requireColumn(result, "id"),
                         requireColumn(result, "client_id"),
                         requireColumn(result, "entry_type"),
                         requireColumn(result, "amount_cents"),
                         requireColumn(result, "description"),
                         requireColumn(result, "occurred_at"),
                         requireColumn(result, "period"),
                         requireColumn(result, "service_id"),
                         requireColumn(result, "reverts_entry_id"),
                         requireColumn(result, "source_job_run_id"),
                         requireColumn(result, "metadata"),
                         requireColumn(result, "categoria_id_at_time"),
                         requireColumn(result, "subcategoria_id_at_time"),
                         requireColumn(result, "deleted_at"),
                         requireColumn(result, "receipt_number")};
    entries.reserve(qsizetype(result.rows.size()));
    for (const std::vector<db::SqlValue>& row : result.rows) {
        LedgerEntry entry;
        entry.id = integer(row, c.id, "id");
        entry.clientId = integer(row, c.clientId, "client_id");
        entry.type = parseOrThrow<EntryType>(text(row, c.entryType, "entry_type"));
        entry.amount = amount(row, c.amountCents, "amount_cents");
        entry.description = text(row, c.description, "description");
        entry.occurredAt = parseLedgerInstant(text(row, c.occurredAt, "occurred_at"));
        entry.period = textOrEmpty(row, c.period, "period");
        entry.serviceId = optionalInteger(row, c.serviceId, "service_id");
        entry.revertsEntryId = optionalInteger(row, c.revertsEntryId, "reverts_entry_id");
        entry.sourceJobRunId = optionalInteger(row, c.sourceJobRunId, "source_job_run_id");
        entry.metadata = textOrEmpty(row, c.metadata, "metadata");
        entry.categoriaIdAtTime = optionalInteger(row, c.categoriaIdAtTime, "categoria_id_at_time");
        entry.subcategoriaIdAtTime = optionalInteger(row, c.subcategoriaIdAtTime, "subcategoria_id_at_time");
        if (!db::isNull(at(row, c.deletedAt)))
            entry.deletedAt = parseLedgerInstant(text(row, c.deletedAt, "deleted_at"));
        entry.receiptNumber = optionalInteger(row, c.receiptNumber, "receipt_number");
        entries.push_back(std::move(entry));
    }
    return entries;
}

QList<PaymentApplication> paymentApplicationsFrom(const db::QueryResult& result)
{
    QList<PaymentApplication> applications;
    if (result.rows.empty())
        return applications;
    const int payment = requireColumn(result, "payment_entry_id");
    const int fee = requireColumn(result, "fee_entry_id");
    const int amountColumn = requireColumn(result, "amount_cents");
    applications.reserve(qsizetype(result.rows.size()));
    for (const std::vector<db::SqlValue>& row : result.rows) {
        applications.push_back(PaymentApplication{integer(row, payment, "payment_entry_id"),
                                                  integer(row, fee, "fee_entry_id"),
                                                  amount(row, amountColumn, "amount_cents")});
    }
    return applications;
}

db::SqlParams ledgerInsertParams(const LedgerEntry& entry)
{
    // Empty period and metadata are stored as NULL; id, created_at and deleted_at are never written.
    return db::SqlParams{entry.clientId,
                         codeOf(entry.type),
                         entry.amount.cents(),
                         entry.description,
                         isoUtcText(entry.occurredAt),
                         nullIfEmpty(entry.period),
                         nullable(entry.serviceId),
                         nullable(entry.revertsEntryId),
                         nullable(entry.sourceJobRunId),
                         nullIfEmpty(entry.metadata),
                         nullable(entry.categoriaIdAtTime),
                         nullable(entry.subcategoriaIdAtTime),
                         nullable(entry.receiptNumber)};
}

} // namespace tallyra
