#pragma once

#include <functional>
#include <vector>

namespace tallyra {

// What has to stop before the database closes at the end of the run: the HTTP clients, so that
// no answer arrives for a store whose database is gone. Whoever builds such an object adds its
// close here; the composition root closes them all, in the order they were added, just before
// the database.
class ClosingList {
public:
    void add(std::function<void()> close);
    // Runs each close once; a failing one is logged and the rest still run.
    void closeAll();

private:
    std::vector<std::function<void()>> m_closes;
};

} // namespace tallyra
