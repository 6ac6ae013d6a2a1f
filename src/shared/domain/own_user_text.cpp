/*
 * Keeps one shared list of readers behind a mutex and asks them, in the order they were added, for
 * a sentence about an error.
 */
#include "shared/domain/own_user_text.h"

#include <mutex>
#include <vector>

namespace tallyra {

namespace {

struct Readers {
    std::mutex mutex;
    std::vector<OwnUserTextReader> list;
};

Readers& readers()
{
    // Built on first use, so readers can be added during static initialisation.
    static Readers held;
    return held;
}

} // namespace

void addOwnUserTextReader(OwnUserTextReader reader)
{
    Readers& all = readers();
    const std::lock_guard lock(all.mutex);
    all.list.push_back(std::move(reader));
}

QString ownUserText(const std::exception_ptr& error)
{
    if (!error)
        return {};
    // The readers run on a copy, outside the lock, so one that calls back in here does not
    // deadlock.
    std::vector<OwnUserTextReader> list;
    {
        Readers& all = readers();
        const std::lock_guard lock(all.mutex);
        list = all.list;
    }
    for (const OwnUserTextReader& reader : list) {
        if (QString text = reader(error); !text.isEmpty())
            return text;
    }
    return {};
}

} // namespace tallyra
