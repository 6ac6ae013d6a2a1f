/*
 * Lays out the payment and accrual forms of the current account and reports their buttons as
 * signals, without writing anything itself. The owner reads the typed values through payment(),
 * accrualAssignment() and accrualPeriod(), performs the write, and then calls clearPayment() or
 * clearAccrual() when it succeeded. Button states are worked out in setBusy(), which is run again
 * with the stored m_busy whenever the choice of assignment changes. The clock supplies the
 * studio's day for the initial date and month and for the reset after a save.
 */
#include "client/presentation/current_account_forms.h"

#include "client/presentation/muted_label.h"
#include "design_system/components/form_dialog_parts.h"
#include "design_system/feedback/refusal_in_view.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/text_theme.h"
#include "platform/clock.h"
#include "platform/studio_day.h"
#include "shared/domain/date_functions.h"
#include "shared/presentation/date_field.h"
#include "shared/presentation/month_year_picker.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tallyra {

namespace {

QLabel* formTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    setTextRole(label, TextRole::titleMedium);
    return label;
}


} // namespace

// The two build functions create the widgets that the connections below use, so they run first,
// and both read m_clock. The closing call with empty lists puts the accrual form into its "no
// services" state until real data arrives.
CurrentAccountForms::CurrentAccountForms(std::shared_ptr<const Clock> clock, QWidget* parent)
    : QFrame(parent)
    , m_clock(std::move(clock))
{
    setObjectName(QStringLiteral("currentAccountForms"));
    setCard(this);
    m_row = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_row->addLayout(buildPayment(), 1);
    m_dividerVertical = makeDivider(Qt::Vertical, this);
    m_dividerHorizontal = makeDivider(Qt::Horizontal, this);
    // The row starts left to right, so the divider for the stacked layout starts hidden; setWide()
    // swaps the two.
    m_dividerHorizontal->hide();
    m_row->addWidget(m_dividerVertical);
    m_row->addWidget(m_dividerHorizontal);
    m_row->addLayout(buildAccrual(), 1);

    // textEdited fires for the user's typing and not for setText() or clear(), so an old refusal
    // goes away with the first key pressed, while changes made by code leave it alone.
    connect(m_payAmount, &QLineEdit::textEdited, this, [this] { showPayAmountError(QString()); });
    // Passing the current m_busy back changes no busy state; it recomputes whether "Devengar" can
    // be pressed with the new choice.
    connect(m_accrualChoice, &QComboBox::currentIndexChanged, this, [this] { setBusy(m_busy); });
    connect(m_register, &QPushButton::clicked, this, &CurrentAccountForms::registerRequested);
    connect(m_accrue, &QPushButton::clicked, this, &CurrentAccountForms::accrueRequested);
    connect(m_manualFee, &QPushButton::clicked, this, &CurrentAccountForms::manualFeeRequested);
    setAccrualChoices({}, {}, {});
}

// The returned layout has no parent until the constructor adds it to m_row, which then owns it.
// The widgets are children of this frame from the start.
QLayout* CurrentAccountForms::buildPayment()
{
    auto* pay = new QVBoxLayout();
    pay->addWidget(formTitle(QStringLiteral("Registrar pago"), this));
    pay->addWidget(new QLabel(QStringLiteral("Monto (pesos)"), this));
    m_payAmount = new QLineEdit(this);
    m_payAmount->setObjectName(QStringLiteral("payAmount"));
    m_payAmount->setPlaceholderText(QStringLiteral("Monto (pesos)"));
    m_payAmount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    pay->addWidget(m_payAmount);
    m_payAmountError = mutedWrappedLabel(QString(), this, QStringLiteral("payAmountError"));
    setTextTone(m_payAmountError, TextTone::error);
    m_payAmountError->hide();
    pay->addWidget(m_payAmountError);
    // The user's calendar day, stored as that day at 00:00 UTC.
    m_payDate = new DateField(studioDayValueOf(m_clock->nowUtc()), QStringLiteral("Fecha"), m_clock.get(), this);
    m_payDate->setObjectName(QStringLiteral("payDate"));
    m_payDate->followToday();
    pay->addWidget(m_payDate);
    pay->addWidget(new QLabel(QStringLiteral("Descripción (opcional)"), this));
    m_payDescription = new QLineEdit(this);
    m_payDescription->setObjectName(QStringLiteral("payDescription"));
    m_payDescription->setPlaceholderText(QStringLiteral("Descripción (opcional)"));
    pay->addWidget(m_payDescription);
    m_register = new QPushButton(QStringLiteral("Registrar"), this);
    m_register->setObjectName(QStringLiteral("registerPayment"));
    setButtonVariant(m_register, ButtonVariant::filled);
    pay->addWidget(m_register, 0, Qt::AlignLeft);
    pay->addStretch(1);
    return pay;
}

