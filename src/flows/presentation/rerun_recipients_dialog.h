#pragma once

#include "flows/application/flow_engine.h"
#include "flows/domain/outgoing_message.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace tallyra {

// How the question before a run by hand names itself and who sent the message so far.
struct RunRecipientsWording {
    QString title = QStringLiteral("Re-correr el flujo");
    // The subject of "… ya le envió el mensaje a 3 de 5 clientes."
    QString sender = QStringLiteral("Esta ejecución");
    QString accept = QStringLiteral("Re-correr");
};

// The question before a run by hand of a flow that sends messages: how far its message got
// (`counts`), whom the new run sends to; none when called off. `period` names the month ("marzo
// 2025"). Dialog "rerunDialog" with "rerunText", "rerunOnlyMissing" (chosen at first),
// "rerunEveryone", "confirmCancel", "confirmAccept".
QCoro::Task<std::optional<RunRecipients>> askRerunRecipients(QWidget* over, OutboxCounts counts, QString period,
                                                             RunRecipientsWording wording = {});

} // namespace tallyra
