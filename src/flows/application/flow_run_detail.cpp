/*
 * Reads what one run's screen shows and joins it into a single record. The reads go in order of
 * dependence: run, flow, results, messages and actions first, then the clients, assignments and
 * services whose ids those rows name. Sorting out the members and building the id-keyed tables
 * happen on the work pool; the database reads and the look at the held-back sends stay in the
 * coroutine that awaits them. The finished record answers later lookups from its own lists,
 * without reading again.
 */
#include "flows/application/flow_run_detail.h"

#include "client/domain/client_repository.h"
#include "db/sqlite/executor.h"
#include "flows/application/flow_service.h"
#include "flows/application/held_back_sends.h"
#include "flows/domain/entity_scope.h"
#include "flows/domain/repository.h"
#include "platform/work_pool.h"
#include "service_catalog/domain/service_catalog_repository.h"

#include <QCoro/QCoroFuture>

#include <algorithm>

namespace tallyra {

namespace {

// Keyed by id so a row finds its entity without a scan. When an id occurs twice, the later value
// replaces the earlier one.
template <typename T>
QHash<qint64, T> byId(const QList<T>& values)
{
    QHash<qint64, T> indexed;
    for (const T& value : values)
        indexed.insert(value.id(), value);
    return indexed;
}

// The same for values read in slices: they go straight into one hash, without being joined into
// one list first.
template <typename T>
QHash<qint64, T> byId(const QList<QList<T>>& slices)
{
    QHash<qint64, T> indexed;
    for (const QList<T>& values : slices) {
        for (const T& value : values)
            indexed.insert(value.id(), value);
    }
    return indexed;
}

// Keeps the last appended result of each action and client that has a message; the other results
// pass through as they are, even repeated ones. The newer outcome takes the older one's place:
// client 5 failed, client 6 sent, client 5 sent gives client 5 sent, client 6 sent.
QList<FlowRunActionResult> latestResults(const QList<FlowRunActionResult>& results,
                                         const QList<OutgoingMessage>& messages)
{
    QSet<std::pair<qint64, QString>> sent;
    for (const OutgoingMessage& message : messages)
        sent.insert({message.actionId, clientEntityScope(message.clientId)});
    QList<FlowRunActionResult> latest;
    latest.reserve(results.size());
    QHash<std::pair<qint64, QString>, qsizetype> placeOf;
    for (const FlowRunActionResult& result : results) {
        // Without a scope or a matching message the result is not a WhatsApp send's, so it is
        // never merged with another.
        if (!result.entityScope || !sent.contains({result.actionId, *result.entityScope})) {
            latest.append(result);
            continue;
        }
        const std::pair<qint64, QString> key{result.actionId, *result.entityScope};
        const auto found = placeOf.constFind(key);
        if (found == placeOf.cend()) {
            // The current size is the index the append below fills, so it has to be noted before
            // appending.
            placeOf.insert(key, latest.size());
            latest.append(result);
        } else {
            latest[*found] = result;
        }
    }
    return latest;
}

// Clients of one read.
constexpr qsizetype kClientsPerRead = 2000;

// The latest result of each member and the ids its scopes name, first seen first.
struct DetailScopes {
    QList<FlowRunActionResult> results;
    QList<qint64> clientIds;
    QList<qint64> assignmentIds;
};

// Runs on a pool thread, so it works only on its arguments and on what it returns.
DetailScopes scopesOf(const QList<FlowRunActionResult>& appended, const QList<OutgoingMessage>& outgoing)
{
    DetailScopes scopes;
    scopes.results = latestResults(appended, outgoing);
    // Sets for the lookups, lists for the first-seen order.
    QSet<qint64> seenClients;
    QSet<qint64> seenAssignments;
    const auto addClient = [&](qint64 id) {
        if (!seenClients.contains(id)) {
            seenClients.insert(id);
            scopes.clientIds.append(id);
        }
    };
    for (const FlowRunActionResult& result : scopes.results) {
        const EntityScope scope = parseEntityScope(result.entityScope);
        // Both kinds of scope name a client, but only the pair names an assignment. Another kind
        // of scope adds no id, and its result is still kept.
        if (const auto* client = std::get_if<ClientScope>(&scope)) {
            addClient(client->clientId);
        } else if (const auto* pair = std::get_if<ClientAssignmentScope>(&scope)) {
            addClient(pair->clientId);
            if (!seenAssignments.contains(pair->assignmentId)) {
                seenAssignments.insert(pair->assignmentId);
                scopes.assignmentIds.append(pair->assignmentId);
            }
        }
    }
    // A member still queued has no result yet: its message names it.
    for (const OutgoingMessage& message : outgoing)
        addClient(message.clientId);
    return scopes;
}

// Copies of the service's sources: the service may go while the reading is suspended.
QCoro::Task<FlowRunDetail> readRunDetail(FlowService::Deps deps, qint64 runId, QPointer<const QObject> reader)
{
    // Noted before the first suspension: a pointer that is null now means no reader was given, one
    // that turns null later means the reader is gone. The check after the pool's answer needs this
    // to tell the two apart.
    const bool watched = !reader.isNull();
    db::DatabaseConnection& database = deps.database;
    QCoro::Task<FlowRun> readRun = deps.runs->getById(database, runId);
    FlowRun run = co_await std::move(readRun);
    QCoro::Task<Flow> readFlow = deps.flows->getById(database, run.flowId());
    Flow flow = co_await std::move(readFlow);
    QCoro::Task<QList<FlowRunActionResult>> readResults = deps.runs->listResultsForRun(database, runId);
    const QList<FlowRunActionResult> appended = co_await std::move(readResults);
    QCoro::Task<QList<OutgoingMessage>> readOutgoing = deps.outbox->listForRun(database, runId);
    QList<OutgoingMessage> outgoing = co_await std::move(readOutgoing);
    QCoro::Task<QList<FlowAction>> readActions = deps.flows->listActionsForFlow(database, flow.id());
    const QList<FlowAction> actions = co_await std::move(readActions);
    const bool sendsMessages = std::any_of(actions.cbegin(), actions.cend(), [](const FlowAction& action) {
        return action.kind() == FlowActionKind::sendWhatsAppMessage;
    });

    // Thousands of members: their scopes are worked out away from the window's thread (the lists
    // are shared with it, only read meanwhile).
    QFuture<DetailScopes> scoping = runOnWorkPool(scopesOf, appended, outgoing);
    DetailScopes scopes = co_await std::move(scoping);
    // The pool's answer can come after the reader closed, and the database with it.
    if (watched && !reader)
        throw ReaderGoneException(QStringLiteral("run %1: the screen reading it is gone").arg(runId));
    // A slice at a time: a write queued meanwhile (a payment) waits for one slice, never for all.
    // The slices are joined off the window's thread, where moving thousands of clients stalls it.
    QList<QList<Client>> clients;
    // The last slice is whatever remains: 4500 ids are read as 2000, 2000 and 500. Without ids
    // there is no read at all.
    for (qsizetype from = 0; from < scopes.clientIds.size(); from += kClientsPerRead) {
        QCoro::Task<QList<Client>> read =
            deps.clients->listClientsByIds(database, scopes.clientIds.mid(from, kClientsPerRead));
        clients.append(co_await std::move(read));
    }
    QList<ServiceAssignment> assignments;
    // When no scope names an assignment, both this read and the one of the services are skipped.
    if (!scopes.assignmentIds.isEmpty()) {
        QCoro::Task<QList<ServiceAssignment>> read = deps.clients->listAssignmentsByIds(database, scopes.assignmentIds);
        assignments = co_await std::move(read);
    }
    QList<qint64> serviceIds;
    for (const ServiceAssignment& assignment : assignments) {
        // Several assignments can share a service; its id is asked for once.
        if (!serviceIds.contains(assignment.serviceId()))
            serviceIds.append(assignment.serviceId());
    }
    QList<Service> services;
    if (!serviceIds.isEmpty()) {
        QCoro::Task<QList<Service>> read = deps.catalogue->listServicesByIds(database, serviceIds);
        services = co_await std::move(read);
    }
    // What this session holds back lives on the window's thread.
    QSet<qint64> pending;
    // A snapshot of ids: the record does not follow what the session holds back or writes
    // afterwards.
    if (const HeldBackSends* held = deps.heldBack.get()) {
        for (const OutgoingMessage& message : outgoing) {
            if (held->isPending(message))
                pending.insert(message.id);
        }
    }
    // Only a message that could be sent again needs to know whether another run got there first.
    const bool anyOffered = std::any_of(outgoing.cbegin(), outgoing.cend(), [&pending](const OutgoingMessage& m) {
        // A message still to send counts only when it is pending here, that is, when its run
        // stopped; otherwise its run may still send it.
        return m.resendable() || (m.state == OutgoingState::toSend && pending.contains(m.id));
    });
    QSet<qint64> reachedElsewhere;
    if (anyOffered) {
        QCoro::Task<QSet<qint64>> readReached = deps.outbox->reachedByOtherRuns(database, runId);
        reachedElsewhere = co_await std::move(readReached);
    }
    // The lists are moved into the lambda, so none of them may be used after this statement. It is
    // mutable because they are moved once more, into the record.
    QFuture<FlowRunDetail> assembling =
        runOnWorkPool([run = std::move(run), flow = std::move(flow), results = std::move(scopes.results),
                       clients = std::move(clients), assignments = std::move(assignments),
                       services = std::move(services), outgoing = std::move(outgoing), sendsMessages,
                       pending = std::move(pending), reachedElsewhere = std::move(reachedElsewhere)]() mutable {
            // The values follow the order of the record's fields, so a field added or moved there
            // has to be matched here.
            return FlowRunDetail{std::move(run),      std::move(flow),   std::move(results),
                                 byId(clients),       byId(assignments), byId(services),
                                 std::move(outgoing), sendsMessages,     std::move(pending),
                                 std::move(reachedElsewhere)};
        });
    co_return co_await std::move(assembling);
}

} // namespace

// The copied Deps share ownership of the repositories but hold the database only by reference.
// That is why `reader` goes along: it tells when the database may no longer be there.
QCoro::Task<FlowRunDetail> FlowService::runDetail(qint64 runId, QPointer<const QObject> reader)
{
    return readRunDetail(m_deps, runId, std::move(reader));
}

// Scans the messages for the same action and client scope, and gives null when none matches. The
// pointer leads into `outgoing`, so it is valid only while this record lives and that list stays
// unchanged.
const OutgoingMessage* FlowRunDetail::messageFor(const FlowRunActionResult& result) const
{
    if (!result.entityScope)
        return nullptr;
    for (const OutgoingMessage& message : outgoing) {
        if (message.actionId == result.actionId && clientEntityScope(message.clientId) == *result.entityScope)
            return &message;
    }
    return nullptr;
}

// Counted anew at each call, so the counts always agree with `outgoing`.
OutboxCounts FlowRunDetail::outboxCounts() const
{
    OutboxCounts counts;
    for (const OutgoingMessage& message : outgoing)
        counts.add(message.state);
    return counts;
}

} // namespace tallyra
