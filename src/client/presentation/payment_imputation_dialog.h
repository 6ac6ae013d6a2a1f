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
    // Reads the client's account again: after a refusal the rows show what is pending now.
    using ReloadFn = std::function<QCoro::Task<LedgerView>()>;

    PaymentImputationDialog(const LedgerEntryView& payment, const QList<LedgerEntryView>& pendingFees,
                            const QHash<qint64, QString>& serviceNames, ApplyFn apply, ReloadFn reload = {},
                            QWidget* parent = nullptr);

    QLineEdit* amountField(int index) const { return m_fields.value(index); }
    QString errorText() const;
    QString feeDetailText(int index) const;
    QString summaryText() const;
    bool isApplying() const { return m_applying; }
    // True once a re-read found the account changed since the dialog opened.
    bool sawChangedAccount() const { return m_sawChangedAccount; }

    void reject() override;

private:
    void onApply();
    QCoro::Task<void> applyAll(QList<FeeImputation> wanted);
    QCoro::Task<void> reloadAfterRefusal(std::exception_ptr failure);
    void showFresh(const LedgerView& fresh);
    enum class FeeRefusal { overshoot, reversed };
    void showRefusal(const std::exception_ptr& failure);
    void pointAtFee(qint64 feeEntryId, FeeRefusal refusal);
    QString feeName(int index) const;
    QString detailOf(const LedgerEntryView& fee) const;
    QString summaryOf(const LedgerEntryView& payment) const;
    void setApplying(bool applying);

    LedgerEntryView m_payment;
    QList<LedgerEntryView> m_fees;
    QHash<qint64, QString> m_serviceNames;
    ApplyFn m_apply;
    ReloadFn m_reload;
    QList<QLineEdit*> m_fields;
    QList<QLabel*> m_details;
    QLabel* m_summary = nullptr;
    QLabel* m_error = nullptr;
    bool m_sawChangedAccount = false;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_confirm = nullptr;
    bool m_applying = false;
};

} // namespace tallyra
