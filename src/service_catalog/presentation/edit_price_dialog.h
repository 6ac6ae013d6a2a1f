#pragma once

#include "service_catalog/domain/fee_entry.h"

#include <QCoro/QCoroTask>
#include <QDialog>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tallyra {

class Clock;
class DateField;
class ServiceCatalogService;

// "Editar precio" of one price row: its amount and start date (its categoría stays). Saves
// through the catalogue service and closes accepted; "Cancelar" rejects. Every refusal is told
// inside the dialog, which keeps what was typed.
// Children: "categoriaLine", "amountField", "fromField", "formError", "cancelButton", "saveButton".
class EditPriceDialog final : public QDialog {
    Q_OBJECT
public:
    // `categoriaName` is the categoría's nombre, or "#" and the id when no active one has it.
    EditPriceDialog(std::shared_ptr<ServiceCatalogService> catalogue, FeeEntry entry, const QString& categoriaName,
                    const Clock* clock, QWidget* parent = nullptr);

    QString errorText() const;
    void submit();

private:
    QCoro::Task<void> save(qint64 cents, QString date);
    void setSaving(bool saving);
    void setError(const QString& message);

    std::shared_ptr<ServiceCatalogService> m_catalogue;
    FeeEntry m_entry;
    QDateTime m_dateValue;
    bool m_saving = false;
    QLineEdit* m_amount = nullptr;
    DateField* m_from = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
};

// The error the dialog shows for a failed update.
QString editPriceFailureText(const std::exception_ptr& failure);

} // namespace tallyra
