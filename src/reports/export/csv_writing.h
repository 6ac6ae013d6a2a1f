#pragma once

#include "client/application/clients_list_row.h"
#include "reports/domain/client_statement.h"
#include "reports/domain/report_results.h"
#include "reports/export/report_exporter.h"

#include <QStringList>

namespace tallyra {

// Every CSV file: UTF-8 with a byte-order mark, "," between fields, a line feed after every line.
// A field holding ",", '"', a line feed or a carriage return is quoted, its quotes doubled, so a
// line break inside it stays inside the one cell.
QString csvEscape(const QString& field);
// One line without its line end.
QString csvRow(const QStringList& fields);
// A text that came from a user or from outside (a name, a description): one that a spreadsheet
// would run as a formula (leading "=", "+", "-", "@", tab or carriage return) gets a "'" first.
QString csvUserText(const QString& text);
// "1234.56", "-0.05", "0.00": no grouping, a point, two decimals.
QString csvAmount(Money amount);
// The number of pesos in its shortest form that reads back the same, with at least one decimal
// ("1500.0", "25.5", "0.05"): the aging, projection and group files.
QString csvShortAmount(qint64 cents);
// The byte-order mark and the text as UTF-8.
QByteArray csvBytes(const QString& text);

QString renderReportCsv(const QString& amountLabel, const MonthlyReport& report);
QString renderBalancesCsv(const BalanceReport& report);
QString renderTopDebtorsCsv(const BalanceReport& report, int n);
QString renderClientStatementCsvFromStatement(const ClientStatement& statement);
// The clients list's text (written by the list itself, without a byte-order mark).
QString renderClientsListCsv(const QString& filtersSummary, const QDateTime& exportedAt,
                             const QList<ClientListRow>& rows);

// The label of a statement's opening line: "Saldo anterior" or "Saldo anterior al dd/MM/yyyy".
QString openingBalanceLabel(const ClientStatement& statement);

class MonthlyCsvExporter final : public RenderingExporter<MonthlyReport> {
public:
    // "Cobrado" or "Devengado".
    MonthlyCsvExporter(ReportBreakdown breakdown, QString amountLabel)
        : m_breakdown(breakdown), m_amountLabel(std::move(amountLabel))
    {
    }
    QByteArray render(const MonthlyReport& report, const StudioSettings& settings) const override;

private:
    ReportBreakdown m_breakdown;
    QString m_amountLabel;
};

class BalanceCsvExporter final : public RenderingExporter<BalanceReport> {
public:
    QByteArray render(const BalanceReport& report, const StudioSettings& settings) const override;
};

class TopDebtorsCsvExporter final : public RenderingExporter<BalanceReport> {
public:
    explicit TopDebtorsCsvExporter(int n) : m_n(n) {}
    QByteArray render(const BalanceReport& report, const StudioSettings& settings) const override;

private:
    int m_n;
};

class ClientStatementCsvExporter final : public RenderingExporter<ClientStatement> {
public:
    QByteArray render(const ClientStatement& statement, const StudioSettings& settings) const override;
};

} // namespace tallyra
