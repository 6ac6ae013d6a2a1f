#pragma once

#include <QList>
#include <QString>

namespace tallyra {

// An agency web service a client can delegate to the studio.
struct DelegableService {
    QString id;
    QString displayName;
    QString description;
};

// The services the studio asks its clients to delegate, in the order the instructions list them.
const QList<DelegableService>& delegableServices();

// The service's display name; an id outside the list is returned unchanged.
QString delegableServiceName(const QString& serviceId);

} // namespace tallyra
