#pragma once

#include "flows/domain/audience.h"
#include "flows/application/flow_engine.h"
#include "flows/domain/flow.h"
#include "flows/domain/outgoing_message.h"
#include "flows/presentation/meta_error_drain.h"
#include "shared/application/cached_future.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <utility>

namespace tallyra {

class Categoria;
class Client;
class Clock;
class FeatureSwitchNotifier;
class FlowService;
class MessageTemplate;
class Service;
class Subcategoria;
class VariableResolver;

// What the flow screens keep for the whole run of the application: the flows list (read once,
// read again when a flow is switched, saved or written anywhere) and the count of each audience
// the editor has shown. Counts are dropped whenever an editor opens, so a count is never older
// than the editor that shows it.
class FlowScreensState final : public QObject {
    Q_OBJECT
public:
    using FlowsLoader = std::function<QCoro::Task<QList<Flow>>()>;
    using AudienceCounter = std::function<QCoro::Task<qint64>(Audience)>;

    FlowScreensState(FlowsLoader flows, AudienceCounter counter, QObject* parent = nullptr);

    CachedFuture<QList<Flow>>& flowsList() { return *m_flowsList; }
    // The count of `audience`, computed at its first read and kept until dropCounts().
    CachedFuture<qint64>& countFor(const Audience& audience);
    void dropCounts();
    qsizetype heldCounts() const { return m_counts.size(); }

private:
    CachedFuture<QList<Flow>>* m_flowsList;
    AudienceCounter m_counter;
    QList<std::pair<Audience, CachedFuture<qint64>*>> m_counts;
};

// The lists and switches the audience panel shows. Not owned; none reads as empty (or off).
struct AudiencePanelSources {
    CachedFuture<QList<Categoria>>* categorias = nullptr;
    CachedFuture<QList<Subcategoria>>* subcategorias = nullptr;
    CachedFuture<QList<Service>>* services = nullptr;
    // On while loading or failed.
    FeatureSwitchNotifier* subcategoriasSwitch = nullptr;
    // Off while loading or failed.
    FeatureSwitchNotifier* clientGroupsSwitch = nullptr;
};

// Everything the flow screens read, write and start.
struct FlowScreensDeps {
    // The flows, their runs and messages (and what changes them).
    std::shared_ptr<FlowService> service;
    // Executes one stored run to its end (a failure inside the run is stored on the run), telling
    // `progress` how many of its members are done; its messages go to `recipients`.
    std::function<QCoro::Task<void>(qint64 runId, QPointer<FlowEngineProgressNotifier> progress,
                                    RunRecipients recipients)>
        runOne;
    MetaErrorQueueAccess metaErrors;
    std::shared_ptr<const Clock> clock;
    FlowScreensState* state = nullptr;
    std::function<void(const QString& location)> navigate;
    // Whether WhatsApp sends go to the test mode now; asked again whenever `testModeChanged` says so.
    std::function<bool()> isTestMode;
    CachedFutureBase* testModeChanged = nullptr;

    // The "Reenviar" of a message that failed, whose outcome is unknown, or that never went out.
    std::function<QCoro::Task<void>(qint64 outgoingId)> resend;

    // The editor.
    AudiencePanelSources audience;
    CachedFuture<QList<MessageTemplate>>* templates = nullptr;
    std::function<QCoro::Task<QList<Client>>()> listClients;
    std::shared_ptr<VariableResolver> variableResolver;
};

} // namespace tallyra
