#pragma once

#include "settings/domain/studio_settings.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace tallyra {

template <typename T>
class CachedFuture;
class AgingReportService;
class AuditServicePort;
class BalancesReportService;
class BaseTemplateRegistration;
class Categoria;
class Client;
class ClientGroupService;
class ClientService;
class ClientStatementService;
class Clock;
class DocumentsPathResolver;
class FeatureSwitchNotifier;
class GroupReportService;
class MonthlyReportService;
class MonthlySummaryService;
class ProjectionReports;
class Service;
class WhatsAppSendAction;
class WhatsAppTemplateGate;

// What the report screens read, each at the moment of use.
struct ReportScreensDeps {
    std::shared_ptr<ClientService> clients;
    std::shared_ptr<ClientGroupService> groups;
    // The account-groups switch; loading and failure count as off.
    FeatureSwitchNotifier* groupsSwitch = nullptr;
    std::shared_ptr<BalancesReportService> balances;
    std::shared_ptr<MonthlyReportService> monthly;
    std::shared_ptr<MonthlySummaryService> monthlySummary;
    std::shared_ptr<AgingReportService> aging;
    std::shared_ptr<ClientStatementService> statements;
    std::shared_ptr<GroupReportService> groupReport;
    // Each horizon's fee projection, kept while its data stays as it was.
    std::shared_ptr<ProjectionReports> projections;
    std::shared_ptr<DocumentsPathResolver> paths;
    std::shared_ptr<AuditServicePort> audit;
    std::function<QCoro::Task<StudioSettings>()> studioSettings;
    // The statement template's status; without it and the sends no statement is sent (the send
    // says so).
    std::shared_ptr<WhatsAppTemplateGate> templateGate;
    std::shared_ptr<WhatsAppSendAction> sends;
    // Offers the base templates to the gate at most once per run.
    std::shared_ptr<BaseTemplateRegistration> templateRegistration;
    std::shared_ptr<const Clock> clock;
    // The filter bar's lists.
    CachedFuture<QList<Categoria>>* categorias = nullptr;
    CachedFuture<QList<Service>>* services = nullptr;
    // Every client, read again after the clients change.
    CachedFuture<QList<Client>>* allClients = nullptr;
    // Replaces the current location.
    std::function<void(const QString&)> navigate;
    // Goes back when there is somewhere to go back to; false otherwise.
    std::function<bool()> goBack;
};

} // namespace tallyra
