/*
 * Builds the question and notice dialogs of a client's current account, plus the message for an
 * accrual without a price. Each dialog function returns a dialog that has not been opened yet, a
 * child of `parent`; the tab opens it, waits for its result and schedules its deletion. The plain
 * questions go through one shared confirm dialog, while the reason for a reversal needs a text
 * field and so has its own layout. Nothing here writes to the ledger: accepting a dialog just
 * tells the caller to go on.
 */
#include "client/presentation/current_account_dialogs.h"

#include "design_system/components/form_dialog_parts.h"
#include "design_system/feedback/confirm_dialog.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/text_theme.h"
#include "ledger/application/current_account_service.h"
#include "ledger/domain/ledger_errors.h"
#include "shared/domain/date_functions.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// A question with "Cancelar" and a filled confirm button.
QDialog* confirmDialog(QWidget* parent, const QString& name, const QString& question, const QString& detail,
                       const QString& confirmLabel)
{
    return makeConfirmDialog(parent, Confirmation{name, question, detail, confirmLabel});
}

// For example, 2024-03-01 00:00 UTC gives "01/03/2024"; read in a local time three hours behind
// UTC it would give "29/02/2024".
QString formatDateAr(const QDateTime& instant)
{
    // A date-only value at 00:00 UTC: its UTC day is the day meant.
    return instant.toUTC().date().toString(QStringLiteral("dd/MM/yyyy"));
}

} // namespace

QString missingPriceMessage(const MissingMasterFeeException& missing)
{
    // Both values go into a single arg() call, which fills the places in one pass, so a service
    // name that itself contains "%2" is shown as it is and not replaced by the period.
    return QStringLiteral("No se pudo devengar el honorario: \"%1\" no tiene un precio vigente para la categoría "
                          "del cliente en %2. Cargalo en Servicios.")
        .arg(missing.serviceName(), formatPeriodLabel(missing.period()));
}

// Accepting this does not reverse anything yet: askRevertReason follows it with
// revertReasonDialog, and a cancel in either one stops the reversal.
QDialog* revertConfirmDialog(QWidget* parent)
{
    return confirmDialog(
        parent, QStringLiteral("revertConfirmDialog"), QStringLiteral("¿Anular este movimiento?"),
        QStringLiteral("Al anular, queda registrado en la cuenta corriente como contra-asiento. Vas a poder "
                       "verlo si activás el toggle \"Mostrar revertidos\"."),
        QStringLiteral("Anular"));
}

// Writes the line edit to `*field` before returning, so `field` must not be null. The edit belongs
// to the dialog: the caller may read the reason after the dialog closes, but not once the dialog
// is deleted.
QDialog* revertReasonDialog(QWidget* parent, QLineEdit** field)
{
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("revertReasonDialog"));
    dialog->setWindowTitle(QStringLiteral("Motivo de la anulación"));
    dialog->setMaximumWidth(420);
    auto* column = new QVBoxLayout(dialog);
    auto* heading = new QLabel(QStringLiteral("Motivo de la anulación"), dialog);
    setTextRole(heading, TextRole::titleMedium);
    column->addWidget(heading);
    column->addWidget(new QLabel(QStringLiteral("Motivo"), dialog));
    auto* edit = new QLineEdit(dialog);
    edit->setObjectName(QStringLiteral("revertReason"));
    column->addWidget(edit);
    auto* hint = new QLabel(QStringLiteral("Requerido — queda registrado con la anulación."), dialog);
    hint->setWordWrap(true);
    setTextTone(hint, TextTone::muted);
    column->addWidget(hint);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), dialog);
    cancel->setObjectName(QStringLiteral("confirmCancel"));
    setButtonVariant(cancel, ButtonVariant::text);
    auto* confirm = new QPushButton(QStringLiteral("Anular"), dialog);
    confirm->setObjectName(QStringLiteral("confirmAccept"));
    setButtonVariant(confirm, ButtonVariant::filled);
    // The field starts empty and textChanged has not fired yet, so the button has to begin
    // disabled by hand.
    confirm->setEnabled(false);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    // Spaces alone do not count as a reason: "  " keeps the button disabled and " error " enables
    // it. The caller trims the text in the same way before it uses it.
    QObject::connect(edit, &QLineEdit::textChanged, confirm,
                     [confirm](const QString& text) { confirm->setEnabled(!text.trimmed().isEmpty()); });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    // Enter gives "Anular" once there is a reason, never "Cancelar".
    confirm->setDefault(true);
    keepEnterForDefaultButton(dialog);
    edit->setFocus();
    *field = edit;
    return dialog;
}

QDialog* unrevertConfirmDialog(QWidget* parent)
{
    return confirmDialog(parent, QStringLiteral("unrevertConfirmDialog"), QStringLiteral("¿Revertir esta anulación?"),
                         QStringLiteral("El movimiento original vuelve a quedar activo en la cuenta "
                                        "corriente. La línea de anulación desaparece del extracto."),
                         QStringLiteral("Revertir anulación"));
}

// Chooses the text by the state of the accrual in the way: reverted, deleted, or any other state,
// which is treated as a live accrual. Accepting means "Ver en Devengamientos"; the caller then
// does the move to that list.
QDialog* existingAccrualDialog(QWidget* parent, const ExistingAccrual& existing, const QString& service)
{
    const QString label = formatPeriodLabel(existing.period);
    const QString day = formatDateAr(existing.occurredAt);
    // Added to the reverted and deleted cases, whose rows are listed while the history switch is
    // on. A live accrual needs no such help and gets no hint.
    const QString hint = QStringLiteral("\n\nSi no lo ves en la lista de Devengamientos, activá el switch "
                                        "\"Mostrar anulados/eliminados\" arriba del Extracto.");
    QString heading;
    QString body;
    if (existing.state == LedgerEntryState::reverted) {
        heading = QStringLiteral("Hay un devengamiento anulado");
        body = QStringLiteral("Existe un devengamiento de %1 para %2 que fue anulado (creado el %3). Para cargar "
                              "uno nuevo del mismo servicio y período, primero revertí la anulación del existente "
                              "desde la fila tachada en Devengamientos (menú \"Revertir anulación\").")
                   .arg(service, label, day) +
               hint;
    } else if (existing.state == LedgerEntryState::deletedHistorical) {
        heading = QStringLiteral("Hay un devengamiento eliminado");
        body = QStringLiteral("Hay un devengamiento de %1 para %2 marcado como eliminado (creado el %3). Es un "
                              "registro legacy que está bloqueando la creación de uno nuevo. Contactá al "
                              "desarrollador para resolverlo.")
                   .arg(service, label, day) +
               hint;
    } else {
        heading = QStringLiteral("Ya existe un devengamiento");
        body = QStringLiteral("Ya cargaste un devengamiento de %1 para %2 (creado el %3). No se puede crear otro "
                              "para el mismo cliente, servicio y período. Buscalo en la lista de Devengamientos "
                              "para verlo o editarlo.")
                   .arg(service, label, day);
    }
    QDialog* dialog = confirmDialog(parent, QStringLiteral("duplicateFeeDialog"), heading, body,
                                    QStringLiteral("Ver en Devengamientos"));
    // The second button just closes the notice, so it reads "Entendido". It is found by object
    // name, so the shared confirm dialog has to keep calling its cancel button "confirmCancel".
    dialog->findChild<QPushButton*>(QStringLiteral("confirmCancel"))->setText(QStringLiteral("Entendido"));
    return dialog;
}

} // namespace tallyra
