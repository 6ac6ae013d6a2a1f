#include "design_system/feedback/snack_bars.h"

#include "design_system/feedback/snack_bar.h"
#include "platform/url_opener.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace tallyra {

void showSuccessSnackBar(QWidget* context, const QString& message)
{
    SnackBarSpec spec;
    spec.message = message;
    spec.kind = SnackBarKind::success;
    SnackBarHost::of(context)->enqueue(std::move(spec));
}

void showErrorSnackBar(QWidget* context, const QString& message)
{
    SnackBarSpec spec;
    spec.message = message;
    spec.kind = SnackBarKind::error;
    SnackBarHost::of(context)->enqueue(std::move(spec));
}

void showExportSnackBar(QWidget* context, const QString& message, ExportSnackBarOptions options)
{
    const int windowWidth = context->window()->width();
    SnackBarSpec spec;
    spec.message = message;
    spec.showCloseIcon = true;
    spec.duration = options.duration;
    spec.width = windowWidth < 560 ? std::max(0, windowWidth - 32) : 480;
    if (options.onView) {
        spec.actionLabel = options.viewLabel;
        spec.onAction = std::move(options.onView);
    }
    SnackBarHost::of(context)->enqueue(std::move(spec));
}

void showMetaErrorSnackBar(QWidget* context, const QString& message, const std::optional<QUrl>& link)
{
    SnackBarHost* host = SnackBarHost::of(context);
    SnackBarSpec spec;
    spec.message = message;
    spec.duration = std::chrono::seconds(8);
    if (link) {
        spec.actionLabel = QStringLiteral("Configurar pago");
        const QPointer<SnackBarHost> guard(host);
        spec.onAction = [guard, url = *link] {
            if (guard)
                guard->urlOpener().openUrl(url);
        };
        spec.duration.reset();
    }
    host->enqueue(std::move(spec));
}

} // namespace tallyra
