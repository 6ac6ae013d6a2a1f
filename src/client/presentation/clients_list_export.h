#pragma once

#include "client/application/clients_list_row.h"
#include "client/domain/clients_list_filter.h"
#include "documents/domain/document_types.h"
#include "settings/domain/studio_settings.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

namespace tallyra {

class DocumentsPathResolver;

// The filter in words, its parts joined by " · " ("estados=Suspendido/Dado de baja · servicio=#7
// (activos)"); empty without a filter. Kinds and statuses are listed in their declaration order.
QString clientsListFiltersSummary(const ClientsListFilter& filter);

// The general folder's free path "listado-clientes_<yyyy-MM-dd>.<ext>" (with "_(2)", … when taken).
QCoro::Task<QString> resolveClientsListExportPath(DocumentFormat format, QDateTime date,
                                                  DocumentsPathResolver& resolver);

// The list's CSV (without a byte-order mark) or PDF, rendered and written on a pool thread so that
// thousands of rows never stall the window; gives the file's path. A failure leaves no file.
QCoro::Task<QString> exportClientsListCsv(DocumentsPathResolver& resolver, QString filtersSummary,
                                          QDateTime generatedAt, QList<ClientListRow> rows);
// The logo, when the settings name one, is read with the rest; a missing logo file fails the export.
QCoro::Task<QString> exportClientsListPdf(DocumentsPathResolver& resolver, StudioSettings settings,
                                          QString filtersSummary, QDateTime generatedAt, QList<ClientListRow> rows);

} // namespace tallyra
