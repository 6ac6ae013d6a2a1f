/*
 * Wires the audit objects together on demand. Both services get the same repository, and asking
 * for either one creates it if needed.
 */
#include "audit/audit_module.h"

#include "audit/application/audit_service.h"
#include "audit/application/audit_watch_service.h"
#include "audit/infrastructure/sqlite_change_event_repository.h"
#include "db/sqlite/executor.h"

namespace tallyra {

AuditModule::AuditModule(Deps deps)
    : m_deps(std::move(deps))
{
}

AuditModule::~AuditModule() = default;

// The null check takes no lock here or in the two getters below, so calls must not overlap across
// threads.
std::shared_ptr<ChangeEventRepository> AuditModule::changeEventRepository()
{
    if (!m_changeEventRepository)
        m_changeEventRepository = std::make_shared<SqliteChangeEventRepository>();
    return m_changeEventRepository;
}

std::shared_ptr<AuditService> AuditModule::service()
{
    if (!m_service)
        m_service = std::make_shared<AuditService>(changeEventRepository(), m_deps.clock, m_deps.database);
    return m_service;
}

std::shared_ptr<AuditWatchService> AuditModule::trail()
{
    if (!m_trail)
        m_trail = std::make_shared<AuditWatchService>(changeEventRepository(), m_deps.database);
    return m_trail;
}

} // namespace tallyra
