#pragma once

#include "client/domain/clients_list_filter.h"
#include "client/presentation/create_client_dialog.h"
#include "settings/domain/studio_settings.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;
class QVBoxLayout;

namespace tallyra {

class ClientGroupService;
class DocumentsPathResolver;
class FeatureSwitchNotifier;
class Spinner;

class CategoriaProviders;
struct ClientListRow;
struct ClientServiceIds;
struct ClientsHead;
class ClientsListModel;
class ClientsListService;
class LedgerService;

// What the clients list reads and where it goes.
struct ClientsListPageDeps {
    std::shared_ptr<ClientsListService> clientsList;
    std::shared_ptr<LedgerService> ledger;
    CategoriaProviders* categorias = nullptr;
    // What "Nuevo cliente" opens the dialog with.
    CreateClientDialogDeps createDialog;
    std::function<void(const QString&)> navigate;
    // Builds the facet filters panel for the current filter and the change callback; without
    // one the page offers no filters toggle.
    std::function<QWidget*(const ClientsListFilter&, std::function<void(const ClientsListFilter&)>, QWidget*)>
        filtersPanel;
    // The account groups behind the rows' role icons; without them no row shows a role.
    std::shared_ptr<ClientGroupService> groups;
    FeatureSwitchNotifier* groupsSwitch = nullptr;
    // Where "Exportar" writes the rows shown, and the studio data of the PDF; without a resolver the
    // button stays disabled.
    std::shared_ptr<DocumentsPathResolver> exportPaths;
    std::function<QCoro::Task<StudioSettings>()> studioSettings;
};

// The screen of "/clients": the studio's clients with their categoría, status and balance, the
// number shown and the portfolio's debtor total, the filters and "Nuevo cliente". Rows are a
// model over one table view, so thousands of clients cost one view, not a widget per row. A
// generation reads every client once; a filter change then picks among the loaded rows (reading
// the assignments once, the first time a service is chosen). The page's first load shows the
// first screen of clients, read on their own, while the rest are still being read; the count is
// the register's from the start. Return on a selected row opens it.
// Children: "clientsListTitle", "clientsListSubtitle", "filtersToggle", "exportButton" (its menu
// "exportMenu"), "exportSpinner",
// "newClientButton", "clientsCountLine", "clientsTable", "clientsListLoading",
// "clientsListEmpty" (an EmptyState), "clientsListError" (an ErrorState), "filtersPanelHost".
class ClientsListPage final : public QWidget {
    Q_OBJECT
public:
    explicit ClientsListPage(ClientsListPageDeps deps, QWidget* parent = nullptr);
    ~ClientsListPage() override;

    const ClientsListFilter& filter() const { return m_filter; }
    int generation() const { return m_generation; }
    int totalClients() const { return m_total; }
    bool isLoading() const { return m_loading; }
    // Data changed while the list was hidden; it reloads when shown.
    bool isStale() const { return m_staleWhileHidden; }
    ClientsListModel* model() const { return m_model; }
    // One for each facet set in use, plus one for a chosen service.
    int activeFilterCount() const;
    bool isExporting() const { return m_exporting; }

public Q_SLOTS:
    // A new generation: everything read again. Rows on screen change in place (a changed row
    // changes; the selection, the current row and the scroll position stay).
    void refresh();
    // After a change of the tables the list shows: loads again; a hidden list (under an open
    // client) waits until it is shown again.
    void reloadWhenShown();
    // Picks the loaded rows that pass; keeps the rows on screen while something must be read.
    void setFilter(const ClientsListFilter& filter);
    // Opens "Nuevo cliente"; after a creation refreshes and goes to the new client.
    void openCreateDialog();
    // Writes the rows shown, in their order, with the current filter in words; the window stays
    // usable and a spinner shows beside "Exportar" until the file is written.
    void exportCsv();
    void exportPdf();

Q_SIGNALS:
    // After every load that reached the screen (rows, empty state or error), balances included.
    void loadFinished();
    // An export ended (written or failed).
    void exportFinished();
    // Whenever rows or the empty state reached the screen; on a first load the balances may
    // still be on their way ("…" until loadFinished). The first clients shown before the whole
    // list of the page's first load are not such rows.
    void rowsShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> load();
    QCoro::Task<void> loadServiceIds();
    // Shows the loaded rows that pass the current filter, or starts the read that is missing.
    // In place: the rows already shown change (see ClientsListModel::updateRows).
    void showFilteredOrLoad(bool inPlace = false);
    // The rows of a whole list (or its empty state) are on screen.
    bool rowsOnScreen() const;
    void openClientAt(const QModelIndex& index);
    // Reads which clients are principals and gives the rows their role icons.
    QCoro::Task<void> loadGroupRoles();
    QCoro::Task<void> runCreateDialog();
    QCoro::Task<void> runExport(bool pdf);
    void updateExportButton();
    void showLoading();
    void showRows();
    // The first clients of the first load, until the whole list is in.
    void showHead(const ClientsHead& head, const QHash<qint64, QString>& categorias,
                  const QHash<qint64, QString>& subcategorias);
    void noteFirstRowsPaint();
    void showError();
    void rebuildFiltersPanel();
    void toggleFilters();
    void updateHeader();
    void updateColumnWidths();
    void copySelection();

    ClientsListPageDeps m_deps;
    ClientsListFilter m_filter;
    bool m_panelOpen = false;
    int m_total = 0;
    int m_generation = 0;
    int m_shownGeneration = -1;
    quint64 m_loadSerial = 0;
    bool m_loading = false;
    bool m_readRunning = false;
    // A whole-list read is under way; it reads the group roles when it ends.
    bool m_groupRolesAfterLoad = false;
    // The first load reads the first screen of clients first; while they are shown, the model
    // holds no more than those.
    bool m_headRead = false;
    bool m_showingHead = false;
    // Set while the first load waits for its first rows to be painted before reading the rest;
    // the wait ends at that paint or, for a window that is not painted, after kHeadPaintWait.
    QPointer<QTimer> m_afterHeadPaint;
    static constexpr std::chrono::milliseconds kHeadPaintWait{1000};
    bool m_staleWhileHidden = false;
    // Every client of the generation `m_loadedGeneration`, as rows, and their services once read.
    std::shared_ptr<const QList<ClientListRow>> m_loaded;
    int m_loadedGeneration = -1;
    std::shared_ptr<const ClientServiceIds> m_serviceIds;

    QStackedWidget* m_area = nullptr;
    QWidget* m_loadingView = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_errorHost = nullptr;
    QLabel* m_subtitle = nullptr;
    QPushButton* m_filtersToggle = nullptr;
    QPushButton* m_export = nullptr;
    Spinner* m_exportSpinner = nullptr;
    bool m_exporting = false;
    QPushButton* m_newClient = nullptr;
    QWidget* m_panelHost = nullptr;
    QWidget* m_panel = nullptr;
    QLabel* m_countLine = nullptr;
    QWidget* m_headerDivider = nullptr;
    QStackedWidget* m_rowsArea = nullptr;
    QTableView* m_table = nullptr;
    QWidget* m_emptyHost = nullptr;
    QWidget* m_empty = nullptr;
    ClientsListModel* m_model = nullptr;
};

} // namespace tallyra
