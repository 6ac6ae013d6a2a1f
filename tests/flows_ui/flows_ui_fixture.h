#pragma once

#include "flows/domain/repository.h"
#include "flows/presentation/flow_screens.h"
#include "platform/clock.h"
#include "schema/tallyra_database.h"
#include "support/snack_bar_reading.h"
#include "support/temp_home.h"
#include "whatsapp/domain/message_template.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace tallyra {
class CategoriaProviders;
class ClientAudienceResolver;
class SqliteClientRepository;
class SqliteLedgerRepository;
class SqliteServiceCatalogRepository;
class FeatureSwitchNotifier;
class LedgerService;
} // namespace tallyra

namespace tallyra::test {

// Holds a stand-in run until the test opens it.
class RunGate final : public QObject {
    Q_OBJECT
public:
    void open() { Q_EMIT opened(); }
    // Waits for open().
    QCoro::Task<void> wait();

Q_SIGNALS:
    void opened();
};

// A real database file with the flow tables, clients and services; the flow screens' deps over
// it with a stand-in for the engine's run (scripted per test), a recording navigator and a
// settable test mode and template catalogue.
class FlowsUiFixture {
public:
    FlowsUiFixture();
    ~FlowsUiFixture();

    FlowScreensDeps deps();
    TallyraDatabase& database() { return *m_database; }
    ManualClock& clock() { return *m_clock; }
    FlowRepository& flows() { return *m_flows; }
    FlowRunRepository& runs() { return *m_runs; }
    std::shared_ptr<FlowRepository> flowStore() const { return m_flows; }
    std::shared_ptr<FlowRunRepository> runStore() const { return m_runs; }
    FlowScreensState& state() { return *m_state; }
    const QStringList& navigations() const { return m_navigations; }

    qint64 addClient(const QString& name, ClientStatus status = ClientStatus::active);
    qint64 addService(const QString& name);
    qint64 addAssignment(qint64 clientId, qint64 serviceId);
    qint64 addFlow(const QString& name, TriggerSchedule trigger = TriggerSchedule::monthlyOnDay(5),
                   QList<FlowAction> actions = {}, bool enabled = true);
    // A run as the engine leaves it, with its results appended.
    qint64 addRun(qint64 flowId, const QDate& scheduled, FlowRunStatus status, QList<FlowRunActionResult> results = {},
                  std::optional<QString> error = std::nullopt, bool started = true);
    void setTemplates(QList<MessageTemplate> templates);
    OutgoingMessageStore& outbox() { return *m_outbox; }
    // A message of the run to `clientId` in `state` (with `error`), as the outbox leaves it.
    qint64 addMessage(qint64 runId, qint64 clientId, OutgoingState state, std::optional<QString> error = std::nullopt,
                      qint64 actionId = 1, const QString& templateId = QStringLiteral("t-1"));

    // What runOne does for each run id it is given; by default it records the id and the run
    // succeeds without results.
    std::function<QCoro::Task<void>(qint64 runId)> runOneScript;
    QList<qint64> runOneCalls;
    // Whom each runOne was asked to send to, in call order.
    QList<RunRecipients> runRecipients;
    // What "Reenviar" does with a message; by default it records the id and marks it sent.
    std::function<QCoro::Task<void>(qint64 outgoingId)> resendScript;
    QList<qint64> resendCalls;
    // The progress the screen handed to the last runOne.
    QPointer<FlowEngineProgressNotifier> runProgress;
    // The queued messaging errors the screens drain.
    QList<GenericMetaError> metaErrors;
    std::optional<QString> wabaId;
    bool testMode = false;
    CachedFuture<int> testModeSignal{[]() -> QCoro::Task<int> { co_return 0; }};
    FeatureSwitchNotifier* clientGroupsSwitch();
    FeatureSwitchNotifier* subcategoriasSwitch();
    CategoriaProviders& categorias() { return *m_categorias; }

private:
    TempHome m_home;
    std::unique_ptr<TallyraDatabase> m_database;
    std::shared_ptr<ManualClock> m_clock;
    std::shared_ptr<FlowRepository> m_flows;
    std::shared_ptr<FlowRunRepository> m_runs;
    std::shared_ptr<OutgoingMessageStore> m_outbox;
    std::shared_ptr<SqliteClientRepository> m_clients;
    std::shared_ptr<SqliteServiceCatalogRepository> m_catalogue;
    std::shared_ptr<SqliteLedgerRepository> m_ledger;
    std::unique_ptr<CategoriaProviders> m_categorias;
    std::unique_ptr<FeatureSwitchNotifier> m_groups;
    std::unique_ptr<FeatureSwitchNotifier> m_subcategorias;
    std::unique_ptr<CachedFuture<QList<Service>>> m_services;
    std::unique_ptr<CachedFuture<QList<MessageTemplate>>> m_templates;
    QList<MessageTemplate> m_templateList;
    std::unique_ptr<FlowScreensState> m_state;
    QStringList m_navigations;
    qint64 m_categoriaId = 0;
};

MessageTemplate messageTemplate(const QString& id, const QString& name, const QString& body,
                                TemplateStatus status = TemplateStatus::approved());
FlowAction accrualAction(qint64 orden = 1);
FlowAction whatsAppAction(qint64 orden, std::optional<QString> templateId,
                          std::optional<QString> legacyPayload = std::nullopt);


} // namespace tallyra::test
