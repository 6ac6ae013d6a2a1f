/*
 * Turns a message variable into text for one client. Literals pass through, client fields, periods
 * and dates are formatted here, and ledger figures come from the loader the resolver was built
 * with. That loader is one of two kinds: one reads the ledger whenever it is called, the other
 * answers from a table filled before the resolver exists. Both yield the same context structure,
 * so resolve() works alike with either, and a value that cannot be found becomes an empty string.
 */
#include "whatsapp/application/variable_resolver.h"

#include "client/domain/client.h"
#include "db/sqlite/storage_failure.h"
#include "ledger/domain/ledger_entry.h"
#include "ledger/domain/ledger_repository.h"
#include "platform/clock.h"
#include "platform/studio_day.h"
#include "shared/domain/date_functions.h"
#include "shared/logging/logger.h"

#include <QSet>

#include <algorithm>

namespace tallyra {

namespace {

QString monthLabel(QDate date)
{
    return spanishMonthName(date.month()) + QLatin1Char(' ') + QString::number(date.year());
}

// Day and month are padded to two digits: 5 March 2025 gives "05/03/2025".
QString dayText(QDate date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

Logger resolverLogger()
{
    return Logger::get(QStringLiteral("tallyra.whatsapp.variable_resolver"));
}

// The account fact an aggregated code needs; none for a code that names no fact.
std::optional<AccountFact> factOf(const QString& code)
{
    // resolve() tests for the same three codes. One added there needs its fact here too, or the
    // prefilled resolver never asks the ledger for it.
    if (code == QLatin1String("sumPendingFees"))
        return AccountFact::balance;
    if (code == QLatin1String("lastPaymentDate"))
        return AccountFact::lastPayment;
    if (code == QLatin1String("nextDue"))
        return AccountFact::nextDue;
    return std::nullopt;
}

// Ledger dates are stored as 00:00 UTC of their day.
std::optional<QDateTime> ledgerInstantOf(const std::optional<QDate>& day)
{
    if (!day)
        return std::nullopt;
    return QDateTime(*day, QTime(0, 0), Qt::UTC);
}

LedgerContext contextOf(const AccountFacts& facts)
{
    LedgerContext context;
    // A negative balance counts as nothing pending: 250000 cents stays 250000, while -250000
    // becomes 0.
    context.pendingFees = Money(std::max<qint64>(facts.balance.cents(), 0));
    context.lastPaymentDate = ledgerInstantOf(facts.lastPayment);
    context.nextDue = ledgerInstantOf(facts.nextDue);
    return context;
}

using KnownContexts = QHash<qint64, LedgerContext>;

// A free coroutine that takes the table by value: its own frame keeps the table alive, even when
// the loader that called it is gone before the task ends.
QCoro::Task<std::optional<LedgerContext>> knownContext(std::shared_ptr<const KnownContexts> known, qint64 clientId)
{
    const auto found = known->constFind(clientId);
    if (found == known->cend())
        co_return std::nullopt;
    co_return *found;
}

} // namespace

std::optional<LedgerContext> ledgerContextOf(const QList<LedgerEntry>& entries, const QDate& today)
{
    const std::optional<AccountFacts> facts = accountFactsOf(entries, today);
    // No facts and a zero balance are different results: the first makes the variables empty, the
    // second still gives a formatted amount.
    if (!facts)
        return std::nullopt;
    return contextOf(*facts);
}

// A null clock becomes the system clock, so the other methods use m_clock without a test. The
// loader has no such fallback and is called untested for aggregated variables.
VariableResolver::VariableResolver(LedgerContextLoader loader, std::shared_ptr<const Clock> clock)
    : m_loader(std::move(loader))
    , m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>())
{
}

// Source and client are taken by value because the coroutine may suspend in the ledger load and
// still needs them afterwards.
QCoro::Task<QString> VariableResolver::resolve(VariableSource source, Client client) const
{
    // Four kinds return without touching the ledger; only the aggregated one leaves the switch and
    // goes on to the loader.
    switch (source.kind()) {
    case VariableSource::Kind::literal:
        co_return source.text();
    case VariableSource::Kind::clientField:
        co_return resolveClientField(source.text(), client);
    case VariableSource::Kind::period:
        co_return resolvePeriod(source.text());
    case VariableSource::Kind::date:
        co_return resolveDate(source.text());
    case VariableSource::Kind::aggregated:
        break;
    }
    auto load = m_loader(client.id());
    // Nothing is kept between calls, so a message with three aggregated variables runs the loader
    // three times. With the loader that reads the ledger, that means three reads; the prefilled
    // one only looks in its table.
    const std::optional<LedgerContext> context = co_await std::move(load);
    if (!context)
        co_return QString();
    const QString& code = source.text();
    if (code == QLatin1String("sumPendingFees"))
        co_return formatPesos(context->pendingFees);
    // Ledger instants are 00:00 UTC of the entry's date: its UTC calendar day is that date.
    if (code == QLatin1String("lastPaymentDate"))
        co_return context->lastPaymentDate ? dayText(context->lastPaymentDate->toUTC().date()) : QString();
    if (code == QLatin1String("nextDue"))
        co_return context->nextDue ? dayText(context->nextDue->toUTC().date()) : QString();
    co_return QString();
}

// An unknown field name and an absent optional value both give an empty string, so the caller
// cannot tell them apart.
QString VariableResolver::resolveClientField(const QString& field, const Client& client) const
{
    if (field == QLatin1String("businessName"))
        return client.businessName();
    if (field == QLatin1String("cuit"))
        return client.cuit() ? client.cuit()->toString() : QString();
    if (field == QLatin1String("phone"))
        return client.phone() ? client.phone()->toString() : QString();
    if (field == QLatin1String("email"))
        return client.email() ? client.email()->address() : QString();
    return QString();
}

QString VariableResolver::resolvePeriod(const QString& code) const
{
    // A valid m_periodMonth stands in for today in both period codes; resolveDate() does not look
    // at it and keeps to the real day.
    const QDate today = m_periodMonth.isValid() ? m_periodMonth : studioToday(*m_clock);
    if (code == QLatin1String("currentMonth"))
        return monthLabel(today);
    // Steps back from the first of the month, so the day plays no part, and the year follows: any
    // day in January 2025 gives December 2024.
    if (code == QLatin1String("previousMonth"))
        return monthLabel(QDate(today.year(), today.month(), 1).addMonths(-1));
    return QString();
}

QString VariableResolver::resolveDate(const QString& code) const
{
    return code == QLatin1String("now") ? dayText(studioToday(*m_clock)) : QString();
}

VariableResolver::LedgerContextLoader buildVariableResolverCallback(std::shared_ptr<LedgerRepository> ledger,
                                                                    db::Executor& executor,
                                                                    std::shared_ptr<const Clock> clock,
                                                                    QHash<qint64, QList<qint64>> consolidatedFor)
{
    if (!clock)
        clock = std::make_shared<SystemClock>();
    // The loader keeps a plain pointer, so the executor must outlive the loader and every task it
    // has started.
    db::Executor* on = &executor;
    return [ledger = std::move(ledger), on, clock = std::move(clock), consolidatedFor = std::move(consolidatedFor)](
               qint64 clientId) -> QCoro::Task<std::optional<LedgerContext>> {
        // Copies: the lambda may be gone before the coroutine ends.
        std::shared_ptr<LedgerRepository> store = ledger;
        db::Executor* executor = on;
        std::shared_ptr<const Clock> now = clock;
        const QList<qint64> linked = consolidatedFor.value(clientId);
        try {
            QList<LedgerEntry> entries;
            // The client's own id is added here, ahead of the linked ones: client 7 linked to 8
            // and 9 reads 7, 8 and 9. Their entries are merged into one list, so the facts
            // describe the group as a whole and not client 7 alone.
            if (!linked.isEmpty()) {
                QList<qint64> ids{clientId};
                ids.append(linked);
                auto read = store->listByClientIds(*executor, ids);
                const EntriesByClient byClient = co_await std::move(read);
                for (const auto& [id, clientEntries] : byClient)
                    entries.append(clientEntries);
            } else {
                auto read = store->listByClient(*executor, clientId);
                entries = co_await std::move(read);
            }
            // Today is read on every call, after the ledger read, so a loader kept past midnight
            // moves on to the new day.
            co_return ledgerContextOf(entries, studioToday(*now));
        } catch (...) {
            // A value that cannot be found never fails a send: the variables resolve empty. A
            // transaction SQLite ended is no missing value: the run fails.
            db::rethrowIfTransactionAborted(std::current_exception());
            resolverLogger().fine(QStringLiteral("ledger facts of client %1 unreadable").arg(clientId), std::current_exception());
        }
        co_return std::nullopt;
    };
}

// Reads the facts of all the given clients in one ledger call and builds a resolver over the
// result. That result is a snapshot: ledger changes or a new day after this point do not show in
// it.
QCoro::Task<std::shared_ptr<VariableResolver>> buildVariableResolverFor(
    std::shared_ptr<LedgerRepository> ledger, db::Executor& executor, std::shared_ptr<const Clock> clock,
    QHash<qint64, QList<qint64>> consolidatedFor, QList<qint64> clientIds, QSet<QString> codes)
{
    if (!clock)
        clock = std::make_shared<SystemClock>();
    AccountFactsQuery query;
    for (const QString& code : std::as_const(codes)) {
        const std::optional<AccountFact> fact = factOf(code);
        if (fact && !query.facts.contains(*fact))
            query.facts.append(*fact);
    }
    auto known = std::make_shared<KnownContexts>();
    // Codes that name no fact leave the query empty. The ledger is then not read, the table stays
    // empty and aggregated variables resolve to empty text.
    if (!query.facts.isEmpty() && !clientIds.isEmpty()) {
        query.clientIds = std::move(clientIds);
        query.linkedTo = std::move(consolidatedFor);
        query.today = studioToday(*clock);
        // Taken now because the query is moved into the call below, and the failure message still
        // needs the number.
        const qsizetype asked = query.clientIds.size();
        try {
            auto read = ledger->readAccountFacts(executor, std::move(query));
            const AccountFactsByClient facts = co_await std::move(read);
            known->reserve(facts.facts.size());
            // A client missing from the answer gets no entry, so its aggregated variables resolve
            // empty while those of the others keep their values.
            for (auto it = facts.facts.cbegin(); it != facts.facts.cend(); ++it)
                known->insert(it.key(), contextOf(it.value()));
            if (!facts.unreadable.isEmpty())
                resolverLogger().fine(QStringLiteral("ledger facts of %1 client(s) unreadable").arg(facts.unreadable.size()));
        } catch (...) {
            // As for one client: the values resolve empty, unless SQLite ended the transaction.
            db::rethrowIfTransactionAborted(std::current_exception());
            resolverLogger().fine(QStringLiteral("ledger facts of %1 client(s) unreadable").arg(asked),
                                  std::current_exception());
        }
    }
    // Once filled, the table is shared as const, so lookups running at the same time only read it.
    std::shared_ptr<const KnownContexts> facts = std::move(known);
    VariableResolver::LedgerContextLoader loader = [facts](qint64 clientId) { return knownContext(facts, clientId); };
    // The resolver holds the table and the clock but neither the ledger nor the executor, so it
    // may outlive both.
    co_return std::make_shared<VariableResolver>(std::move(loader), std::move(clock));
}

std::shared_ptr<VariableResolver> buildVariableResolver(std::shared_ptr<LedgerRepository> ledger,
                                                        db::Executor& executor, std::shared_ptr<const Clock> clock,
                                                        QHash<qint64, QList<qint64>> consolidatedFor)
{
    // The clock is copied here because the next line moves it. If it is null, the loader and the
    // resolver each make their own system clock.
    auto loader = buildVariableResolverCallback(std::move(ledger), executor, clock, std::move(consolidatedFor));
    return std::make_shared<VariableResolver>(std::move(loader), std::move(clock));
}

} // namespace tallyra
