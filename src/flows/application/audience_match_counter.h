#pragma once

#include "flows/domain/audience.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace tallyra {

namespace db {
class Executor;
}

class AudienceResolver;
class Clock;

// The number of clients an audience holds this month (UTC), for the editor's live count.
class AudienceMatchCounter {
public:
    AudienceMatchCounter(std::shared_ptr<AudienceResolver> resolver, std::shared_ptr<const Clock> clock);

    QCoro::Task<qint64> count(db::Executor& executor, Audience audience);

private:
    std::shared_ptr<AudienceResolver> m_resolver;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace tallyra
