/*
 * Builds the form for a hand-typed fee and sends it to the ledger service. onSubmit checks the
 * fields, stops at the first problem and otherwise starts submit, which runs the service call as a
 * screen write. The write reports back through callbacks: setBusy blocks a second submit and
 * showError puts a failure's text in the dialog. Only a recorded value closes the dialog as
 * accepted.
 */
#include "client/presentation/manual_fee_dialog.h"

#include "design_system/feedback/user_error_text.h"
#include "client/presentation/dialog_parts.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/components/field_length.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/text_theme.h"
#include "ledger/application/ledger_service.h"
#include "ledger/domain/ledger_errors.h"
#include "platform/clock.h"
#include "platform/studio_day.h"
#include "shared/domain/date_functions.h"
#include "core/error.h"
#include "shared/domain/typed_pesos.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/presentation/date_field.h"
#include "shared/presentation/month_year_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

namespace tallyra {

ManualFeeDialog::ManualFeeDialog(qint64 clientId, std::shared_ptr<LedgerService> ledger,
                                 std::shared_ptr<const Clock> clock, QWidget* parent)
    : QDialog(parent), m_clientId(clientId), m_ledger(std::move(ledger))
{
    setObjectName(QStringLiteral("manualFeeDialog"));
    setWindowTitle(QStringLiteral("Cargar honorario manual"));
    // The day field and the period picker both start from this one instant, so they cannot
    // disagree when the form opens around midnight. A null clock falls back to the system time.
    const QDateTime now = clock ? clock->nowUtc() : QDateTime::currentDateTimeUtc();
    const QDate localDay = studioDayOf(now);
    // Untouched, the fee carries the day the field shows, stored like any picked day; the moment
    // itself is the row's created_at.
    m_occurredAt = studioDayValueOf(now);

    auto* column = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Cargar honorario manual"), this);
    setTextRole(heading, TextRole::titleLarge);
    column->addWidget(heading);
    column->addWidget(new QLabel(QStringLiteral("Descripción"), this));
    m_description = new QLineEdit(this);
    m_description->setObjectName(QStringLiteral("manualDescription"));
    limitFieldLength(m_description, kLineTextMaxLength);
    column->addWidget(m_description);
    column->addWidget(new QLabel(QStringLiteral("Monto (pesos)"), this));
    m_amount = new QLineEdit(this);
    m_amount->setObjectName(QStringLiteral("manualAmount"));
    column->addWidget(m_amount);
    m_date = new DateField(m_occurredAt, QStringLiteral("Fecha"),
                           clock.get(), this);
    m_date->setObjectName(QStringLiteral("manualDate"));
    column->addWidget(m_date);
    // submit sends m_occurredAt and never reads the field, so each picked day has to be copied
    // here.
    connect(m_date, &DateField::dateChanged, this, [this](const QDateTime& day) { m_occurredAt = day; });
    m_period = new MonthYearPicker(localDay.year(), localDay.month(), QStringLiteral("Mes del período"),
                                   QStringLiteral("Año del período"), clock.get(), this);
    m_period->setObjectName(QStringLiteral("manualPeriod"));
    column->addWidget(m_period);

    m_error = addDialogError(this, column, QStringLiteral("manualError"));
    const DialogButtons buttons =
        addDialogButtons(this, column, QStringLiteral("Cargar"), QStringLiteral("manualSubmit"));
    m_cancel = buttons.cancel;
    m_submit = buttons.confirm;
    connect(m_submit, &QPushButton::clicked, this, &ManualFeeDialog::onSubmit);
    m_description->setFocus();
}

QString ManualFeeDialog::errorText() const
{
    // isHidden looks at the label's own state, so the text is reported even while the dialog
    // itself is not on screen, when isVisible would be false.
    return m_error->isHidden() ? QString() : m_error->text();
}

void ManualFeeDialog::showError(const QString& text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

void ManualFeeDialog::setBusy(bool busy)
{
    // onSubmit tests this flag, so a second submit is stopped however it was triggered.
    m_busy = busy;
    setDialogButtonsBusy({m_cancel, m_submit}, busy, QStringLiteral("Cargar"));
}

void ManualFeeDialog::onSubmit()
{
    if (m_busy)
        return;
    // Marks left by the previous attempt are cleared first, so that what shows afterwards belongs
    // to this one.
    showError(QString());
    setFieldError(m_amount, false);
    // Text made only of spaces counts as empty, and the trimmed form is what gets stored.
    const QString description = m_description->text().trimmed();
    if (description.isEmpty()) {
        showError(QStringLiteral("La descripción no puede estar vacía."));
        return;
    }
    QString amountError;
    const std::optional<qint64> cents = positiveTypedAmount(m_amount, QStringLiteral("El monto debe ser un número positivo."), &amountError);
    if (!cents) {
        showError(amountError);
        return;
    }
    // The period comes from its own picker and does not follow the date: a fee dated 3 May can
    // carry April's period.
    const QString period = periodToString(m_period->shownYear(), m_period->shownMonth());
    fireAndForget(submit(*cents, description, period));
}

// The texts are taken by value because the coroutine can go on after onSubmit has returned, when
// references to its locals would dangle.
QCoro::Task<void> ManualFeeDialog::submit(qint64 cents, QString description, QString period)
{
    ScreenWrite write;
    write.context = QStringLiteral("ManualFeeDialog.submit");
    write.errorText = QStringLiteral("No se pudo cargar el honorario.");
    write.errorTextFor = [](const std::exception_ptr& failure) -> QString {
        try {
            // Rethrowing is how the type inside an exception_ptr is found. The three refusals
            // named below get their own wording; anything else goes to userErrorText.
            std::rethrow_exception(failure);
        } catch (const EmptyDescriptionException&) {
            return QStringLiteral("La descripción no puede estar vacía.");
        } catch (const InvalidLedgerAmountException&) {
            return QStringLiteral("El monto debe ser positivo.");
        } catch (const InvalidPeriodException&) {
            return QStringLiteral("Período inválido.");
        } catch (...) {
            return userErrorText(failure);
        }
    };
    write.display = WriteErrorDisplay::callback;
    write.onError = [this](const QString& text) { showError(text); };
    write.onBusy = [this](bool busy) { setBusy(busy); };
    auto task = m_ledger->accrueManualFee(Money(cents), m_clientId, description, m_occurredAt, period);
    auto run = runScreenWriteFor(this, std::move(write), std::move(task));
    const std::optional<qint64> recorded = co_await std::move(run);
    // Without a recorded value the dialog stays open with its fields as typed, ready for another
    // attempt.
    if (recorded)
        accept();
}

} // namespace tallyra
