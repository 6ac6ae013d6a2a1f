/*
 * Builds a SnackBarRequest for each kind of outcome a screen reports and hands it to the
 * SnackBarHost of the context's window, which shows requests one at a time. Each function asks
 * windowClosing first, so a closing window gets no new host and no new bar. What a function leaves
 * unset keeps the request's defaults: plain kind, four seconds, no close icon, no fixed width.
 */
#include "design_system/feedback/snack_bars.h"

#include "design_system/feedback/snack_bar.h"
#include "design_system/feedback/window_closing.h"
#include "platform/url_opener.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace tallyra {

// A write that ends while the window closes tells nobody: the window is going.
void showSuccessSnackBar(QWidget* context, const QString& message)
{
    if (windowClosing(context))
        return;
    SnackBarRequest request;
    request.message = message;
    request.kind = SnackBarKind::success;
    SnackBarHost::of(context)->enqueue(std::move(request));
}

void showErrorSnackBar(QWidget* context, const QString& message)
{
    if (windowClosing(context))
        return;
    SnackBarRequest request;
    request.message = message;
    request.kind = SnackBarKind::error;
    SnackBarHost::of(context)->enqueue(std::move(request));
}

void showRetrySnackBar(QWidget* context, const QString& message, std::function<void()> retry)
{
    if (windowClosing(context))
        return;
    SnackBarRequest request;
    request.message = message;
    request.kind = SnackBarKind::error;
    request.actionLabel = QStringLiteral("Reintentar");
    request.onAction = std::move(retry);
    request.duration = std::chrono::seconds(8);
    SnackBarHost::of(context)->enqueue(std::move(request));
}

void showExportSnackBar(QWidget* context, const QString& message, ExportSnackBarOptions options)
{
    if (windowClosing(context))
        return;
    // The context must not be null: windowClosing answers false for null, so the check above does
    // not stop it.
    const int windowWidth = context->window()->width();
    SnackBarRequest request;
    request.message = message;
    request.showCloseIcon = true;
    request.duration = options.duration;
    // A window 400 wide gives 368, one 800 wide gives 480, and one under 32 gives 0 instead of a
    // negative width.
    request.width = windowWidth < 560 ? std::max(0, windowWidth - 32) : 480;
    if (options.onView) {
        request.actionLabel = options.viewLabel;
        request.onAction = std::move(options.onView);
    }
    SnackBarHost::of(context)->enqueue(std::move(request));
}

void showMetaErrorSnackBar(QWidget* context, const QString& message, const std::optional<QUrl>& link)
{
    if (windowClosing(context))
        return;
    SnackBarHost* host = SnackBarHost::of(context);
    SnackBarRequest request;
    request.message = message;
    request.duration = std::chrono::seconds(8);
    if (link) {
        request.actionLabel = QStringLiteral("Configurar pago");
        // The action runs later, when the host may already be gone with its window. The QPointer
        // turns null then, and the lambda keeps its own copy of the URL.
        const QPointer<SnackBarHost> guard(host);
        request.onAction = [guard, url = *link] {
            if (guard)
                guard->urlOpener().openUrl(url);
        };
        // No duration means no time limit, so the 8 seconds above hold only without a link.
        request.duration.reset();
    }
    host->enqueue(std::move(request));
}

} // namespace tallyra
