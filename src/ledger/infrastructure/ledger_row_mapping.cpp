/*
 * Converts rows of ledger_entry and payment_application into ledger values, and an entry into the
 * parameters of its insert. A single column list generates the index struct, the column lookup and
 * the arguments of the SQL function ledger_row_readable, which keeps the three in the same order.
 * The row reader is a template, so a row stepped from a query and the arguments of that function
 * pass through the same checks. A value of the wrong type, an amount out of range or an unreadable
 * instant throws, which ends a list read, while the SQL function answers 0 for an error derived
 * from Error.
 */
#include "ledger/infrastructure/ledger_row_mapping.h"

#include "core/error.h"
#include "db/table/table.h"
#include "shared/domain/format_exception.h"
#include "shared/domain/iso_time.h"
#include "shared/domain/typed_pesos.h"

#include <QTimeZone>

namespace tallyra {

namespace {

// Gives -1 at the first character that is no digit. It does not check bounds: the caller must know
// that the text is long enough.
template <typename Char>
int digitsAt(const Char* text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        // A non-ASCII byte widens to a value above '9' whether char is signed or not, so it is
        // refused like any other non-digit.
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
    // Years are counted from 1 March, which puts the leap day at the end of the year; January and
    // February belong to the year before.
    const int y = year - (month <= 2 ? 1 : 0);
    // An era is 400 years, or 146097 days. Division rounds towards zero, so negative years are
    // shifted by 399 to round down.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yearOfEra = y - era * 400;
    // Months count from March as 0, and (153 * m + 2) / 5 is the number of days before month m:
    // for April, m = 1 gives 31.
    const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Moves the origin from 1 March of year 0 to the epoch. 1970-01-01 has era 4 and day 135080 of
    // it: 584388 + 135080 - 719468 = 0.
    return qint64(era) * 146097 + dayOfEra - 719468;
}
// Checked at compile time: the epoch, the day after a leap February, a leap day and a day before
// the epoch.
static_assert(daysSinceEpoch(1970, 1, 1) == 0 && daysSinceEpoch(2000, 3, 1) == 11017 &&
              daysSinceEpoch(2024, 2, 29) == 19782 && daysSinceEpoch(1969, 12, 31) == -1);

// The stored shape, read without the general ISO parser (it dominates large reads otherwise).
// `Char` is char (the UTF-8 bytes of a row) or a UTF-16 unit.
template <typename Char>
std::optional<QDateTime> parseStoredShape(const Char* text, qsizetype size)
{
    // 24 characters hold milliseconds and 27 hold microseconds. The size has to be checked first,
    // as the reads below index the text directly.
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
    // The last three digits must be digits but are then dropped: the result is exact to the
    // millisecond.
    if (size == 27 && digitsAt(text, 23, 3) < 0)
        return std::nullopt;
    // A failed digitsAt is -1, which these range checks refuse too. The caller then tries the
    // general parser, so nothing here is an error yet.
    if (year < 1 || millis < 0 || !QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second, millis))
        return std::nullopt;
    // Straight to milliseconds since the epoch: a QDateTime built from a QDate and a QTime goes
    // through the calendar's conversions again, for every instant of every row.
    const qint64 days = daysSinceEpoch(year, month, day);
    // For 1970-01-02T00:00:01.500Z: 1 day is 1440 minutes, or 86400000 ms, plus 1000 and 500 gives
    // 86401500. The 64-bit `days` keeps the product from overflowing an int.
    const qint64 msecs = ((days * 24 + hour) * 60 + minute) * 60'000 + second * 1000 + millis;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

// The slow way for any other ISO form. Text it cannot read throws, so no invalid date reaches an
// entry.
QDateTime parseOtherIsoForm(const QString& text)
{
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        throw FormatException(QStringLiteral("invalid instant \"%1\"").arg(text));
    return parsed.toUTC();
}

// A QString is made only when the stored shape does not match.
QDateTime parseLedgerInstant(QByteArrayView utf8)
{
    if (const std::optional<QDateTime> stored = parseStoredShape(utf8.data(), utf8.size()))
        return *stored;
    return parseOtherIsoForm(QString::fromUtf8(utf8));
}

// The columns of a ledger_entry row that its read takes, in the order the readability check is
// given them.
#define TALLYRA_ENTRY_COLUMNS(X) \
    X(id) X(client_id) X(entry_type) X(amount_cents) X(description) X(occurred_at) X(period) X(service_id) \
    X(reverts_entry_id) X(source_job_run_id) X(metadata) X(categoria_id_at_time) X(subcategoria_id_at_time) \
    X(deleted_at) X(receipt_number)

struct EntryColumns {
// One int for each column of the list, holding its position in the row. A column added to the list
// also needs its line in readEntry.
#define TALLYRA_ENTRY_FIELD(name) int name;
    TALLYRA_ENTRY_COLUMNS(TALLYRA_ENTRY_FIELD)
#undef TALLYRA_ENTRY_FIELD
};

// Looked up once per result and not per row; a query that leaves out a column fails here by name.
int requireColumn(const db::SqliteRows& rows, const char* name)
{
    const int index = rows.indexOf(QLatin1StringView(name));
    if (index < 0)
        throw db::RowMappingException(QStringLiteral("ledger_entry row without column %1").arg(QLatin1String(name)));
    return index;
}

// `Row` is a stepped row (db::SqliteRows) or the arguments of the readability check
// (db::SqlArguments): the same reading judges both.
template <typename Row>
[[noreturn]] void wrongKind(const Row& row, int index, const char* name, const char* kind)
{
    // All three texts go into one `arg` call, which replaces in a single pass: a "%3" inside the
    // stored value is not taken for a placeholder.
    throw db::RowMappingException(QStringLiteral("Column %1 holds %2, not %3")
                                      .arg(QLatin1String(name), db::sqlValueText(row.value(index)),
                                           QLatin1String(kind)));
}

template <typename Row>
qint64 integer(const Row& row, int index, const char* name)
{
    // SQLite can keep a value of another type in a column, so the type is tested before the value
    // is read.
    if (row.type(index) != db::SqlType::integer)
        wrongKind(row, index, name, "an integer");
    return row.integer(index);
}

// An amount no sum may hold: a row written outside the ledger's checks (an older version, a
// hand edit). Refused at reading so it can never wrap a balance or a running total.
template <typename Row>
Money amount(const Row& row, int index, const char* name)
{
    const qint64 cents = integer(row, index, name);
    if (!isAmountInRange(cents))
        throw db::RowMappingException(QStringLiteral("Column %1 holds an amount outside the accepted range")
                                          .arg(QLatin1String(name)));
    return Money(cents);
}

template <typename Row>
std::optional<qint64> optionalInteger(const Row& row, int index, const char* name)
{
    // NULL is a plain absence here, but a text or a real number is still refused.
    switch (row.type(index)) {
    case db::SqlType::null: return std::nullopt;
    case db::SqlType::integer: return row.integer(index);
    default: wrongKind(row, index, name, "an integer");
    }
}

// The bytes of a text column, read in place.
template <typename Row>
QByteArrayView textBytes(const Row& row, int index, const char* name)
{
    if (row.type(index) != db::SqlType::text)
        wrongKind(row, index, name, "a text");
    return row.utf8(index);
}

template <typename Row>
QString text(const Row& row, int index, const char* name)
{
    const QByteArrayView bytes = textBytes(row, index, name);
    return QString::fromUtf8(bytes.data(), bytes.size());
}

// NULL becomes an empty string, the reverse of what nullIfEmpty does on writing.
template <typename Row>
QString textOrEmpty(const Row& row, int index, const char* name)
{
    return row.isNull(index) ? QString() : text(row, index, name);
}

EntryType entryTypeOf(QByteArrayView code)
{
    // The codes are short ASCII words: compared in place, without a QString per row.
    char16_t wide[16];
    // Keeps the copy within the 16 units of the buffer.
    if (code.size() <= qsizetype(std::size(wide))) {
        bool ascii = true;
        for (qsizetype i = 0; i < code.size(); ++i) {
            ascii = ascii && uchar(code[i]) < 0x80;
            wide[i] = char16_t(uchar(code[i]));
        }
        // The view points into the local buffer, so it serves only for this call.
        if (ascii)
            return parseOrThrow<EntryType>(QStringView(wide, code.size()));
    }
    // Long or non-ASCII codes are decoded first: a single byte of a multi-byte character, widened
    // alone, would be another character.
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

// One row into `entry`, or the error that refuses it.
template <typename Row>
void readEntry(const Row& row, const EntryColumns& c, LedgerEntry& entry, db::RepeatedTexts& periods)
{
    // A throw part of the way leaves the entry half filled, so callers must drop it.
    entry.id = integer(row, c.id, "id");
    entry.clientId = integer(row, c.client_id, "client_id");
    entry.type = entryTypeOf(textBytes(row, c.entry_type, "entry_type"));
    entry.amount = amount(row, c.amount_cents, "amount_cents");
    entry.description = text(row, c.description, "description");
    entry.occurredAt = parseLedgerInstant(textBytes(row, c.occurred_at, "occurred_at"));
    if (row.isNull(c.period))
        entry.period.clear();
    else
        entry.period = periods.of(textBytes(row, c.period, "period"));
    entry.serviceId = optionalInteger(row, c.service_id, "service_id");
    entry.revertsEntryId = optionalInteger(row, c.reverts_entry_id, "reverts_entry_id");
    entry.sourceJobRunId = optionalInteger(row, c.source_job_run_id, "source_job_run_id");
    entry.metadata = textOrEmpty(row, c.metadata, "metadata");
    entry.categoriaIdAtTime = optionalInteger(row, c.categoria_id_at_time, "categoria_id_at_time");
    entry.subcategoriaIdAtTime = optionalInteger(row, c.subcategoria_id_at_time, "subcategoria_id_at_time");
    // Unlike the period, deletedAt is not cleared on NULL, so the entry passed in must be a fresh
    // one.
    if (!row.isNull(c.deleted_at))
        entry.deletedAt = parseLedgerInstant(textBytes(row, c.deleted_at, "deleted_at"));
    entry.receiptNumber = optionalInteger(row, c.receipt_number, "receipt_number");
}

} // namespace

// The same two steps for a text already in UTF-16, with no conversion to bytes.
QDateTime parseLedgerInstant(const QString& text)
{
    if (const std::optional<QDateTime> stored = parseStoredShape(text.utf16(), text.size()))
        return *stored;
    return parseOtherIsoForm(text);
}

QList<LedgerEntry> ledgerEntriesFrom(db::SqliteRows rows)
{
    QList<LedgerEntry> entries;
    // The first step comes before the column lookup, so an empty result returns an empty list
    // whatever its columns.
    if (!rows.next())
        return entries;
    // The lookups expand in the order of the struct's members, so each index lands in its own
    // field.
    const EntryColumns c{
#define TALLYRA_REQUIRE_COLUMN(name) requireColumn(rows, #name),
        TALLYRA_ENTRY_COLUMNS(TALLYRA_REQUIRE_COLUMN)
#undef TALLYRA_REQUIRE_COLUMN
    };
    // Entries come in time order, so a period repeats row after row: they share one string.
    db::RepeatedTexts periods;
    // A `do` loop, because the first row has already been stepped to. Each entry is filled in its
    // place in the list; one refused row throws and the whole list is lost.
    do
        readEntry(rows, c, entries.emplace_back(), periods);
    while (rows.next());
    return entries;
}

// The SQL call with its columns by name, as "ledger_row_readable(id, client_id, ...)". It is built
// at static initialisation, so a static of another source file must not depend on it.
const QString kLedgerRowReadable = [] {
    QStringList columns;
#define TALLYRA_COLUMN_NAME(name) columns << QStringLiteral(#name);
    TALLYRA_ENTRY_COLUMNS(TALLYRA_COLUMN_NAME)
#undef TALLYRA_COLUMN_NAME
    return QStringLiteral("ledger_row_readable(%1)").arg(columns.join(QStringLiteral(", ")));
}();

void defineLedgerRowReadable(db::SqliteConnection& connection)
{
    // The struct holds nothing but ints, so its size gives the number of arguments, 15 with the
    // present list. A member of another type would break this count.
    connection.defineFunction("ledger_row_readable", int(sizeof(EntryColumns) / sizeof(int)),
                              [](const db::SqlArguments& row) -> db::SqlValue {
                                  // Arguments have positions and no names: braces evaluate from
                                  // left to right, so id gets 0, client_id 1 and receipt_number
                                  // 14.
                                  int next = 0;
                                  const EntryColumns c{
#define TALLYRA_ARGUMENT(name) next++,
                                      TALLYRA_ENTRY_COLUMNS(TALLYRA_ARGUMENT)
#undef TALLYRA_ARGUMENT
                                  };
                                  LedgerEntry entry;
                                  db::RepeatedTexts periods;
                                  try {
                                      // The entry is thrown away; what counts is whether reading
                                      // it raises an error, so the answer follows the reader when
                                      // its checks change.
                                      readEntry(row, c, entry, periods);
                                  } catch (const Error&) {
                                      return qint64(0); // what refuses the row in its read
                                  }
                                  return qint64(1);
                              });
}

QList<PaymentApplication> paymentApplicationsFrom(db::SqliteRows rows)
{
    QList<PaymentApplication> applications;
    // As with entries, no columns are needed when there are no rows.
    if (!rows.next())
        return applications;
    const int payment = requireColumn(rows, "payment_entry_id");
    const int fee = requireColumn(rows, "fee_entry_id");
    const int amountColumn = requireColumn(rows, "amount_cents");
    do {
        // Both ids are required, and the amount passes the same range check as that of an entry.
        applications.push_back(PaymentApplication{integer(rows, payment, "payment_entry_id"),
                                                  integer(rows, fee, "fee_entry_id"),
                                                  amount(rows, amountColumn, "amount_cents")});
    } while (rows.next());
    return applications;
}

// The values carry no column names, so their order must match the column list of the insert that
// binds them.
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
