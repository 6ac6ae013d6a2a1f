#pragma once

#include <QString>

class QDialog;
class QLineEdit;
class QWidget;

namespace tallyra {

class MissingMasterFeeException;
struct ExistingAccrual;

// What "Devengar" shows when no catalogue price applies to the client on the period's first day:
// the service and the period, and where to set the price.
QString missingPriceMessage(const MissingMasterFeeException& missing);

// "¿Anular este movimiento?", the plain question before a reversal that removes no imputation.
QDialog* revertConfirmDialog(QWidget* parent);
// "Motivo de la anulación": "Anular" only once a reason is typed; `field` gets the reason's field.
QDialog* revertReasonDialog(QWidget* parent, QLineEdit** field);
// "¿Revertir esta anulación?"
QDialog* unrevertConfirmDialog(QWidget* parent);
// An accrual of the same service and period already there: what it is, where to find it, and
// "Ver en Devengamientos" to go there. `service` names the service.
QDialog* existingAccrualDialog(QWidget* parent, const ExistingAccrual& existing, const QString& service);

} // namespace tallyra
