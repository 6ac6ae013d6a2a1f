#pragma once

#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace tallyra {

class OneShotTimer;
class UrlOpener;

enum class SnackBarKind { plain, success, error };

// One snack bar as queued: its message, look, optional action and close icon, how long it shows
// (none: until the user closes it) and an optional fixed width.
struct SnackBarRequest {
    QString message;
    SnackBarKind kind = SnackBarKind::plain;
    QString actionLabel;
    std::function<void()> onAction;
    bool showCloseIcon = false;
    std::optional<std::chrono::milliseconds> duration = std::chrono::milliseconds(4000);
    std::optional<int> width;
};

// A floating snack bar over the bottom of a window.
// Children: "snackBarMessage", "snackBarAction" (with an action), "snackBarClose" (with the close icon).
class SnackBar final : public QFrame {
    Q_OBJECT
public:
    SnackBar(const SnackBarRequest& request, QWidget* parent);

    const SnackBarRequest& request() const { return m_request; }
    QColor backgroundColor() const;
    QColor textColor() const;

Q_SIGNALS:
    // The user used the action or the close icon.
    void actionTriggered();
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SnackBarRequest m_request;
};

// The snack-bar queue of one window: shows one snack bar at a time, in the order they came, each
// until its time runs out, its action is used or it is closed; then the next. Showing a snack bar
// never removes the one on screen.
class SnackBarHost final : public QObject {
    Q_OBJECT
public:
    // The host of the context's window, created with a real timer on first use.
    static SnackBarHost* of(QWidget* context);
    // Sets up the host of a window with the given timer (tests) and URL opener; replaces none:
    // a window that already has a host keeps it.
    static SnackBarHost* install(QWidget* window, std::unique_ptr<OneShotTimer> timer,
                                 std::shared_ptr<UrlOpener> urlOpener = nullptr);
    ~SnackBarHost() override;

    void enqueue(SnackBarRequest request);
    SnackBar* current() const { return m_current; }
    qsizetype pendingCount() const { return static_cast<qsizetype>(m_pending.size()); }
    // Closes the snack bar on screen (if any) and shows the next.
    void dismissCurrent();

    UrlOpener& urlOpener() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SnackBarHost(QWidget* window, std::unique_ptr<OneShotTimer> timer, std::shared_ptr<UrlOpener> urlOpener);
    void showNext();
    void place();

    QWidget* m_window;
    std::unique_ptr<OneShotTimer> m_timer;
    std::shared_ptr<UrlOpener> m_urlOpener;
    std::deque<SnackBarRequest> m_pending;
    QPointer<SnackBar> m_current;
};

} // namespace tallyra
