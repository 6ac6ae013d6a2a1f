#pragma once

#include "flows/domain/entity_scope.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>

namespace tallyra {

class Client;
class Service;
class ServiceAssignment;

// The label of a result: the client's business name (with " · " and the service's name for an
// assignment whose service is known), "client:<id>" for a client that did not load, "global", or
// the unknown text as stored.
QString formatEntityScope(const EntityScope& scope, const QHash<qint64, ServiceAssignment>& assignments,
                          const QHash<qint64, Client>& clients, const QHash<qint64, Service>& services);

// A stored failure text as the run's detail shows it: without the first technical prefix it starts
// with ("Bad state: ", …), and a technical failure (no credentials, network, database) as the
// Spanish sentence of what to do.
QString humaniseError(const QString& text);

// The Spanish label of a skip reason code; an unknown code as it is.
QString skipReasonLabel(const QString& code);

// dd/MM/yyyy of the UTC date.
QString formatRunDate(const QDateTime& instant);
// dd/MM/yyyy HH:mm in the machine's local time (the studio's clock: a start and an end read the
// way the history lists them).
QString formatRunDateTimeLocal(const QDateTime& instant);

// "Sin resultados" for no result, else "<ok> OK / <failed> con error" (skips are not counted), the
// counts with thousands dots.
QString runSummaryLine(qint64 succeeded, qint64 failed, qint64 skipped);

} // namespace tallyra
