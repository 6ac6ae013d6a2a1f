#pragma once

#include "client/presentation/entry_actions.h"
#include "client/presentation/ledger_entry_text.h"
#include "design_system/feedback/screen_write.h"
#include "client/domain/assignment.h"
#include "service_catalog/domain/service.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QDialog;

class QBoxLayout;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QHBoxLayout;
class QVBoxLayout;

namespace tallyra {

class Clock;
class ClientService;
class EntryListView;
class LedgerLookup;
class StatementView;
class DateField;
class LedgerService;
class MonthYearPicker;
class ServiceAssignment;
class ServiceCatalogService;
class ShowRevertedDeletedCtaCteNotifier;
class ShowRevertedDeletedDevengamientosNotifier;
class ShowRevertedDeletedPagosNotifier;
class DuplicateFeeAccrualException;
class MissingMasterFeeException;

struct CurrentAccountTabDeps {
    std::shared_ptr<LedgerService> ledger;
    std::shared_ptr<ClientService> clients;
    // Optional: service names in descriptions and the services that can be accrued.
    std::shared_ptr<ServiceCatalogService> catalogue;
    // Not owned; they outlive the tab (the composition root holds them).
    ShowRevertedDeletedCtaCteNotifier* showCtaCte = nullptr;
    ShowRevertedDeletedDevengamientosNotifier* showDevengamientos = nullptr;
    ShowRevertedDeletedPagosNotifier* showPagos = nullptr;
    std::shared_ptr<const Clock> clock;
    // Optional: the statement's "Exportar" menu beside the balance.
    std::function<QWidget*(qint64 clientId, QWidget* parent)> statementMenu;
};

// What "Devengar" shows when no catalogue price applies to the client on the period's first day:
// the service and the period, and where to set the price.
QString missingPriceMessage(const MissingMasterFeeException& missing);

// What the client page already loaded; the tab then shows it without loading it again.
struct CurrentAccountTabData {
    LedgerView ledger;
    QList<ServiceAssignment> assignments;
    QList<Service> services;
};

// The "Cuenta corriente" tab of a client: balance, payment and accrual forms, and the statement
// in the sub-tabs "Cta Cte", "Devengamientos (n)" and "Pagos (n)". Every change goes through
// the ledger service; while a call runs the buttons that start one are disabled.
class CurrentAccountTab final : public QWidget {
    Q_OBJECT
public:
    CurrentAccountTab(qint64 clientId, CurrentAccountTabDeps deps, QWidget* parent = nullptr);
    CurrentAccountTab(qint64 clientId, CurrentAccountTabDeps deps, std::optional<CurrentAccountTabData> preloaded,
                      QWidget* parent = nullptr);
    ~CurrentAccountTab() override;

    // The page's reload, called after every successful change instead of the tab's own reload.
    void setRefreshHandler(std::function<void()> refresh);
    // Loads the ledger, the assignments and the services again.
    void reload();

    bool isBusy() const { return m_busy; }
    bool isLoaded() const { return m_loaded; }
    const LedgerView& ledger() const { return m_ledger; }

protected:
    void resizeEvent(QResizeEvent* event) override;

Q_SIGNALS:
    // After every load, successful or not.
    void loaded();

private:
    void buildHeader(QVBoxLayout* column);
    void buildForms(QVBoxLayout* column);
    void buildStatement(QVBoxLayout* column);
    void rebuild();
    void refreshFees(const LedgerLookup& lookup);
    void rebuildAccrualChoices();
    void rebuildSwitch();
    void showBody(int index);
    void setBusy(bool busy);
    void refreshAfterChange();
    // A ledger write of this tab through the design system's helper: the tab busy while it
    // runs, `errorText` in a snack bar and the cause in the log when it fails.
    ScreenWrite write(const QString& action, const QString& errorText);
    void finishDialog(int result);
    bool showHistory(LedgerSubTab tab) const;
    void resetForms();
    QDateTime today() const;

    // Opens `dialog` over the tab and waits for its answer; none when the tab was closed meanwhile.
    // The dialog is deleted later: the caller reads it before it next waits.
    QCoro::Task<std::optional<int>> answerOf(QDialog* dialog);
    // Waits for a dialog that writes the ledger on its own (the tab busy meanwhile), then frees the
    // tab and reloads it when the dialog was accepted.
    QCoro::Task<void> runLedgerDialog(QDialog* dialog);
    QCoro::Task<void> load();
    void showLoaded(std::optional<LedgerView> ledger, QList<ServiceAssignment> assignments,
                    const QList<Service>& services);
    void showPayAmountError(const QString& error);
    QCoro::Task<void> registerPayment();
    QCoro::Task<void> accrue();
    QCoro::Task<void> openManualFeeDialog();
    QCoro::Task<void> revert(LedgerEntryView view);
    QCoro::Task<void> unrevert(qint64 reversalId);
    QCoro::Task<void> imputar(LedgerEntryView payment);
    QCoro::Task<void> editEntry(LedgerEntryView view);
    QCoro::Task<void> showDuplicateFeeDialog(qint64 serviceId, QString period, int state, QDateTime date);

    EntryActions actions();
    QWidget* buildFeesBody();
    QWidget* buildPaymentsBody();

    qint64 m_clientId;
    CurrentAccountTabDeps m_deps;
    std::function<void()> m_refresh;
    LedgerView m_ledger;
    QList<ServiceAssignment> m_assignments;
    QHash<qint64, QString> m_serviceNames;
    QHash<qint64, bool> m_serviceActive;
    bool m_busy = false;
    bool m_loaded = false;
    int m_feeFilter = 0;

    QLabel* m_balance = nullptr;
    QBoxLayout* m_formsLayout = nullptr;
    QWidget* m_formsDividerVertical = nullptr;
    QWidget* m_formsDividerHorizontal = nullptr;
    QLineEdit* m_payAmount = nullptr;
    QLabel* m_payAmountError = nullptr;
    DateField* m_payDate = nullptr;
    QLineEdit* m_payDescription = nullptr;
    QPushButton* m_register = nullptr;
    QWidget* m_accrualChoiceBox = nullptr;
    QComboBox* m_accrualChoice = nullptr;
    QLabel* m_noAccrualCandidates = nullptr;
    MonthYearPicker* m_accrualMonth = nullptr;
    QPushButton* m_accrue = nullptr;
    QPushButton* m_manualFee = nullptr;
    QHBoxLayout* m_switchHost = nullptr;
    QWidget* m_switch = nullptr;
    QTabBar* m_subTabs = nullptr;
    QStackedWidget* m_bodies = nullptr;
    StatementView* m_statement = nullptr;
    QLabel* m_feesEmpty = nullptr;
    QWidget* m_feeSegments = nullptr;
    QButtonGroup* m_feeButtons = nullptr;
    QLabel* m_feesFilteredEmpty = nullptr;
    QPushButton* m_feesShowAll = nullptr;
    EntryListView* m_feesList = nullptr;
    QLabel* m_paymentsEmpty = nullptr;
    EntryListView* m_paymentsList = nullptr;
    QLabel* m_loadError = nullptr;
};

} // namespace tallyra
