#pragma once

#include "ledger/domain/ledger_entry.h"

#include <QCoro/QCoroTask>
#include <QDialog>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tallyra {

class Clock;
class DateField;
class LedgerService;

// Corrects description, amount (always typed positive) and day of one ledger entry. Accepted
// when the ledger saved the change; its refusals are shown in Spanish inside the dialog.
class EditEntryDialog final : public QDialog {
    Q_OBJECT
public:
    EditEntryDialog(const LedgerEntry& entry, std::shared_ptr<LedgerService> ledger,
                    std::shared_ptr<const Clock> clock, QWidget* parent = nullptr);

    QString errorText() const;

private:
    void onSave();
    QCoro::Task<void> save(Money amount, QString description);
    void showError(const QString& text);
    void setSaving(bool saving);

    LedgerEntry m_entry;
    std::shared_ptr<LedgerService> m_ledger;
    QDateTime m_occurredAt;
    QLineEdit* m_description = nullptr;
    QLineEdit* m_amount = nullptr;
    DateField* m_date = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
    bool m_saving = false;
};

} // namespace tallyra
