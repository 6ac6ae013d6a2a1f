#pragma once

#include <functional>

namespace tallyra {

// Where an action tells that it is done with one member, so the progress of a run follows its
// members rather than its actions. The engine points it at the run it executes; runs never
// overlap (each holds the database), so one reporter serves every run.
class FlowMemberProgress {
public:
    using Sink = std::function<void()>;

    void setSink(Sink sink) { m_sink = std::move(sink); }
    void memberDone() const
    {
        if (m_sink)
            m_sink();
    }

private:
    Sink m_sink;
};

} // namespace tallyra
