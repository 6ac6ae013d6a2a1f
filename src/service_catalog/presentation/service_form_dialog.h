#pragma once

#include "service_catalog/domain/service.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tallyra {

class Categoria;
class CategoriaProviders;
class ServiceCatalogService;

// "Nuevo servicio" / "Editar servicio": name, code, periodicity, active flag (edit only), kind,
// whether the price depends on the categoría, and the categorías that may take the service. It
// saves through the catalogue service and closes: accepted with createdId() after a creation,
// accepted after an edit; "Cancelar" and Escape reject.
// Children: "nameField", "codeField", "periodicityBox", "activeCheck" (edit only), "tipoBox",
// "dependeSwitch", "dependeHelp", "eligibilitySection", "eligibilityStatus", one "chip_<id>" per
// active categoría, "formError", "cancelButton", "saveButton".
class ServiceFormDialog final : public QDialog {
    Q_OBJECT
public:
    // `editing` is the service to edit, none to create one. `categorias` (not owned) gives the
    // active categorías for the eligibility chips.
    ServiceFormDialog(std::shared_ptr<ServiceCatalogService> catalogue, CategoriaProviders* categorias,
                      std::optional<Service> editing, QWidget* parent = nullptr);
    ~ServiceFormDialog() override;

    // The id of the service created, once the creation succeeded.
    std::optional<qint64> createdId() const { return m_createdId; }
    // The message shown under the form, empty when none is.
    QString errorText() const;
    // In edit mode, whether the stored eligibility has arrived (always true when creating).
    bool isEligibilityLoaded() const { return m_eligibilityLoaded; }
    // The ids the eligibility chips hold now, ascending.
    QList<qint64> eligibility() const;

    // What "Guardar" runs: validates the name and the code, then saves.
    void submit();

private:
    static QCoro::Task<void> loadEligibility(QPointer<ServiceFormDialog> self,
                                             std::shared_ptr<ServiceCatalogService> catalogue, qint64 serviceId);
    static QCoro::Task<void> loadCategorias(QPointer<ServiceFormDialog> self, CategoriaProviders* categorias);
    QCoro::Task<void> save(std::optional<QList<qint64>> eligibility);

    void buildForm(QWidget* content);
    void showChips(const QList<Categoria>& active);
    void refreshChips();
    void refreshDependeHelp();
    void refreshSaveButton();
    void setSaving(bool saving);
    void setError(const QString& message);
    // A check that failed: the message, and the field it is about in sight and focused.
    void refuse(QWidget* field, const QString& message);

    std::shared_ptr<ServiceCatalogService> m_catalogue;
    CategoriaProviders* m_categorias;
    std::optional<Service> m_editing;
    QSet<qint64> m_eligible;
    bool m_eligibilityLoaded;
    bool m_eligibilityFailed = false;
    bool m_saving = false;
    std::optional<qint64> m_createdId;

    QLineEdit* m_name = nullptr;
    QLineEdit* m_code = nullptr;
    QComboBox* m_periodicity = nullptr;
    QCheckBox* m_active = nullptr;
    QComboBox* m_tipo = nullptr;
    QCheckBox* m_depende = nullptr;
    QLabel* m_dependeHelp = nullptr;
    QWidget* m_eligibilitySection = nullptr;
    QLabel* m_eligibilityStatus = nullptr;
    QWidget* m_chipsBox = nullptr;
    QHash<qint64, QPushButton*> m_chips;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
};

// The code field keeps only a-z, 0-9 and "-" of what is typed or pasted.
QString serviceCodeCharacters(const QString& text);

} // namespace tallyra
