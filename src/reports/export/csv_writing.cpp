/*
 * Produces the CSV files of the reports, the statement of account and the clients list. Each
 * render function builds one string line by line through csvRow, which escapes each field, while
 * texts from users first pass through csvUserText. Amounts are formatted from whole cents without
 * floating point. The exporter classes at the end choose the render function and pass its text to
 * csvBytes for encoding.
 */
#include "reports/export/csv_writing.h"

#include "shared/domain/date_functions.h"
#include "shared/domain/iso_time.h"

#include <algorithm>

namespace tallyra {

namespace {

const QString kLineEnd = QStringLiteral("\n");

// Each line ends here, the last one included, so pieces can be appended to one another without a
// separator.
QString line(const QStringList& fields)
{
    return csvRow(fields) + kLineEnd;
}

// A client without a CUIT gives an empty field, not a shorter row.
QString cuitText(const std::optional<Cuit>& cuit)
{
    return cuit ? cuit->toString() : QString();
}

} // namespace

QString csvEscape(const QString& field)
{
    // A bare carriage return ends a row for a spreadsheet as a line feed does: the text after it
    // would start a row of its own, where the guard of csvUserText never looks.
    static const QString kNeedQuotes = QStringLiteral(",\"\n\r");
    // Fields with none of these characters come back unchanged, so plain names and amounts carry
    // no quotes. An empty field also takes this path and is written as nothing between its commas.
    if (std::none_of(field.begin(), field.end(), [](QChar c) { return kNeedQuotes.contains(c); }))
        return field;
    QString quoted = field;
    // Inner quotes are doubled before the outer ones are added; in the other order the outer pair
    // would be doubled too. The text 5" pipe becomes "5"" pipe".
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString csvRow(const QStringList& fields)
{
    QStringList escaped;
    escaped.reserve(fields.size());
    for (const QString& field : fields)
        escaped << csvEscape(field);
    return escaped.join(QLatin1Char(','));
}

QString csvUserText(const QString& text)
{
    static const QString kFormulaStarts = QStringLiteral("=+-@\t\r");
    // Only the first character decides, and the text itself is kept whole: "-5 pesos" becomes "'-5
    // pesos". Amounts must not pass through here, or a negative one would turn from a number into
    // text. This comes before csvEscape, which then quotes the result if it needs to.
    if (!text.isEmpty() && kFormulaStarts.contains(text.front()))
        return QLatin1Char('\'') + text;
    return text;
}

QString csvAmount(Money amount)
{
    const qint64 cents = amount.cents();
    // Magnitude as unsigned, so the most negative amount has one too.
    const quint64 magnitude = cents < 0 ? quint64(0) - quint64(cents) : quint64(cents);
    // The sign is written apart from the number because the whole part alone can lose it: -5 cents
    // has a whole part of 0 and must read "-0.05". The remainder is padded to two digits, so
    // 123405 gives "1234.05".
    return (cents < 0 ? QStringLiteral("-") : QString()) + QString::number(magnitude / 100) + QLatin1Char('.')
        + QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

QString csvShortAmount(qint64 cents)
{
    // cents / 100 has at most two decimals, so its exact decimal form is also the shortest one
    // that reads back as the same double.
    const quint64 magnitude = cents < 0 ? quint64(0) - quint64(cents) : quint64(cents);
    QString text = (cents < 0 ? QStringLiteral("-") : QString()) + QString::number(magnitude / 100) + QLatin1Char('.');
    const quint64 fraction = magnitude % 100;
    // A trailing zero is dropped but one decimal stays: 150000 cents gives "1500.0" and 2550 gives
    // "25.5". Otherwise both digits are needed, with padding, so 5 cents gives "0.05" and not
    // "0.5".
    if (fraction % 10 == 0)
        text += QString::number(fraction / 10);
    else
        text += QStringLiteral("%1").arg(fraction, 2, 10, QLatin1Char('0'));
    return text;
}

QByteArray csvBytes(const QString& text)
{
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QString renderReportCsv(const QString& amountLabel, const MonthlyReport& report)
{
    QString text = line({QStringLiteral("Mes"), amountLabel});
    for (const MonthBucket& bucket : report.buckets)
        text += line({bucket.month.code(), csvAmount(bucket.total)});
    // The total is the report's own figure, not a sum of the lines written above.
    text += line({QStringLiteral("Total"), csvAmount(report.total)});
    return text;
}

QString renderBalancesCsv(const BalanceReport& report)
{
    QString text = line({QStringLiteral("Cliente"), QStringLiteral("CUIT"), QStringLiteral("Categoría"),
                         QStringLiteral("Estado"), QStringLiteral("Saldo")});
    for (const BalanceSnapshot& row : report.rows) {
        text += line({csvUserText(row.businessName), cuitText(row.cuit), csvUserText(row.categoriaNombre),
                      labelOf(row.status), csvAmount(row.balance)});
    }
    // The empty fields put the total under "Saldo", the fifth column.
    text += line({QStringLiteral("Total deuda cartera"), QString(), QString(), QString(), csvAmount(report.totalDebt())});
    return text;
}

QString renderTopDebtorsCsv(const BalanceReport& report, int n)
{
    QString text = line({QStringLiteral("Posición"), QStringLiteral("Cliente"), QStringLiteral("CUIT"),
                         QStringLiteral("Categoría"), QStringLiteral("Saldo")});
    // Positions count the rows as topDebtors returns them, starting at 1. Clients with equal
    // balances still get different positions.
    int position = 0;
    for (const BalanceSnapshot& row : report.topDebtors(n)) {
        text += line({QString::number(++position), csvUserText(row.businessName), cuitText(row.cuit),
                      csvUserText(row.categoriaNombre), csvAmount(row.balance)});
    }
    return text;
}

QString openingBalanceLabel(const ClientStatement& statement)
{
    // The date appears only when the statement has a start.
    if (statement.from)
        return QStringLiteral("Saldo anterior al ") + formatDateForExport(*statement.from);
    return QStringLiteral("Saldo anterior");
}

QString renderClientStatementCsvFromStatement(const ClientStatement& statement)
{
    // The client's name is user text like any other cell: quoted and guarded, so a comma, a line
    // break or a formula in it stays inside the one cell.
    QString text = line({csvUserText(QStringLiteral("Cliente: ") + statement.clientName)}) + kLineEnd;
    // The extra line end after the client's name leaves a blank line above these headings.
    text += line({QStringLiteral("Fecha"), QStringLiteral("Tipo"), QStringLiteral("Descripción"),
                  QStringLiteral("Débito"), QStringLiteral("Crédito"), QStringLiteral("Saldo")});
    // An opening balance of exactly zero gets no line. Otherwise it fills only the description and
    // balance columns, since it is not a movement and belongs under neither debit nor credit.
    if (statement.openingBalance != Money(0)) {
        text += line({QString(), QString(), openingBalanceLabel(statement), QString(), QString(),
                      csvAmount(statement.openingBalance)});
    }
    // The lines to write and the balance beside each come from statementFileLines, so what it
    // returns decides what the file lists.
    for (const StatementFileLine& listed : statementFileLines(statement)) {
        const LedgerEntry& entry = listed.line->entry;
        const Money amount = entry.amount;
        // The sign picks the column and is not printed there: 1500.00 goes under "Débito",
        // -1500.00 goes under "Crédito" as 1500.00. A zero amount leaves both empty.
        text += line({formatDateForExport(entry.occurredAt), labelOf(entry.type), csvUserText(entry.description),
                      amount > Money(0) ? csvAmount(amount) : QString(),
                      amount < Money(0) ? csvAmount(-amount) : QString(), csvAmount(listed.balance)});
    }
    // The closing balance is the statement's own and is written even when no movement is listed.
    text += line({QStringLiteral("Saldo final"), QString(), QString(), QString(), QString(),
                  csvAmount(statement.closingBalance)});
    return text;
}

QString renderClientsListCsv(const QString& filtersSummary, const QDateTime& exportedAt,
                             const QList<ClientListRow>& rows)
{
    // This first line has two fields, not the seven of the table below. The generation time is
    // written in UTC, whereas the PDF of the same list shows local time.
    QString text = line({QStringLiteral("Filtros: ")
                             + (filtersSummary.isEmpty() ? QStringLiteral("sin filtros") : filtersSummary),
                         QStringLiteral("Generado: ") + isoUtcText(exportedAt)});
    text += line({QStringLiteral("Razón social"), QStringLiteral("CUIT"), QStringLiteral("Categoría"),
                  QStringLiteral("Subcategoría"), QStringLiteral("Tipo"), QStringLiteral("Estado"),
                  QStringLiteral("Saldo")});
    // The message row is padded to seven fields, so it has as many columns as the headings.
    if (rows.isEmpty()) {
        text += line({QStringLiteral("Sin clientes con esos filtros"), QString(), QString(), QString(), QString(),
                      QString(), QString()});
        return text;
    }
    for (const ClientListRow& row : rows) {
        const Client& client = row.client;
        // The field order must follow the headings above. An unreadable balance is left empty and
        // not written as "0.00", which would claim that nothing is owed.
        text += line({csvUserText(client.businessName()), cuitText(client.cuit()), csvUserText(row.categoriaName),
                      csvUserText(row.subcategoriaName.value_or(QString())), labelOf(client.tipo()),
                      labelOf(client.status()), row.balanceUnreadable ? QString() : csvAmount(row.balance)});
    }
    return text;
}

QByteArray MonthlyCsvExporter::render(const MonthlyReport& report, const StudioSettings&) const
{
    // The column label is fixed when the exporter is constructed, so one class serves more than
    // one monthly report.
    return csvBytes(renderReportCsv(m_amountLabel, report));
}

QByteArray BalanceCsvExporter::render(const BalanceReport& report, const StudioSettings&) const
{
    return csvBytes(renderBalancesCsv(report));
}

QByteArray TopDebtorsCsvExporter::render(const BalanceReport& report, const StudioSettings&) const
{
    // The number of debtors is likewise set at construction and passed on as it is.
    return csvBytes(renderTopDebtorsCsv(report, m_n));
}

QByteArray ClientStatementCsvExporter::render(const ClientStatement& statement, const StudioSettings&) const
{
    return csvBytes(renderClientStatementCsvFromStatement(statement));
}

} // namespace tallyra
