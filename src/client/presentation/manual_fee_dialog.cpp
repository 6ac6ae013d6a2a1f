#include "client/presentation/manual_fee_dialog.h"

#include "client/presentation/dialog_parts.h"
#include "design_system/components/field_length.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/text_theme.h"
#include "ledger/application/ledger_service.h"
#include "ledger/domain/ledger_errors.h"
#include "platform/clock.h"
#include "shared/domain/date_functions.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/presentation/date_field.h"
#include "shared/presentation/month_year_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

#include <cmath>

namespace tallyra {

ManualFeeDialog::ManualFeeDialog(qint64 clientId, std::shared_ptr<LedgerService> ledger,
                                 std::shared_ptr<const Clock> clock, QWidget* parent)
    : QDialog(parent), m_clientId(clientId), m_ledger(std::move(ledger))
{
    setObjectName(QStringLiteral("manualFeeDialog"));
    setWindowTitle(QStringLiteral("Cargar honorario manual"));
    const QDateTime now = clock ? clock->nowUtc() : QDateTime::currentDateTimeUtc();
    const QDate localDay = now.toLocalTime().date();
    // Untouched, the fee carries the moment the dialog opened; the field shows the user's day.
    m_occurredAt = now;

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
    m_date = new DateField(QDateTime(localDay, QTime(0, 0), QTimeZone::utc()), QStringLiteral("Fecha"),
                           clock.get(), this);
    m_date->setObjectName(QStringLiteral("manualDate"));
    column->addWidget(m_date);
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
    return m_error->isHidden() ? QString() : m_error->text();
}

void ManualFeeDialog::showError(const QString& text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

void ManualFeeDialog::setBusy(bool busy)
{
    m_busy = busy;
    setDialogButtonsBusy({m_cancel, m_submit}, busy, QStringLiteral("Cargar"));
}

void ManualFeeDialog::onSubmit()
{
    if (m_busy)
        return;
    showError(QString());
    const QString description = m_description->text().trimmed();
    if (description.isEmpty()) {
        showError(QStringLiteral("La descripción no puede estar vacía."));
        return;
    }
    bool ok = false;
    const double value = QString(m_amount->text()).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok || !std::isfinite(value) || !(value > 0)) {
        showError(QStringLiteral("El monto debe ser un número positivo."));
        return;
    }
    setBusy(true);
    const QString period = periodToString(m_period->shownYear(), m_period->shownMonth());
    fireAndForget(submit(std::llround(value * 100.0), description, period));
}

QCoro::Task<void> ManualFeeDialog::submit(qint64 cents, QString description, QString period)
{
    QPointer<ManualFeeDialog> self(this);
    QString failure;
    try {
        auto task = m_ledger->accrueManualFee(Money(cents), m_clientId, description, m_occurredAt, period);
        co_await std::move(task);
    } catch (const EmptyDescriptionException&) {
        failure = QStringLiteral("La descripción no puede estar vacía.");
    } catch (const InvalidLedgerAmountException&) {
        failure = QStringLiteral("El monto debe ser positivo.");
    } catch (const InvalidPeriodException&) {
        failure = QStringLiteral("Período inválido.");
    } catch (const Error& error) {
        failure = error.toString();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    setBusy(false);
    if (!failure.isEmpty()) {
        showError(failure);
        co_return;
    }
    accept();
}

} // namespace tallyra