QLayout* CurrentAccountForms::buildAccrual()
{
    auto* accrual = new QVBoxLayout();
    accrual->addWidget(formTitle(QStringLiteral("Devengar honorario"), this));
    m_noAccrualCandidates = mutedWrappedLabel(QStringLiteral("No hay servicios activos para devengar."), this,
                                      QStringLiteral("noAccrualCandidates"));
    accrual->addWidget(m_noAccrualCandidates);
    // The label and the combo share one container so that setAccrualChoices() can hide both at
    // once when there is nothing to offer.
    m_accrualChoiceBox = new QWidget(this);
    auto* choiceColumn = new QVBoxLayout(m_accrualChoiceBox);
    choiceColumn->setContentsMargins(0, 0, 0, 0);
    choiceColumn->addWidget(new QLabel(QStringLiteral("Asignación activa"), m_accrualChoiceBox));
    m_accrualChoice = new QComboBox(m_accrualChoiceBox);
    m_accrualChoice->setObjectName(QStringLiteral("accrualAssignment"));
    choiceColumn->addWidget(m_accrualChoice);
    accrual->addWidget(m_accrualChoiceBox);
    const QDate now = studioToday(*m_clock);
    m_accrualMonth =
        new MonthYearPicker(now.year(), now.month(), QStringLiteral("Mes"), QStringLiteral("Año"), m_clock.get(), this);
    m_accrualMonth->setObjectName(QStringLiteral("accrualMonth"));
    accrual->addWidget(m_accrualMonth);
    auto* buttons = new QHBoxLayout();
    m_accrue = new QPushButton(QStringLiteral("Devengar"), this);
    m_accrue->setObjectName(QStringLiteral("accrue"));
    setButtonVariant(m_accrue, ButtonVariant::filled);
    m_manualFee = new QPushButton(QStringLiteral("Cargar honorario manual"), this);
    m_manualFee->setObjectName(QStringLiteral("manualFee"));
    setButtonVariant(m_manualFee, ButtonVariant::outlined);
    buttons->addWidget(m_accrue);
    buttons->addWidget(m_manualFee);
    buttons->addStretch(1);
    accrual->addLayout(buttons);
    accrual->addStretch(1);
    return accrual;
}

// One divider is shown at a time: the vertical one between columns, the horizontal one between
// stacked forms.
void CurrentAccountForms::setWide(bool wide)
{
    m_row->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_dividerVertical->setVisible(wide);
    m_dividerHorizontal->setVisible(!wide);
}

