#pragma once

#include "design_system/feedback/one_shot_timer.h"
#include "whatsapp/domain/phone_number_info.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tallyra {

class LinkedPhoneInfoService;

// The phone information the connected card shows: loading, loaded, or an error with its message.
struct PhoneInfoState {
    enum class Kind { loading, loaded, error };
    Kind kind = Kind::loading;
    std::optional<PhoneNumberExtendedInfo> info;
    QString message;
};

struct PhoneInfoDeps {
    std::shared_ptr<LinkedPhoneInfoService> service;
    // The refresh timer (default: a real one).
    std::unique_ptr<OneShotTimer> timer;
};

// Holds the linked number's quality and tier while a connected card shows them: reads them right
// after it is built, again 900 seconds after each successful read, and at each fetch(). A failed
// read waits for fetch(); nothing is raised or logged.
class WhatsAppPhoneInfoNotifier final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kRefresh{900};

    explicit WhatsAppPhoneInfoNotifier(PhoneInfoDeps deps, QObject* parent = nullptr);
    ~WhatsAppPhoneInfoNotifier() override;

    const PhoneInfoState& state() const { return m_state; }
    // Reads again; a pending refresh is dropped first.
    void fetch();

Q_SIGNALS:
    void stateChanged();

private:
    static QCoro::Task<void> run(QPointer<WhatsAppPhoneInfoNotifier> self, quint64 generation);
    void settle(quint64 generation, PhoneInfoState state);

    PhoneInfoDeps m_deps;
    PhoneInfoState m_state;
    quint64 m_generation = 0;
};

} // namespace tallyra
