#pragma once

#include "client/presentation/client_page_context.h"
#include "client/presentation/entry_actions.h"
#include "client/presentation/ledger_entry_text.h"
#include "design_system/feedback/screen_write.h"
#include "ledger/application/current_account_service.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QDialog;

class QHBoxLayout;
class QLabel;
class QTabBar;
class QVBoxLayout;

namespace tallyra {

class Clock;
class CurrentAccountForms;
class CurrentPageStack;
class FeesBody;
class LedgerService;
class PaymentsBody;
class StatementView;
class ShowRevertedDeletedCtaCteNotifier;
class ShowRevertedDeletedDevengamientosNotifier;
class ShowRevertedDeletedPagosNotifier;

struct CurrentAccountTabDeps {
    // The tab's use cases; the ledger's own writes for the dialogs that make them.
    std::shared_ptr<CurrentAccountService> account;
    std::shared_ptr<LedgerService> ledger;
    // Not owned; they outlive the tab (the composition root holds them).
    ShowRevertedDeletedCtaCteNotifier* showCtaCte = nullptr;
    ShowRevertedDeletedDevengamientosNotifier* showDevengamientos = nullptr;
    ShowRevertedDeletedPagosNotifier* showPagos = nullptr;
    std::shared_ptr<const Clock> clock;
    // Optional: the statement's "Exportar" menu beside the balance.
    std::function<QWidget*(qint64 clientId, QWidget* parent)> statementMenu;
};

// The "Cuenta corriente" tab of a client: balance, payment and accrual forms, and the statement
// in the sub-tabs "Cta Cte", "Devengamientos (n)" and "Pagos (n)". It shows what the current
// account service reads and answers; while a call runs the buttons that start one are disabled.
// A new load changes the lists and labels in place: the forms, the scroll position and an open
// menu or dialog stay.
class CurrentAccountTab final : public QWidget, public ClientPageTab {
    Q_OBJECT
public:
    CurrentAccountTab(qint64 clientId, CurrentAccountTabDeps deps, QWidget* parent = nullptr);
    // `preloaded`: what the client page already read; the tab shows it without reading again.
    CurrentAccountTab(qint64 clientId, CurrentAccountTabDeps deps, std::optional<CurrentAccountData> preloaded,
                      QWidget* parent = nullptr);
    ~CurrentAccountTab() override;

    // The page's reload, called after every successful change instead of the tab's own reload.
    void setRefreshHandler(std::function<void()> refresh);
    // Loads the ledger, the assignments and the services again.
    void reload();
    // What the page read: shown in place.
    void setPageData(const ClientPageData& data) override;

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
    void buildStatement(QVBoxLayout* column);
    void rebuild();
    void rebuildSwitch();
    void showBody(int index);
    void setBusy(bool busy);
    void refreshAfterChange();
    // A ledger write of this tab through the design system's helper: the tab busy while it
    // runs, `errorText` in a snack bar and the cause in the log when it fails.
    ScreenWrite write(const QString& action, const QString& errorText);
    void finishDialog(int result);
    bool showHistory(LedgerSubTab tab) const;

    // Opens `dialog` over the tab and waits for its answer; none when the tab was closed meanwhile.
    // The dialog is deleted later: the caller reads it before it next waits.
    QCoro::Task<std::optional<int>> answerOf(QDialog* dialog);
    // Waits for a dialog that writes the ledger on its own (the tab busy meanwhile), then frees the
    // tab and reloads it when the dialog was accepted.
    QCoro::Task<void> runLedgerDialog(QDialog* dialog);
    QCoro::Task<void> load();
    void showLoaded(CurrentAccountData data);
    QCoro::Task<void> registerPayment();
    QCoro::Task<void> accrue();
    QCoro::Task<void> openManualFeeDialog();
    // The reason the user gives for reverting the entry; empty when they gave none.
    QCoro::Task<std::optional<QString>> askRevertReason(LedgerEntryView view);
    QCoro::Task<void> revert(LedgerEntryView view);
    QCoro::Task<void> unrevert(qint64 reversalId);
    QCoro::Task<void> imputar(LedgerEntryView payment);
    QCoro::Task<void> editEntry(LedgerEntryView view);
    QCoro::Task<void> showExistingAccrual(ExistingAccrual existing);

    EntryActions actions();

    qint64 m_clientId;
    CurrentAccountTabDeps m_deps;
    std::function<void()> m_refresh;
    LedgerView m_ledger;
    QHash<qint64, QString> m_serviceNames;
    bool m_busy = false;
    bool m_loaded = false;

    QLabel* m_balance = nullptr;
    CurrentAccountForms* m_forms = nullptr;
    QHBoxLayout* m_switchHost = nullptr;
    QWidget* m_switch = nullptr;
    QTabBar* m_subTabs = nullptr;
    CurrentPageStack* m_bodies = nullptr;
    StatementView* m_statement = nullptr;
    FeesBody* m_fees = nullptr;
    PaymentsBody* m_payments = nullptr;
    QLabel* m_loadError = nullptr;
};

} // namespace tallyra
