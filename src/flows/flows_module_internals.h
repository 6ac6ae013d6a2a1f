#pragma once

#include "flows/flows_module.h"

#include <memory>

namespace tallyra {

class AudienceResolver;
class FlowActionDispatcher;
class FlowMemberProgress;
class FlowRepository;
class FlowRunRepository;
class OutgoingMessageStore;
class TemplateMessageSender;

// What the composition root wires with beyond the module's services: the stores, the dispatcher and
// its actions' parts. Only src/app and the other modules' wiring include this header (the include
// check refuses it elsewhere), so no screen can reach them.
class FlowsModuleInternals {
public:
    explicit FlowsModuleInternals(FlowsModule& module)
        : m_module(&module)
    {
    }

    std::shared_ptr<FlowRepository> repository() { return m_module->repository(); }
    std::shared_ptr<FlowRunRepository> runRepository() { return m_module->runRepository(); }
    std::shared_ptr<AudienceResolver> audienceResolver() { return m_module->audienceResolver(); }
    // The cloud API with the stored link, or the test mode's logging port while the studio is in it.
    std::shared_ptr<TemplateMessageSender> templateSender() { return m_module->templateSender(); }
    // The runs' messages to send.
    std::shared_ptr<OutgoingMessageStore> outgoingMessages() { return m_module->outgoingMessages(); }
    std::shared_ptr<FlowActionDispatcher> dispatcher() { return m_module->dispatcher(); }
    // Shared by the engine and the actions.
    std::shared_ptr<FlowMemberProgress> memberProgress() { return m_module->memberProgress(); }

private:
    FlowsModule* m_module;
};

inline FlowsModuleInternals internals(FlowsModule& module)
{
    return FlowsModuleInternals(module);
}

} // namespace tallyra
