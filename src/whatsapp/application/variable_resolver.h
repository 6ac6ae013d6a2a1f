#pragma once

#include "shared/domain/money.h"
#include "whatsapp/domain/variable_source.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace tallyra {

namespace db {
class Executor;
}

class Client;
class Clock;
class LedgerRepository;
struct LedgerEntry;

// The current-account facts of one client (or of a principal with its linked accounts).
struct LedgerContext {
    // What the client owes: the sum of the live entries, never below zero.
    Money pendingFees{0};
    // The date of the latest payment that no reversal undid.
    std::optional<QDateTime> lastPaymentDate;
    // The earliest charge dated after the studio's today.
    std::optional<QDateTime> nextDue;

    bool operator==(const LedgerContext&) const = default;
};

// The facts of a set of live entries, as of the studio's `today`; none when their balance leaves
// 64 bits, which no message can name.
std::optional<LedgerContext> ledgerContextOf(const QList<LedgerEntry>& entries, const QDate& today);

// Turns a variable source into its text for one client at the moment of sending. Holds no
// state: an aggregated source asks the loader for the client's facts at each call (the ledger
// again, or facts read for many clients at once, buildVariableResolverFor).
class VariableResolver {
public:
    // Nothing when the client's facts could not be read.
    using LedgerContextLoader = std::function<QCoro::Task<std::optional<LedgerContext>>(qint64 clientId)>;

    VariableResolver(LedgerContextLoader loader, std::shared_ptr<const Clock> clock);

    // The empty text wherever no value exists; never fails.
    QCoro::Task<QString> resolve(VariableSource source, Client client) const;

    // Period sources name the month of `day` (and the one before it) instead of today's: a flow
    // run speaks of the month it was scheduled for. An invalid date goes back to today.
    void setPeriodMonth(QDate day) { m_periodMonth = day; }

private:
    QString resolveClientField(const QString& field, const Client& client) const;
    QString resolvePeriod(const QString& code) const;
    QString resolveDate(const QString& code) const;

    LedgerContextLoader m_loader;
    std::shared_ptr<const Clock> m_clock;
    QDate m_periodMonth;
};

// The loader over the ledger store. With `consolidatedFor` holding linked accounts for a client,
// that client's facts cover its own entries and theirs. A failed read gives nothing (logged).
VariableResolver::LedgerContextLoader buildVariableResolverCallback(
    std::shared_ptr<LedgerRepository> ledger, db::Executor& executor, std::shared_ptr<const Clock> clock,
    QHash<qint64, QList<qint64>> consolidatedFor = {});

std::shared_ptr<VariableResolver> buildVariableResolver(std::shared_ptr<LedgerRepository> ledger,
                                                        db::Executor& executor, std::shared_ptr<const Clock> clock,
                                                        QHash<qint64, QList<qint64>> consolidatedFor = {});

// A resolver for a run's members: the facts its aggregated `codes` need are read for all of
// `clientIds` at once through `executor` (the run's transaction), one statement per code, with the
// linked accounts of each client given; no call reads the ledger again. A client outside
// `clientIds` resolves them empty, and so does every client when the read fails (logged), as
// the per-client loader does.
QCoro::Task<std::shared_ptr<VariableResolver>> buildVariableResolverFor(
    std::shared_ptr<LedgerRepository> ledger, db::Executor& executor, std::shared_ptr<const Clock> clock,
    QHash<qint64, QList<qint64>> consolidatedFor, QList<qint64> clientIds, QSet<QString> codes);

// Builds a run's resolver (buildVariableResolverFor) over a given executor.
using VariableResolverFactory = std::function<QCoro::Task<std::shared_ptr<VariableResolver>>(
    db::Executor& executor, QHash<qint64, QList<qint64>> consolidatedFor, QList<qint64> clientIds,
    QSet<QString> codes)>;

} // namespace tallyra
