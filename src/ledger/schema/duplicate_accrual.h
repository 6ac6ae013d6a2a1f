#pragma once

#include "core/error.h"

#include <QString>

#include <optional>
#include <vector>

namespace tallyra {

// One group of live fee accruals that share client, service and period. Only the upgrade to
// schema version 11 builds these: its unique index would not accept them.
class DuplicateAccrual {
public:
    DuplicateAccrual(qint64 clientId, std::optional<qint64> serviceId, QString period, qint64 count);

    qint64 clientId() const { return m_clientId; }
    const std::optional<qint64>& serviceId() const { return m_serviceId; }
    // "YYYY-MM"; a null text when the rows carry no period.
    const QString& period() const { return m_period; }
    qint64 count() const { return m_count; }

    QString toString() const;
    bool operator==(const DuplicateAccrual& other) const = default;

private:
    qint64 m_clientId;
    std::optional<qint64> m_serviceId;
    QString m_period;
    qint64 m_count;
};

// Ends the upgrade to version 11 while the ledger holds duplicate live fee accruals (at most
// ten groups listed); the user has to resolve them before the file can be upgraded.
class LedgerDuplicateAccrualMigrationException : public Error {
public:
    explicit LedgerDuplicateAccrualMigrationException(std::vector<DuplicateAccrual> duplicates);

    const std::vector<DuplicateAccrual>& duplicates() const { return m_duplicates; }

    QString typeName() const override { return QStringLiteral("LedgerDuplicateAccrualMigrationException"); }
    QString toString() const override;

private:
    std::vector<DuplicateAccrual> m_duplicates;
};

} // namespace tallyra
