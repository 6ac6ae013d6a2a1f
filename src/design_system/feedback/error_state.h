#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace tallyra {

// What a screen shows in place of content that failed to load: the error outline, the message
// and, only with a retry action, a "Reintentar" button that runs it.
// Children: "errorStateIcon", "errorStateMessage", "errorStateRetry" (with a retry action).
class ErrorState final : public QWidget {
    Q_OBJECT
public:
    explicit ErrorState(const QString& message, std::function<void()> onRetry = {}, QWidget* parent = nullptr);

Q_SIGNALS:
    // The user asked to retry (emitted before the retry action runs).
    void retryRequested();

private:
    void refreshIcon();
};

} // namespace tallyra
