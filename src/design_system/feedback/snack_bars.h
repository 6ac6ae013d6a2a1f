#pragma once

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QWidget;

namespace tallyra {

// Each queues a snack bar on the window of `context` (see SnackBarHost).

// The message on the success tint, for 4 seconds.
void showSuccessSnackBar(QWidget* context, const QString& message);
// The message on the error tint, for 4 seconds.
void showErrorSnackBar(QWidget* context, const QString& message);
// The message on the error tint with the action "Reintentar" that runs `retry`, for 8 seconds.
void showRetrySnackBar(QWidget* context, const QString& message, std::function<void()> retry);

struct ExportSnackBarOptions {
    std::chrono::milliseconds duration = std::chrono::seconds(3);
    // Shows an action labelled `viewLabel` that runs it.
    std::function<void()> onView{};
    QString viewLabel = QStringLiteral("Ver");
};
// Default colours, a close icon; 480 wide, or the window's width less 32 when it is narrower than 560.
void showExportSnackBar(QWidget* context, const QString& message, ExportSnackBarOptions options = {});

// A messaging-provider error: 8 seconds; with a link, the action "Configurar pago" opens it in the
// browser and the snack bar stays until closed or used.
void showMetaErrorSnackBar(QWidget* context, const QString& message, const std::optional<QUrl>& link = std::nullopt);

} // namespace tallyra
