#pragma once

#include "service_catalog/domain/fee_entry.h"
#include "service_catalog/domain/service.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tallyra {

class CategoriaProviders;
class Clock;
class ServiceCatalogService;
class ServiceListModel;

struct MasterFeePageDeps {
    std::shared_ptr<ServiceCatalogService> catalogue;
    // Not owned; they outlive the page (the composition root holds them).
    CategoriaProviders* categorias = nullptr;
    const Clock* clock = nullptr;
};

// "Configuración de servicios": every service of the catalogue on the left (by code), the selected
// one on the right with its prices and the form that adds one. Services are created and edited
// through ServiceFormDialog; every change ends with refreshAll().
// Children: "newServiceButton", "servicesLoading", "servicesError", "emptyCatalogue",
// "createFirstServiceButton", "serviceList", "serviceDetail", "serviceName", "servicePeriodicity",
// "editServiceButton", "deleteServiceButton", "pricesLoading", "pricesError", "servicePriceView".
class MasterFeePage final : public QWidget {
    Q_OBJECT
public:
    explicit MasterFeePage(MasterFeePageDeps deps, QWidget* parent = nullptr);
    ~MasterFeePage() override;

    // The screen's one reload: the service list and, with a service selected, its price rows.
    void refreshAll();
    void selectService(qint64 id);

    std::optional<qint64> selectedServiceId() const { return m_selected; }
    // The list has loaded and, when a service is shown, its prices too.
    bool isSettled() const;

    // What the buttons run.
    QCoro::Task<void> createService();
    QCoro::Task<void> editService();
    QCoro::Task<void> deleteService();

private:
    enum class Load { loading, data, error };

    QWidget* buildBody();
    QWidget* buildDetail();
    void startServicesLoad();
    void startRowsLoad();
    QCoro::Task<void> loadServices(quint64 generation);
    QCoro::Task<void> loadRows(quint64 generation, qint64 serviceId);
    void showServices();
    void showDetail();
    void showPrices();
    const Service* shownService() const;
    QCoro::Task<void> offerDeactivation(Service service);

    MasterFeePageDeps m_deps;
    Load m_servicesState = Load::loading;
    QList<Service> m_services;
    quint64 m_servicesGeneration = 0;
    std::optional<qint64> m_selected;
    Load m_rowsState = Load::loading;
    QList<FeeEntry> m_rows;
    qint64 m_rowsServiceId = 0;
    quint64 m_rowsGeneration = 0;

    QStackedWidget* m_body = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_error = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_content = nullptr;
    ServiceListModel* m_model = nullptr;
    QListView* m_list = nullptr;
    QVBoxLayout* m_detailHolder = nullptr;
    QWidget* m_detail = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_periodicity = nullptr;
    QStackedWidget* m_prices = nullptr;
};

} // namespace tallyra
