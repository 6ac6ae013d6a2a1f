#include "ledger/infrastructure/ledger_row_mapping.h"

#include "db/table/table.h"
#include "shared/domain/format_exception.h"
#include "shared/domain/iso_time.h"
#include "shared/domain/typed_pesos.h"

#include <QTimeZone>

namespace tallyra {

namespace {

template <typename Char>
int digitsAt(const Char* text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const auto c = char16_t(text[i]);
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// Days from 1970-01-01 to a valid date of the proleptic Gregorian calendar.
constexpr qint64 daysSinceEpoch(int year, int month, int day)
{
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return qint64(era) * 146097 + dayOfEra - 719468;
}
static_assert(daysSinceEpoch(1970, 1, 1) == 0 && daysSinceEpoch(2000, 3, 1) == 11017 &&
              daysSinceEpoch(2024, 2, 29) == 19782 && daysSinceEpoch(1969, 12, 31) == -1);

// The stored shape, read without the general ISO parser (it dominates large reads otherwise).
// `Char` is char (the UTF-8 bytes of a row) or a UTF-16 unit.
template <typename Char>
std::optional<QDateTime> parseStoredShape(const Char* text, qsizetype size)
{
    if (size != 24 && size != 27)
        return std::nullopt;
    const auto is = [text](qsizetype i, char16_t c) { return char16_t(text[i]) == c; };
    if (!is(4, u'-') || !is(7, u'-') || !is(10, u'T') || !is(13, u':') || !is(16, u':') || !is(19, u'.') ||
        !is(size - 1, u'Z'))
        return std::nullopt;
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    const int millis = digitsAt(text, 20, 3);
    if (size == 27 && digitsAt(text, 23, 3) < 0)
        return std::nullopt;
    if (year < 1 || millis < 0 || !QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second, millis))
        return std::nullopt;
    // Straight to milliseconds since the epoch: a QDateTime built from a QDate and a QTime goes
    // through the calendar's conversions again, for every instant of every row.
    const qint64 days = daysSinceEpoch(year, month, day);
    const qint64 msecs = ((days * 24 + hour) * 60 + minute) * 60'000 + second * 1000 + millis;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

QDateTime parseOtherIsoForm(const QString& text)
{
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        throw FormatException(QStringLiteral("invalid instant \"%1\"").arg(text));
    return parsed.toUTC();
}

QDateTime parseLedgerInstant(QByteArrayView utf8)
{
    if (const std::optional<QDateTime> stored = parseStoredShape(utf8.data(), utf8.size()))
        return *stored;
    return parseOtherIsoForm(QString::fromUtf8(utf8));
}

struct EntryColumns {
    int id, clientId, entryType, amountCents, description, occurredAt, period, serviceId, revertsEntryId,
        sourceJobRunId, metadata, categoriaIdAtTime, subcategoriaIdAtTime, deletedAt, receiptNumber;
};

int requireColumn(const db::SqliteRows& rows, const char* name)
{
    const int index = rows.indexOf(QLatin1StringView(name));
    if (index < 0)
        throw db::RowMappingException(QStringLiteral("ledger_entry row without column %1").arg(QLatin1String(name)));
    return index;
}

[[noreturn]] void wrongKind(const db::SqliteRows& row, int index, const char* name, const char* kind)
{
    throw db::RowMappingException(QStringLiteral("Column %1 holds %2, not %3")
                                      .arg(QLatin1String(name), db::sqlValueText(row.value(index)),
                                           QLatin1String(kind)));
}

qint64 integer(const db::SqliteRows& row, int index, const char* name)
{
    if (row.type(index) != db::SqlType::integer)
        wrongKind(row, index, name, "an integer");
    return row.integer(index);
}

// An amount no sum may hold: a row written outside the ledger's checks (an older version, a
// hand edit). Refused at reading so it can never wrap a balance or a running total.
Money amount(const db::SqliteRows& row, int index, const char* name)
{
    const qint64 cents = integer(row, index, name);
    if (!isAmountInRange(cents))
        throw db::RowMappingException(QStringLiteral("Column %1 holds an amount outside the accepted range")
                                          .arg(QLatin1String(name)));
    return Money(cents);
}

std::optional<qint64> optionalInteger(const db::SqliteRows& row, int index, const char* name)
{
    switch (row.type(index)) {
    case db::SqlType::null: return std::nullopt;
    case db::SqlType::integer: return row.integer(index);
    default: wrongKind(row, index, name, "an integer");
    }
}

// The bytes of a text column, read in place.
QByteArrayView textBytes(const db::SqliteRows& row, int index, const char* name)
{
    if (row.type(index) != db::SqlType::text)
        wrongKind(row, index, name, "a text");
    return row.utf8(index);
}

QString text(const db::SqliteRows& row, int index, const char* name)
{
    const QByteArrayView bytes = textBytes(row, index, name);
    return QString::fromUtf8(bytes.data(), bytes.size());
}

QString textOrEmpty(const db::SqliteRows& row, int index, const char* name)
{
    return row.isNull(index) ? QString() : text(row, index, name);
}

EntryType entryTypeOf(QByteArrayView code)
{
    // The codes are short ASCII words: compared in place, without a QString per row.
    char16_t wide[16];
    if (code.size() <= qsizetype(std::size(wide))) {
        bool ascii = true;
        for (qsizetype i = 0; i < code.size(); ++i) {
            ascii = ascii && uchar(code[i]) < 0x80;
            wide[i] = char16_t(uchar(code[i]));
        }
        if (ascii)
            return parseOrThrow<EntryType>(QStringView(wide, code.size()));
    }
    return parseOrThrow<EntryType>(QString::fromUtf8(code));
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
    if (const std::optional<QDateTime> stored = parseStoredShape(text.utf16(), text.size()))
        return *stored;
    return parseOtherIsoForm(text);
}

QList<LedgerEntry> ledgerEntriesFrom(db::SqliteRows rows)
{
    QList<LedgerEntry> entries;
    if (!rows.next())
        return entries;
    const EntryColumns c{requireColumn(rows, "id"),
                         requireColumn(rows, "client_id"),
                         requireColumn(rows, "entry_type"),
                         requireColumn(rows, "amount_cents"),
                         requireColumn(rows, "description"),
                         requireColumn(rows, "occurred_at"),
                         requireColumn(rows, "period"),
                         requireColumn(rows, "service_id"),
                         requireColumn(rows, "reverts_entry_id"),
                         requireColumn(rows, "source_job_run_id"),
                         requireColumn(rows, "metadata"),
                         requireColumn(rows, "categoria_id_at_time"),
                         requireColumn(rows, "subcategoria_id_at_time"),
                         requireColumn(rows, "deleted_at"),
                         requireColumn(rows, "receipt_number")};
    // Entries come in time order, so a period repeats row after row: they share one string.
    db::RepeatedTexts periods;
    do {
        LedgerEntry& entry = entries.emplace_back();
        entry.id = integer(rows, c.id, "id");
        entry.clientId = integer(rows, c.clientId, "client_id");
        entry.type = entryTypeOf(textBytes(rows, c.entryType, "entry_type"));
        entry.amount = amount(rows, c.amountCents, "amount_cents");
        entry.description = text(rows, c.description, "description");
        entry.occurredAt = parseLedgerInstant(textBytes(rows, c.occurredAt, "occurred_at"));
        if (rows.isNull(c.period))
            entry.period.clear();
        else
            entry.period = periods.of(textBytes(rows, c.period, "period"));
        entry.serviceId = optionalInteger(rows, c.serviceId, "service_id");
        entry.revertsEntryId = optionalInteger(rows, c.revertsEntryId, "reverts_entry_id");
        entry.sourceJobRunId = optionalInteger(rows, c.sourceJobRunId, "source_job_run_id");
        entry.metadata = textOrEmpty(rows, c.metadata, "metadata");
        entry.categoriaIdAtTime = optionalInteger(rows, c.categoriaIdAtTime, "categoria_id_at_time");
        entry.subcategoriaIdAtTime = optionalInteger(rows, c.subcategoriaIdAtTime, "subcategoria_id_at_time");
        if (!rows.isNull(c.deletedAt))
            entry.deletedAt = parseLedgerInstant(textBytes(rows, c.deletedAt, "deleted_at"));
        entry.receiptNumber = optionalInteger(rows, c.receiptNumber, "receipt_number");
    } while (rows.next());
    return entries;
}

QList<PaymentApplication> paymentApplicationsFrom(db::SqliteRows rows)
{
    QList<PaymentApplication> applications;
    if (!rows.next())
        return applications;
    const int payment = requireColumn(rows, "payment_entry_id");
    const int fee = requireColumn(rows, "fee_entry_id");
    const int amountColumn = requireColumn(rows, "amount_cents");
    do {
        applications.push_back(PaymentApplication{integer(rows, payment, "payment_entry_id"),
                                                  integer(rows, fee, "fee_entry_id"),
                                                  amount(rows, amountColumn, "amount_cents")});
    } while (rows.next());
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
