/*
 * Construction, copying and log text of a catalogue service; the constructor stores what it gets,
 * and checking name and code is left to the store.
 */
#include "service_catalog/domain/service.h"

namespace tallyra {

namespace {
QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

Service::Service(qint64 id, QString code, QString name, Periodicity periodicity, bool active, ServiceTipo tipo,
                 bool dependeDeCategoria)
    : m_id(id)
    , m_code(std::move(code))
    , m_name(std::move(name))
    , m_periodicity(periodicity)
    , m_active(active)
    , m_tipo(tipo)
    , m_dependeDeCategoria(dependeDeCategoria)
{
}

Service Service::withId(qint64 id) const
{
    // Changing the copy's private field leaves the original untouched.
    Service copy = *this;
    copy.m_id = id;
    return copy;
}

QString Service::toString() const
{
    // One arg() call fills in all the texts in a single pass, so a name containing "%1" stays as
    // typed; chained calls would replace it.
    return QStringLiteral("Service(id=%1, code=%2, name=%3, periodicity=%4, active=%5, tipo=%6, dependeDeCategoria=%7)")
        .arg(QString::number(m_id), m_code, m_name, codeOf(m_periodicity), boolText(m_active), codeOf(m_tipo),
             boolText(m_dependeDeCategoria));
}

} // namespace tallyra
