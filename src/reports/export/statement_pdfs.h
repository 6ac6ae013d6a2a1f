#pragma once

#include "reports/domain/client_statement.h"
#include "reports/export/report_pdf.h"

namespace tallyra {

// The statement of account as PDF ("Extracto de cuenta corriente").
QByteArray renderClientStatementPdfFromStatement(const ClientStatement& statement, const StudioSettings& settings,
                                                 const QDateTime& generatedLocal);

class ClientStatementPdfExporter final : public RenderingExporter<ClientStatement> {
public:
    explicit ClientStatementPdfExporter(std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>())
        : m_clock(std::move(clock))
    {
    }
    // The bytes a preview shows before the export.
    QByteArray render(const ClientStatement& statement, const StudioSettings& settings) const override;

private:
    std::shared_ptr<const Clock> m_clock;
};

// The balances report, or with a count N its N largest debtors, as PDF.
QByteArray renderBalancesPdf(const BalanceReport& report, const StudioSettings& settings, std::optional<int> topN,
                             const QDateTime& generatedLocal);

class BalanceReportPdfExporter final : public RenderingExporter<BalanceReport> {
public:
    explicit BalanceReportPdfExporter(std::optional<int> topN = std::nullopt,
                                      std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>())
        : m_topN(topN), m_clock(std::move(clock))
    {
    }
    QByteArray render(const BalanceReport& report, const StudioSettings& settings) const override;

private:
    std::optional<int> m_topN;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace tallyra
