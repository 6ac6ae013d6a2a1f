#pragma once

#include "ledger/domain/ledger_view.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QHash>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tallyra {

// Imputes one payment to several pending fees: proposes an allocation (oldest fees first), checks
// the total against what is left of the payment and records one imputation per fee, in order.
// Accepted once every requested imputation is recorded; "Cancelar" rejects.
class PaymentImputationDialog final : public QDialog {
    Q_OBJECT
public:
    // Records `cents` of this payment on the fee `feeEntryId`.
    using ApplyFn = std::function<QCoro::Task<void>(qint64 feeEntryId, qint64 cents)>;

    PaymentImputationDialog(const LedgerEntryView& payment, const QList<LedgerEntryView>& pendingFees,
                            const QHash<qint64, QString>& serviceNames, ApplyFn apply, QWidget* parent = nullptr);

    QLineEdit* amountField(int index) const { return m_fields.value(index); }
    QString errorText() const;
    bool isApplying() const { return m_applying; }

    void reject() override;

private:
    void onApply();
    QCoro::Task<void> applyAll(QList<qint64> wanted);
    // Sends, fee by fee, what is still missing of `wanted`; stops at the first refusal.
    QCoro::Task<void> applyMissing(QList<qint64> wanted);
    void setApplying(bool applying);

    LedgerEntryView m_payment;
    QList<LedgerEntryView> m_fees;
    ApplyFn m_apply;
    QList<QLineEdit*> m_fields;
    // Cents already recorded per fee while this dialog is open: a retry after a failure sends
    // only what is still missing.
    QHash<qint64, qint64> m_recorded;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_confirm = nullptr;
    bool m_applying = false;
};

} // namespace tallyra
