#pragma once

#include "categories/domain/categoria.h"
#include "service_catalog/domain/fee_entry.h"
#include "service_catalog/domain/service.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QScrollArea>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tallyra {

class CategoriaProviders;
class Clock;
class DateField;
class ServiceCatalogService;

struct ServicePriceViewDeps {
    std::shared_ptr<ServiceCatalogService> catalogue;
    // Not owned: the active categorías, for the per-categoría lines and the add form.
    CategoriaProviders* categorias = nullptr;
    // Not owned; none: the system's. "Today" of the add form.
    const Clock* clock = nullptr;
};

// The price area of the shown service: its dated price rows, per active categoría when the price
// depends on the categoría and as one list otherwise, each with "editar" and "eliminar"; under
// them the form that adds a price. Every change ends with `reload` (the screen's reload, which
// builds a fresh area).
// Children: "priceList", "categoriaRow_<id>", "feeRow_<id>", "editPrice_<id>", "deletePrice_<id>",
// "singlePriceNote", "noPrices", "addPriceTitle", "addCategoriaBox", "addAmountField",
// "addFromField", "addPriceButton".
class ServicePriceView final : public QScrollArea {
    Q_OBJECT
public:
    ServicePriceView(Service service, QList<FeeEntry> rows, ServicePriceViewDeps deps, std::function<void()> reload,
                     QWidget* parent = nullptr);
    ~ServicePriceView() override;

    // The categoría the add form stores a price under now (none while none is chosen).
    std::optional<qint64> chosenCategoriaId() const { return m_chosenCategoria; }

    // What "Agregar precio" runs.
    void addPrice();

private:
    QWidget* buildList();
    QWidget* buildFeeRow(const FeeEntry& entry, QWidget* parent);
    QWidget* buildAddForm(QWidget* parent);
    // Draws the list and the form's drop-down again from the active categorías as now held.
    void refreshCategorias();
    std::optional<QList<Categoria>> activeCategorias() const;
    QString categoriaLabel(qint64 categoriaId) const;

    QCoro::Task<void> editRow(FeeEntry entry);
    QCoro::Task<void> deleteRow(FeeEntry entry);
    QCoro::Task<void> storePrice(qint64 cents, qint64 categoriaId, QString date);

    Service m_service;
    QList<FeeEntry> m_rows;
    ServicePriceViewDeps m_deps;
    std::function<void()> m_reload;
    std::optional<qint64> m_chosenCategoria;
    QDateTime m_startDate;

    QVBoxLayout* m_listHolder = nullptr;
    QWidget* m_list = nullptr;
    QComboBox* m_categoria = nullptr;
    QLineEdit* m_amount = nullptr;
    DateField* m_from = nullptr;
    QPushButton* m_add = nullptr;
};

} // namespace tallyra
