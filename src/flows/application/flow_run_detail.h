#pragma once

#include "client/domain/assignment.h"
#include "client/domain/client.h"
#include "core/error.h"
#include "flows/domain/flow.h"
#include "flows/domain/flow_run.h"
#include "flows/domain/flow_run_action_result.h"
#include "flows/domain/outgoing_message.h"
#include "service_catalog/domain/service.h"

#include <QHash>
#include <QList>
#include <QSet>

namespace tallyra {

// A run with its flow, its results and the clients, assignments and services their scopes name.
// `results` holds one result per action and entity: a message sent again by hand replaces its
// earlier outcome. `outgoing`: the run's WhatsApp messages.
struct FlowRunDetail {
    FlowRun run;
    Flow flow;
    QList<FlowRunActionResult> results;
    QHash<qint64, Client> clients;
    QHash<qint64, ServiceAssignment> assignments;
    QHash<qint64, Service> services;
    QList<OutgoingMessage> outgoing{};
    // Whether the flow has a WhatsApp action (so a re-run may send someone the message again).
    bool sendsMessages = false;
    // The messages this session holds back: an outcome the database has not taken yet, or one never
    // sent because its run's sending stopped. They read "pendiente", not as cut off by a close.
    QSet<qint64> pending{};
    // Messages whose client another run of the flow already sent the month's message to: they are
    // not sent again from here, so their rows offer no "Reenviar".
    QSet<qint64> reachedElsewhere{};

    // The message behind a result, when the result is a WhatsApp send's.
    const OutgoingMessage* messageFor(const FlowRunActionResult& result) const;
    // The run's messages by state.
    OutboxCounts outboxCounts() const;
};

// A run's detail stopped being read because the object it was read for is gone.
TALLYRA_DECLARE_ERROR(ReaderGoneException, Error)

} // namespace tallyra
