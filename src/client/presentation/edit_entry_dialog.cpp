/*
 * Lets the user correct the description, amount and day of one ledger entry and hands the result
 * to the ledger. The constructor fills the fields from the entry; onSave() checks description,
 * date and amount in that order, stops at the first refusal, and otherwise starts save() without
 * waiting for it. save() runs the ledger update through runScreenWrite, which reports back through
 * setSaving() for the busy state and showError() for the text. The dialog is accepted only when
 * that run yields true, so a refused change leaves the typed values in place.
 */
#include "client/presentation/edit_entry_dialog.h"

#include "design_system/feedback/user_error_text.h"
#include "client/presentation/dialog_parts.h"
#include "client/presentation/ledger_entry_text.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/components/field_length.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/text_theme.h"
#include "ledger/application/ledger_service.h"
#include "ledger/domain/ledger_errors.h"
#include "core/error.h"
#include "shared/domain/typed_pesos.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/presentation/date_field.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallyra {

EditEntryDialog::EditEntryDialog(const LedgerEntry& entry, std::shared_ptr<LedgerService> ledger,
                                 std::shared_ptr<const Clock> clock, QWidget* parent)
    : QDialog(parent), m_entry(entry), m_ledger(std::move(ledger)), m_occurredAt(entry.occurredAt)
{
    setObjectName(QStringLiteral("editEntryDialog"));
    const QString heading = entry.type == EntryType::payment ? QStringLiteral("Editar pago")
                                                             : QStringLiteral("Editar devengamiento");
    setWindowTitle(heading);
    auto* column = new QVBoxLayout(this);
    auto* titleLabel = new QLabel(heading, this);
    setTextRole(titleLabel, TextRole::titleLarge);
    column->addWidget(titleLabel);

    column->addWidget(new QLabel(QStringLiteral("Descripcion"), this));
    m_description = new QLineEdit(entry.description, this);
    m_description->setObjectName(QStringLiteral("editDescription"));
    limitFieldLength(m_description, kLineTextMaxLength);
    column->addWidget(m_description);

    auto* row = new QHBoxLayout();
    auto* amountColumn = new QVBoxLayout();
    amountColumn->addWidget(new QLabel(QStringLiteral("Monto"), this));
    auto* amountRow = new QHBoxLayout();
    amountRow->addWidget(new QLabel(QStringLiteral("$ "), this));
    // The field shows the amount without its sign: a payment of -150000 cents opens with the same
    // text as a charge of 150000. onSave() puts the sign back from the entry type.
    const qint64 cents = entry.amount.cents();
    m_amount = new QLineEdit(centsToTypedPesos(cents < 0 ? -cents : cents), this);
    m_amount->setObjectName(QStringLiteral("editAmount"));
    amountRow->addWidget(m_amount);
    amountColumn->addLayout(amountRow);
    row->addLayout(amountColumn, 1);
    m_date = new DateField(entry.occurredAt, QStringLiteral("Fecha"), clock.get(), this);
    m_date->setObjectName(QStringLiteral("editDate"));
    row->addWidget(m_date, 1);
    column->addLayout(row);
    // A day that is not changed keeps the exact stored instant.
    connect(m_date, &DateField::dateChanged, this, [this](const QDateTime& day) {
        // Both sides are read as UTC days, so two instants of one UTC day, such as 03:00 and
        // 20:00, count as unchanged and the time of day survives.
        if (day.toUTC().date() != m_occurredAt.toUTC().date())
            m_occurredAt = day;
    });

    m_error = addDialogError(this, column, QStringLiteral("editError"));
    const DialogButtons buttons =
        addDialogButtons(this, column, QStringLiteral("Guardar"), QStringLiteral("editSave"));
    m_cancel = buttons.cancel;
    m_save = buttons.confirm;
    connect(m_save, &QPushButton::clicked, this, &EditEntryDialog::onSave);
    m_description->setFocus();
}

