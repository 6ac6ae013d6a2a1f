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
// the total against what is left of the payment and records the imputations, in order, as one
// write. Accepted once they are recorded; "Cancelar" rejects.
class PaymentImputationDialog final : public QDialog {
    Q_OBJECT
public:
    // Records the imputations of this payment, all or none.
    using ApplyFn = std::function<QCoro::Task<void>(QList<FeeImputation> imputations)>;

    PaymentImputationDialog(const LedgerEntryView& payment, const QList<LedgerEntryView>& pendingFees,
                            const QHash<qint64, QString>& serviceNames, ApplyFn apply, QWidget* parent = nullptr);

    QLineEdit* amountField(int index) const { return m_fields.value(index); }
    QString errorText() const;
    bool isApplying() const { return m_applying; }

    void reject() override;

private:
    void onApply();
    QCoro::Task<void> applyAll(QList<FeeImputation> wanted);
    void setApplying(bool applying);

    LedgerEntryView m_payment;
    QList<LedgerEntryView> m_fees;
    ApplyFn m_apply;
    QList<QLineEdit*> m_fields;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_confirm = nullptr;
    bool m_applying = false;
};

} // namespace tallyra
