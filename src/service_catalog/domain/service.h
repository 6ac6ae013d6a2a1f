#pragma once

#include "service_catalog/domain/service_tipo.h"
#include "shared/domain/periodicity.h"

#include <QString>

namespace tallyra {

// One billable service of the catalogue. An immutable value.
class Service {
public:
    Service(qint64 id, QString code, QString name, Periodicity periodicity, bool active, ServiceTipo tipo,
            bool dependeDeCategoria);

    // Row id; 0 for a service not yet stored.
    qint64 id() const { return m_id; }
    // Unique short code: a-z, 0-9 and "-" only (checked by the store).
    const QString& code() const { return m_code; }
    const QString& name() const { return m_name; }
    Periodicity periodicity() const { return m_periodicity; }
    // Inactive services stay for history and are not offered for new work.
    bool active() const { return m_active; }
    ServiceTipo tipo() const { return m_tipo; }
    // true: one price history per categoría; false: one price for every client.
    bool dependeDeCategoria() const { return m_dependeDeCategoria; }

    Service withId(qint64 id) const;

    bool operator==(const Service&) const = default;

    // "Service(id=…, code=…, name=…, periodicity=…, active=…, tipo=…, dependeDeCategoria=…)"
    QString toString() const;

private:
    qint64 m_id;
    QString m_code;
    QString m_name;
    Periodicity m_periodicity;
    bool m_active;
    ServiceTipo m_tipo;
    bool m_dependeDeCategoria;
};

} // namespace tallyra
