#pragma once

#include "ledger/domain/ledger_view.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace tallyra {

// Confirmation before a reversal that removes imputations: names the entry, lists what goes
// and asks for the reason. "Anular" ("anular_button") accepts while the reason is not blank.
class CascadeRevertConfirmDialog final : public QDialog {
    Q_OBJECT
public:
    CascadeRevertConfirmDialog(const LedgerEntry& entry, const RevertCascadePreview& preview,
                               QWidget* parent = nullptr);

    // The trimmed reason.
    QString reason() const;

private:
    QPlainTextEdit* m_reason = nullptr;
    QPushButton* m_confirm = nullptr;
};

} // namespace tallyra
