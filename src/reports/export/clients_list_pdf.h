#pragma once

#include "client/application/clients_list_row.h"
#include "settings/domain/studio_settings.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

#include <optional>

namespace tallyra {

// The clients list as a PDF: the studio and its logo, "Listado de clientes", the filters, the
// count and the generation time on the first page; the running header on the later ones; "Página
// N de M" on every page; one row per client in the order given.
QByteArray renderClientsListPdf(const QString& filtersSummary, const QDateTime& generatedAt,
                                const std::optional<QByteArray>& logoBytes, const QList<ClientListRow>& rows,
                                const StudioSettings& settings);

} // namespace tallyra
