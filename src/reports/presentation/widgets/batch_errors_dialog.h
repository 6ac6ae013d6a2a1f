#pragma once

#include <QList>
#include <QString>

#include <utility>

class QDialog;
class QWidget;

namespace tallyra {

// "Errores en la exportación": the clients whose statement a batch could not write, grouped under
// each cause said once (a full disk is usually behind all of them). `failures` pairs each client's
// name with its cause ("" when nothing more is known). Deleted when closed; not yet shown.
QDialog* batchErrorsDialog(QWidget* parent, const QList<std::pair<QString, QString>>& failures);

} // namespace tallyra
