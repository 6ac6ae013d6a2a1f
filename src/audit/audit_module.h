#pragma once

#include <memory>

namespace tallyra {

namespace db {
class DatabaseConnection;
}

class AuditService;
class AuditWatchService;
class ChangeEventRepository;
class Clock;

// The audit trail's objects: the change-event store, the audit service and the screens' reads. Each is built at its
// first use and the same one handed out for the rest of the run.
class AuditModule {
public:
    struct Deps {
        db::DatabaseConnection& database;
        std::shared_ptr<const Clock> clock;
    };

    explicit AuditModule(Deps deps);
    ~AuditModule();
    AuditModule(const AuditModule&) = delete;
    AuditModule& operator=(const AuditModule&) = delete;

    std::shared_ptr<AuditService> service();
    // The live lists the audit screens show.
    std::shared_ptr<AuditWatchService> trail();

private:
    std::shared_ptr<ChangeEventRepository> changeEventRepository();

    Deps m_deps;
    std::shared_ptr<ChangeEventRepository> m_changeEventRepository;
    std::shared_ptr<AuditService> m_service;
    std::shared_ptr<AuditWatchService> m_trail;
};

} // namespace tallyra