QString EditEntryDialog::errorText() const
{
    // isHidden() tells whether the label itself was hidden, so an error is reported even while the
    // dialog is not on screen.
    return m_error->isHidden() ? QString() : m_error->text();
}

void EditEntryDialog::showError(const QString& text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
    // A window does not grow by itself: the refusal's lines would be squeezed over the fields.
    QLayout* column = layout();
    // The layout must take in the new text and visibility first, or the heights below would be
    // those of the previous message.
    column->activate();
    // Wrapped text gets taller as the window gets narrower, so the height is asked for the current
    // width when the layout depends on it. The dialog only grows here; clearing the message does
    // not shrink it.
    const int needed = column->hasHeightForWidth() ? column->totalHeightForWidth(width())
                                                   : column->totalSizeHint().height();
    if (height() < needed)
        resize(width(), needed);
}

void EditEntryDialog::setSaving(bool saving)
{
    m_saving = saving;
    setDialogButtonsBusy({m_cancel, m_save}, saving, QStringLiteral("Guardar"));
}

void EditEntryDialog::onSave()
{
    // A second trigger during a running save would start another update of the same entry.
    if (m_saving)
        return;
    // Outer spaces are dropped before the check, so a description of spaces alone is refused as
    // empty.
    const QString description = m_description->text().trimmed();
    if (description.isEmpty()) {
        showError(QStringLiteral("La descripcion no puede estar vacia."));
        return;
    }
    // A day typed that does not read as one is refused, not replaced by the stored one.
    if (!m_date->hasValidText()) {
        showError(DateField::invalidDateMessage());
        return;
    }
    QString amountError;
    const std::optional<qint64> typed =
        positiveTypedAmount(m_amount, QStringLiteral("Ingresa un monto positivo valido."), &amountError);
    if (!typed) {
        showError(amountError);
        return;
    }
    // The old mark and message go before the new attempt, so a refusal seen afterwards belongs to
    // this attempt.
    setFieldError(m_amount, false);
    showError(QString());
    // The ledger keeps payments negative: 150000 typed cents go out as -150000.
    const qint64 cents = m_entry.type == EntryType::payment ? -*typed : *typed;
    fireAndForget(save(Money(cents), description));
}

// Taken by value so the coroutine owns both: onSave() returns while the save is still waiting, and
// its locals are gone by then.
QCoro::Task<void> EditEntryDialog::save(Money amount, QString description)
{
    ScreenWrite write;
    write.context = QStringLiteral("EditEntryDialog.save");
    write.errorText = QStringLiteral("No se pudo guardar el cambio.");
    // Rethrowing gives back the concrete exception type, so the two refusals that carry an applied
    // amount get a sentence with that amount and the rest fall to the general text.
    write.errorTextFor = [](const std::exception_ptr& failure) -> QString {
        try {
            std::rethrow_exception(failure);
        } catch (const FeeAmountBelowAppliedException& error) {
            return QStringLiteral("No se puede bajar el monto a menos de $") + centsToTypedPesos(error.appliedCents())
                + QStringLiteral(" porque ya hay imputaciones aplicadas a este devengamiento. Quita primero las "
                                 "imputaciones desde los pagos.");
        } catch (const PaymentAmountEditBlockedException& error) {
            return QStringLiteral("Este pago tiene imputaciones por $") + centsToTypedPesos(error.appliedCents())
                + QStringLiteral(". Para corregir el monto, anulalo (se van a quitar las imputaciones) y volvé a "
                                 "cargarlo con el nuevo monto.");
        } catch (...) {
            return QStringLiteral("No se pudo guardar el cambio: ") + userErrorText(failure);
        }
    };
    write.display = WriteErrorDisplay::callback;
    write.onError = [this](const QString& text) { showError(text); };
    write.onBusy = [this](bool saving) { setSaving(saving); };
    auto task = m_ledger->updateEntry(m_entry.id, amount, description, m_occurredAt);
    auto run = runScreenWrite(this, std::move(write), std::move(task));
    if (co_await std::move(run))
        accept();
}

} // namespace tallyra
