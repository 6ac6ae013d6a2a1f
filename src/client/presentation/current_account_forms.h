#pragma once

#include "client/domain/assignment.h"
#include "client/presentation/client_page_drafts.h"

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

// The current account's two forms, "Registrar pago" and "Devengar honorario", side by side when
// there is room. What the user types or picks is kept in the page's drafts as it changes, and a
// form built over drafts shows them, so a reload of the page loses nothing; clearPayment and
// clearAccrual follow the form's own successful save.
class CurrentAccountForms final : public QFrame {
    Q_OBJECT
public:
    // `drafts` none: the forms keep their own.
    CurrentAccountForms(std::shared_ptr<const Clock> clock, std::shared_ptr<ClientPageDrafts> drafts,
                        QWidget* parent = nullptr);

    // Side by side, or one above the other.
    void setWide(bool wide);
    // The active assignments of active services, named by their service.
    void setAccrualChoices(const QList<ServiceAssignment>& assignments, const QHash<qint64, QString>& serviceNames,
                           const QHash<qint64, bool>& serviceActive);
    // While a write runs no button starts another.
    void setBusy(bool busy);

    PaymentDraft payment() const;
    std::optional<qint64> accrualAssignment() const;
    // "YYYY-MM" of the month shown.
    QString accrualPeriod() const;
    // The amount's refusal under its field; empty hides it.
    void showPayAmountError(const QString& error);
    void clearPayment();
    void clearAccrual();
    // Where the forms keep what is typed.
    const std::shared_ptr<ClientPageDrafts>& drafts() const { return m_drafts; }

Q_SIGNALS:
    void registerRequested();
    void accrueRequested();
    void manualFeeRequested();

private:
    QLayout* buildPayment(const std::optional<PaymentDraft>& draft);
    QLayout* buildAccrual(const std::optional<AccrualDraft>& draft);
    DateField* newPayDate(const std::optional<QDateTime>& date);
    void keepPayment();
    void keepAccrual();

    std::shared_ptr<const Clock> m_clock;
    std::shared_ptr<ClientPageDrafts> m_drafts;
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