// Filters the assignments, compares the result with what the combo lists, and refills it on a
// difference. It can therefore be called on each reload without closing an open list or losing the
// choice.
void CurrentAccountForms::setAccrualChoices(const QList<ServiceAssignment>& assignments,
                                            const QHash<qint64, QString>& serviceNames,
                                            const QHash<qint64, bool>& serviceActive)
{
    QList<std::pair<QString, qint64>> offered;
    for (const ServiceAssignment& assignment : assignments) {
        // An assignment with an end date is left out even if that date is still ahead. A service
        // missing from `serviceActive` counts as inactive.
        if (assignment.endDate() || !serviceActive.value(assignment.serviceId(), false))
            continue;
        QString label = serviceNames.value(assignment.serviceId());
        if (assignment.overrideAmount())
            label += QStringLiteral(" (personalizado)");
        offered.append({label, assignment.id()});
    }
    // Sizes are compared first, so the loop never reads past either list. Text and id must match
    // at each position: a renamed service, a new "(personalizado)" mark or another order leads to
    // a refill.
    bool same = offered.size() == m_accrualChoice->count();
    for (int i = 0; same && i < offered.size(); ++i)
        same = m_accrualChoice->itemText(i) == offered.at(i).first
            && m_accrualChoice->itemData(i).toLongLong() == offered.at(i).second;
    // The same choices leave the list as it is, open or not.
    if (!same) {
        // The choice the user made survives new data while its assignment is still offered.
        const std::optional<qint64> chosen = accrualAssignment();
        // clear() and the first addItem() both move the current index, since a combo selects its
        // first item by itself. Blocking the signals keeps these passing states from reaching the
        // handler; setBusy() at the end does its work once.
        m_accrualChoice->blockSignals(true);
        m_accrualChoice->clear();
        for (const auto& [label, id] : std::as_const(offered))
            m_accrualChoice->addItem(label, id);
        // findData() gives -1 when the earlier choice is no longer offered. Setting -1 also undoes
        // the automatic selection of the first item, so the user has to pick an assignment on
        // purpose.
        m_accrualChoice->setCurrentIndex(chosen ? m_accrualChoice->findData(*chosen) : -1);
        m_accrualChoice->blockSignals(false);
    }
    const bool any = m_accrualChoice->count() > 0;
    m_accrualChoiceBox->setVisible(any);
    m_noAccrualCandidates->setVisible(!any);
    setBusy(m_busy);
}

// The single place that enables the three buttons. "Devengar" also needs a chosen assignment: idle
// with index -1 leaves it disabled, idle with index 0 enables it.
void CurrentAccountForms::setBusy(bool busy)
{
    m_busy = busy;
    m_register->setEnabled(!busy);
    m_manualFee->setEnabled(!busy);
    m_accrue->setEnabled(!busy && m_accrualChoice->currentIndex() >= 0);
}

PaymentFields CurrentAccountForms::payment() const
{
    return PaymentFields{m_payAmount->text(), m_payDate->date(), m_payDescription->text()};
}

// With no current item currentData() is an invalid QVariant. Testing that first keeps "nothing
// chosen" apart from an id, as toLongLong() would turn it into 0.
std::optional<qint64> CurrentAccountForms::accrualAssignment() const
{
    const QVariant chosen = m_accrualChoice->currentData();
    return chosen.isValid() ? std::optional<qint64>(chosen.toLongLong()) : std::nullopt;
}

QString CurrentAccountForms::accrualPeriod() const
{
    return periodToString(m_accrualMonth->shownYear(), m_accrualMonth->shownMonth());
}

// Keeps the text, the label's visibility and the field's error look in step. Scrolling to the
// field happens for a refusal and not when the error is being removed.
void CurrentAccountForms::showPayAmountError(const QString& error)
{
    m_payAmountError->setText(error);
    m_payAmountError->setVisible(!error.isEmpty());
    setFieldError(m_payAmount, !error.isEmpty());
    if (!error.isEmpty()) {
        bringRefusalIntoView(m_payAmount, m_payAmountError);
    }
}

// Clearing the amount by code does not emit textEdited, so the error line is left as it is; the
// tab sets it through showPayAmountError() before calling this.
void CurrentAccountForms::clearPayment()
{
    m_payAmount->clear();
    m_payDescription->clear();
    // The next payment starts on the studio's day again, whatever day the last one was given.
    m_payDate->setDate(std::nullopt);
    m_payDate->followToday();
}

void CurrentAccountForms::clearAccrual()
{
    // Moving to -1 emits currentIndexChanged, and its handler disables "Devengar" until another
    // assignment is picked.
    m_accrualChoice->setCurrentIndex(-1);
    const QDate now = studioToday(*m_clock);
    m_accrualMonth->setValue(now.year(), now.month());
}

} // namespace tallyra
