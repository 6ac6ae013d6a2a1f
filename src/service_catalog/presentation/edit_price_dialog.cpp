/*
 * Lets the user correct the amount and start date of one fee entry. submit() checks the typed
 * amount, marks the dialog busy and hands the cents and a date-only text to save(), which runs the
 * catalogue update and accepts the dialog once it succeeds. A failed update comes back as text
 * through editPriceFailureText() into the error label, and the dialog stays open. m_saving keeps a
 * second submit() out while an update is running.
 */
#include "service_catalog/presentation/edit_price_dialog.h"

#include "design_system/components/form_dialog_parts.h"
#include "design_system/feedback/refusal_in_view.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/theme/styling.h"
#include "service_catalog/application/service_catalog_service.h"
#include "service_catalog/domain/service_catalog_exceptions.h"
#include "shared/domain/date_functions.h"
#include "shared/domain/typed_pesos.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/presentation/date_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallyra {

// The type behind an exception_ptr can only be told by rethrowing it, so `failure` must not be
// null. Whatever the named handlers don't take ends in the general text.
QString editPriceFailureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const InvalidAmountException&) {
        return QStringLiteral("El monto debe ser positivo.");
    } catch (const FeeEntryAlreadyExistsException&) {
        return QStringLiteral("Ya hay un precio cargado para esta fecha.");
    } catch (const FeeEntryNotFoundException&) {
        return QStringLiteral("Este precio ya no existe. Refrescá la lista.");
    } catch (...) {
        return QStringLiteral("No se pudo guardar el precio. Intentá de nuevo en unos segundos.");
    }
}

// m_dateValue is read from m_entry because the `entry` parameter has been moved from by then; this
// relies on m_entry being declared before m_dateValue in the class. Starting from the entry's own
// date, a save that leaves the date alone sends the same day again.
EditPriceDialog::EditPriceDialog(std::shared_ptr<ServiceCatalogService> catalogue, FeeEntry entry,
                                 const QString& categoriaName, const Clock* clock, QWidget* parent)
    : QDialog(parent), m_catalogue(std::move(catalogue)), m_entry(std::move(entry)), m_dateValue(m_entry.from())
{
    setObjectName(QStringLiteral("editPriceDialog"));
    setWindowTitle(QStringLiteral("Editar precio"));
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    auto* heading = new QLabel(QStringLiteral("Editar precio"), this);
    setTextRole(heading, TextRole::titleLarge);
    column->addWidget(heading);

    auto* categoria = new QLabel(QStringLiteral("Categoría: ") + categoriaName, this);
    categoria->setObjectName(QStringLiteral("categoriaLine"));
    categoria->setWordWrap(true);
    column->addWidget(categoria);

    auto* amountBlock = new QVBoxLayout;
    amountBlock->setSpacing(4);
    m_amount = new QLineEdit(centsToTypedPesos(m_entry.amount().cents()), this);
    m_amount->setObjectName(QStringLiteral("amountField"));
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    auto* amountCaption = new QLabel(QStringLiteral("Monto (pesos)"), this);
    setTextRole(amountCaption, TextRole::labelLarge);
    amountCaption->setBuddy(m_amount);
    amountBlock->addWidget(amountCaption);
    amountBlock->addWidget(m_amount);
    column->addLayout(amountBlock);

    m_from = new DateField(m_entry.from(), QStringLiteral("Vigente desde"), clock, this);
    m_from->setObjectName(QStringLiteral("fromField"));
    connect(m_from, &DateField::dateChanged, this, [this](const QDateTime& day) { m_dateValue = day; });
    column->addWidget(m_from);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("formError"));
    m_error->setWordWrap(true);
    setTextTone(m_error, TextTone::error);
    m_error->hide();
    column->addWidget(m_error);

    const FormDialogActions actions = addFormDialogActions(this, column);
    m_cancel = actions.cancel;
    m_save = actions.confirm;
    connect(m_save, &QPushButton::clicked, this, &EditPriceDialog::submit);
    m_amount->setFocus();
}

// isHidden() looks at the label's own hidden flag, so the text is reported even while the dialog
// itself is not on screen, when isVisible() would be false.
QString EditPriceDialog::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

void EditPriceDialog::setError(const QString& message)
{
    m_error->setText(message);
    m_error->setVisible(!message.isEmpty());
}

void EditPriceDialog::setSaving(bool saving)
{
    m_saving = saving;
    m_save->setEnabled(!saving);
    m_cancel->setEnabled(!saving);
    m_save->setText(saving ? QStringLiteral("Guardando…") : QStringLiteral("Guardar"));
}

void EditPriceDialog::submit()
{
    // The disabled button stops clicks only; submit() is public and can also be called directly.
    if (m_saving)
        return;
    // The program's one reader of typed pesos: it refuses text that is no amount and anything
    // beyond the bound, so only a real amount above zero goes on.
    const TypedPesos typed = parseTypedPesos(m_amount->text());
    // The order of the two tests matters: cents is dereferenced only once ok() holds. An amount of
    // 0 cents is refused here as well.
    if (!typed.ok() || *typed.cents <= 0) {
        setError(QStringLiteral("Monto inválido."));
        bringRefusalIntoView(m_amount, m_error);
        return;
    }
    // Busy goes on before the task is started, so no second submit() can slip in between.
    setSaving(true);
    setError(QString());
    fireAndForget(save(*typed.cents, formatDateOnly(m_dateValue)));
}

QCoro::Task<void> EditPriceDialog::save(qint64 cents, QString date)
{
    QPointer<EditPriceDialog> self(this);
    ScreenWrite write;
    write.context = QStringLiteral("EditPriceDialog.updatePriceEntry");
    write.errorTextFor = editPriceFailureText;
    write.display = WriteErrorDisplay::callback;
    write.onError = [this](const QString& text) { setError(text); };
    write.onBusy = [this](bool saving) { setSaving(saving); };
    auto update = m_catalogue->updatePriceEntry(cents, date, m_entry.id(), m_entry.serviceId());
    auto running = runScreenWrite(this, std::move(write), std::move(update));
    const bool saved = co_await std::move(running);
    // The dialog may have been destroyed during the wait, so `self` is tested before accept()
    // touches it.
    if (saved && self)
        accept();
}

} // namespace tallyra
