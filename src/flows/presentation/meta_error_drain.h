#pragma once

#include "whatsapp/domain/meta_api_errors.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace tallyra {

// The messaging errors that flow sends queued, as a manual run empties and then shows them.
struct MetaErrorQueueAccess {
    // Empties the queue.
    std::function<void()> clear;
    // The queued errors, in order; the queue is empty afterwards.
    std::function<QList<GenericMetaError>()> take;
    // The business account id of the loaded credentials; none when not loaded or not linked.
    std::function<std::optional<QString>()> wabaId;
    // The messaging provider's business web site.
    QUrl businessBase;
};

// The payment page for the payment codes (131045, 131048, 131056): the payment methods of the
// business account, or the general billing page without an account id. None for other codes.
std::optional<QUrl> billingLinkFor(int code, const std::optional<QString>& wabaId, const QUrl& businessBase);

// Empties the queue and shows one messaging-error snack bar per queued error, in order, each with
// its payment link where it has one. Nothing when `context` is gone or the queue is empty.
void drainMetaErrorQueue(QWidget* context, const MetaErrorQueueAccess& queue);

} // namespace tallyra
