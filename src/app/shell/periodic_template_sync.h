#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tallyra {

class OneShotTimer;
class Providers;

// The shell's hourly look at the templates still waiting for approval. Owned by the shell, so it
// stops when the shell goes; each tick starts the sync without waiting for it.
class PeriodicTemplateSync final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kInterval{3600};

    struct Ports {
        // False once the shell is no longer on screen.
        std::function<bool()> shellShown;
        // The stored business account id of the current credentials.
        std::function<QCoro::Task<std::optional<QString>>()> wabaId;
        std::function<QCoro::Task<void>(QString wabaId)> syncPending;
        // Lets an open templates list read the catalogue again.
        std::function<void()> templatesChanged;

        // The ports over the application's messaging area, for `shell`.
        static Ports from(Providers& providers, QObject* shell);
    };

    PeriodicTemplateSync(Ports ports, std::unique_ptr<OneShotTimer> timer, QObject* parent = nullptr);
    ~PeriodicTemplateSync() override;

    // Starts the timer unless it runs already: the first tick comes one interval from now.
    void start();
    bool isRunning() const { return m_running; }

    // One tick's work. Every failure is logged and goes no further.
    static QCoro::Task<void> runOnce(Ports ports);

private:
    void tick();

    Ports m_ports;
    std::unique_ptr<OneShotTimer> m_timer;
    bool m_running = false;
};

} // namespace tallyra
