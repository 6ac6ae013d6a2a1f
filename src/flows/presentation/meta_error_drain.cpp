/*
 * Takes the queued messaging errors in one go, reads the account id once for the batch, and shows
 * each error with the payment link its code leads to, if any.
 */
#include "flows/presentation/meta_error_drain.h"

#include "design_system/feedback/snack_bars.h"
#include "whatsapp/domain/endpoint_safety.h"

#include <QUrlQuery>

namespace tallyra {

std::optional<QUrl> billingLinkFor(int code, const std::optional<QString>& wabaId, const QUrl& businessBase)
{
    if (code != 131045 && code != 131048 && code != 131056)
        return std::nullopt;
    if (!wabaId || wabaId->isEmpty())
        return urlWithSegments(businessBase, {QStringLiteral("billing")});
    QUrl url = urlWithSegments(businessBase, {QStringLiteral("billing_hub"), QStringLiteral("payment_methods")});
    QUrlQuery query;
    // QUrlQuery expects values already percent-encoded; a literal % in the id could otherwise be
    // read as an escape.
    query.addQueryItem(QStringLiteral("asset_id"), QString::fromLatin1(QUrl::toPercentEncoding(*wabaId)));
    url.setQuery(query);
    return url;
}

void drainMetaErrorQueue(QWidget* context, const MetaErrorQueueAccess& queue)
{
    // Tested before taking, so the errors stay queued when the screen is gone.
    if (!context || !queue.take)
        return;
    const QList<GenericMetaError> errors = queue.take();
    if (errors.isEmpty())
        return;
    const std::optional<QString> wabaId = queue.wabaId ? queue.wabaId() : std::nullopt;
    for (const GenericMetaError& error : errors)
        showMetaErrorSnackBar(context, error.humanMessage(), billingLinkFor(error.code(), wabaId, queue.businessBase));
}

} // namespace tallyra
