#pragma once

#include <QCoro/QCoroTask>
#include <QList>

#include <functional>
#include <memory>

namespace tallyra {

namespace db {
class DatabaseConnection;
}

template <typename T>
class CachedFuture;

class AudienceMatchCounter;
class AudienceResolver;
class AuditServicePort;
class ClientModule;
class Clock;
class FlowActionDispatcher;
class FlowEngine;
class FlowMemberProgress;
class FlowRepository;
class FlowRunRepository;
class FlowService;
class LedgerModule;
class MetaErrorQueue;
class OutgoingMessageSender;
class Waiter;
class OutgoingMessageStore;
class ServiceCatalogModule;
struct PendingFlowRun;
struct SubcategoriaDependentFlow;
class TemplateMessageSender;
class WhatsAppModule;

// Automation flows: their stores, the audience resolver, the two actions behind the dispatcher,
// the engine, the queue of provider errors and the start-up's pending runs. Each object is built
// at its first use and the same one handed out for the rest of the run.
class FlowsModule {
public:
    struct Deps {
        db::DatabaseConnection& database;
        std::shared_ptr<const Clock> clock;
        ClientModule& clients;
        // The services a run's detail names.
        ServiceCatalogModule& catalogue;
        LedgerModule& ledger;
        WhatsAppModule& whatsApp;
        // The audit trail the WhatsApp action records its events in (built at its first use).
        std::function<std::shared_ptr<AuditServicePort>()> audit;
        // What pauses while a send's outcome waits out a busy database (default: a timer).
        std::shared_ptr<Waiter> waiter = {};
    };

    explicit FlowsModule(Deps deps);
    ~FlowsModule();
    FlowsModule(const FlowsModule&) = delete;
    FlowsModule& operator=(const FlowsModule&) = delete;

    std::shared_ptr<AudienceMatchCounter> audienceMatchCounter();
    // The provider errors flow sends met; the flow screens empty it around manual runs.
    std::shared_ptr<MetaErrorQueue> metaErrors();
    std::shared_ptr<OutgoingMessageSender> outbox();
    // The sender when something has used it; none otherwise (nothing was sent this session).
    std::shared_ptr<OutgoingMessageSender> outboxIfUsed() const { return m_outbox; }
    std::shared_ptr<FlowEngine> engine();
    // What the flow screens read and write, over the stores and this session's held-back sends.
    std::shared_ptr<FlowService> service();
    // The engine's catch-up, run at its first read and kept for the whole run; the sends an earlier
    // session left half-way are settled first.
    CachedFuture<QList<PendingFlowRun>>& pendingCatchups();
    // Every stored flow with the subcategorías its audience filter names (ascending), for the
    // check before subcategorías are turned off.
    QCoro::Task<QList<SubcategoriaDependentFlow>> subcategoriaDependents();

private:
    friend class FlowsModuleInternals;
    // What only the wiring reaches, through FlowsModuleInternals.
    std::shared_ptr<FlowRepository> repository();
    std::shared_ptr<FlowRunRepository> runRepository();
    std::shared_ptr<AudienceResolver> audienceResolver();
    // The cloud API with the stored link, or the test mode's logging port while the studio is in it.
    std::shared_ptr<TemplateMessageSender> templateSender();
    // The runs' messages to send, and what sends them after each run commits.
    std::shared_ptr<OutgoingMessageStore> outgoingMessages();
    std::shared_ptr<FlowActionDispatcher> dispatcher();
    // Shared by the engine and the actions: each member an action is done with moves the run's
    // progress.
    std::shared_ptr<FlowMemberProgress> memberProgress();

    Deps m_deps;
    std::shared_ptr<FlowRepository> m_repository;
    std::shared_ptr<FlowRunRepository> m_runRepository;
    std::shared_ptr<AudienceResolver> m_audienceResolver;
    std::shared_ptr<AudienceMatchCounter> m_audienceMatchCounter;
    std::shared_ptr<MetaErrorQueue> m_metaErrors;
    std::shared_ptr<TemplateMessageSender> m_templateSender;
    std::shared_ptr<OutgoingMessageStore> m_outgoingMessages;
    std::shared_ptr<OutgoingMessageSender> m_outbox;
    std::shared_ptr<FlowActionDispatcher> m_dispatcher;
    std::shared_ptr<FlowEngine> m_engine;
    std::shared_ptr<FlowMemberProgress> m_memberProgress;
    std::shared_ptr<FlowService> m_service;
    std::unique_ptr<CachedFuture<QList<PendingFlowRun>>> m_pendingCatchups;
};

} // namespace tallyra
