#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDialog>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tallyra {

class Clock;
class DateField;
class LedgerService;
class MonthYearPicker;
class Money;

// A fee typed by hand for one client: description, amount, day and period. Accepted when the
// ledger recorded it; field errors and the ledger's refusals stay inside the dialog.
class ManualFeeDialog final : public QDialog {
    Q_OBJECT
public:
    ManualFeeDialog(qint64 clientId, std::shared_ptr<LedgerService> ledger, std::shared_ptr<const Clock> clock,
                    QWidget* parent = nullptr);

    QString errorText() const;

private:
    void onSubmit();
    QCoro::Task<void> submit(qint64 cents, QString description, QString period);
    void showError(const QString& text);
    void setBusy(bool busy);

    qint64 m_clientId;
    std::shared_ptr<LedgerService> m_ledger;
    QDateTime m_occurredAt;
    QLineEdit* m_description = nullptr;
    QLineEdit* m_amount = nullptr;
    DateField* m_date = nullptr;
    MonthYearPicker* m_period = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_submit = nullptr;
    bool m_busy = false;
};

} // namespace tallyra
