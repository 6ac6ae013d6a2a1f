/*
 * Both functions fill a request and queue it on the host found for the context widget; they differ
 * in who chooses the kind and duration.
 */
#include "whatsapp/presentation/template_snack_bars.h"

namespace tallyra {

void showTemplateSnackBar(QWidget* context, const QString& message, SnackBarKind kind,
                          std::chrono::milliseconds duration)
{
    SnackBarRequest request;
    request.message = message;
    request.kind = kind;
    request.duration = duration;
    SnackBarHost::of(context)->enqueue(std::move(request));
}

void showTemplateFailureUntilOk(QWidget* context, const QString& message)
{
    SnackBarRequest request;
    request.message = message;
    request.kind = SnackBarKind::error;
    request.actionLabel = QStringLiteral("OK");
    // No duration means no timed dismissal, which leaves the action as the way out.
    request.duration = std::nullopt;
    SnackBarHost::of(context)->enqueue(std::move(request));
}

} // namespace tallyra
