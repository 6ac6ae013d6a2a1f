#pragma once

#include "client/domain/assignment.h"

#include <QDateTime>
#include <QFrame>
#include <QHash>
#include <QList>

#include <memory>
#include <optional>

class QBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tallyra {

class Clock;
class DateField;
class MonthYearPicker;

// "Registrar pago" as typed: the amount's text, the day and the description.
struct PaymentFields {
    QString amount;
    std::optional<QDateTime> date;
    QString description;
};

// The current account's two forms, "Registrar pago" and "Devengar honorario", side by side when
// there is room. What is typed stays until the form's own successful save (clearPayment,
// clearAccrual); new choices of assignment keep the one picked while it is still offered; a day
// the user did not choose follows today.
class CurrentAccountForms final : public QFrame {
    Q_OBJECT
public:
    CurrentAccountForms(std::shared_ptr<const Clock> clock, QWidget* parent = nullptr);

    // Side by side, or one above the other.
    void setWide(bool wide);
    // The active assignments of active services, named by their service.
    void setAccrualChoices(const QList<ServiceAssignment>& assignments, const QHash<qint64, QString>& serviceNames,
                           const QHash<qint64, bool>& serviceActive);
    // While a write runs no button starts another.
    void setBusy(bool busy);

    PaymentFields payment() const;
    std::optional<qint64> accrualAssignment() const;
    // "YYYY-MM" of the month shown.
    QString accrualPeriod() const;
    // The amount's refusal under its field; empty hides it.
    void showPayAmountError(const QString& error);
    // Empties the payment and puts its day back on today.
    void clearPayment();
    void clearAccrual();

Q_SIGNALS:
    void registerRequested();
    void accrueRequested();
    void manualFeeRequested();

private:
    QLayout* buildPayment();
    QLayout* buildAccrual();

    std::shared_ptr<const Clock> m_clock;
    bool m_busy = false;
    QBoxLayout* m_row = nullptr;
    QWidget* m_dividerVertical = nullptr;
    QWidget* m_dividerHorizontal = nullptr;
    QLineEdit* m_payAmount = nullptr;
    QLabel* m_payAmountError = nullptr;
    DateField* m_payDate = nullptr;
    QLineEdit* m_payDescription = nullptr;
    QPushButton* m_register = nullptr;
    QWidget* m_accrualChoiceBox = nullptr;
    QComboBox* m_accrualChoice = nullptr;
    QLabel* m_noAccrualCandidates = nullptr;
    MonthYearPicker* m_accrualMonth = nullptr;
    QPushButton* m_accrue = nullptr;
    QPushButton* m_manualFee = nullptr;
};

} // namespace tallyra
