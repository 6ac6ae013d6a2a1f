/*
 * Holds the current location with its match and extra data. All three are replaced before
 * locationChanged goes out, so listeners read consistent values; going back navigates to the
 * parent's path, with no history kept.
 */
#include "app/router/router.h"

namespace tallyra {

Router::Router(QObject* parent)
    : QObject(parent)
    , m_location(startLocation)
    , m_match(matchRoute(startLocation))
{
}

void Router::go(const QString& location, const QVariant& extra)
{
    m_location = location;
    m_match = matchRoute(location);
    m_extra = extra;
    Q_EMIT locationChanged();
}

bool Router::canPop() const
{
    return m_match && m_match->stack().size() > 1;
}

void Router::pop()
{
    if (!canPop())
        return;
    if (std::optional<QString> parent = m_match->parentLocation())
        go(*parent);
}

} // namespace tallyra
