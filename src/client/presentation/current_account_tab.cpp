/*
 * Shows a client's current account and runs the user's actions on it. Data comes from the tab's
 * own load(), from the constructor or from the page through setPageData(), and all three meet in
 * showLoaded(), which stores it and calls rebuild() to refill the balance, the three lists and
 * their counts. Buttons and row menus start coroutines that mark the tab busy, ask through dialogs
 * where needed, write through the services and end in refreshAfterChange(). The tab can be
 * destroyed during any wait, so after one the code checks that it still exists before touching
 * members.
 */
#include "client/presentation/current_account_tab.h"

#include "client/presentation/cascade_revert_confirm_dialog.h"
#include "client/presentation/current_account_dialogs.h"
#include "client/presentation/current_account_forms.h"
#include "client/presentation/edit_entry_dialog.h"
#include "client/presentation/ledger_bodies.h"
#include "client/presentation/ledger_lookup.h"
#include "client/presentation/manual_fee_dialog.h"
#include "client/presentation/muted_label.h"
#include "client/presentation/payment_imputation_dialog.h"
#include "client/presentation/statement_view.h"
#include "design_system/feedback/dialog_await.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/snack_bar.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/text_theme.h"
#include "ledger/application/ledger_service.h"
#include "ledger/domain/ledger_errors.h"
#include "platform/clock.h"
#include "platform/studio_day.h"
#include "settings/application/preference_notifiers.h"
#include "shared/domain/number_text.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/logger.h"

#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTabBar>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// The sub-tab last chosen on any client's page during this run.
int g_rememberedSubTab = 0;


QFrame* card(QWidget* parent, const QString& name)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    setCard(frame);
    return frame;
}

QLabel* title(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    setTextRole(label, TextRole::titleMedium);
    return label;
}

// A failed save restores the old value in the notifier itself; the tab has nothing to add.
QCoro::Task<void> setQuietly(PreferenceNotifier<bool>* notifier, bool value)
{
    // Wrapped as a screen read at info level because nothing on the tab waits for the outcome; the
    // notifier's own signal redraws it.
    auto task = notifier->set(value);
    auto running = runScreenRead(QStringLiteral("CurrentAccountTab.showSwitch"), std::move(task), LogLevel::info);
    co_await std::move(running);
}

} // namespace

CurrentAccountTab::CurrentAccountTab(qint64 clientId, CurrentAccountTabDeps deps, QWidget* parent)
    : CurrentAccountTab(clientId, std::move(deps), std::nullopt, parent)
{
}

// Builds the widgets, connects them, then brings in the data, in that order because showLoaded()
// fills the forms and the lists. With `preloaded` no read is started, and loaded() is emitted
// inside the constructor, before a caller can connect to it.
CurrentAccountTab::CurrentAccountTab(qint64 clientId, CurrentAccountTabDeps deps,
                                     std::optional<CurrentAccountData> preloaded, QWidget* parent)
    : QWidget(parent), m_clientId(clientId), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("currentAccountTab"));
    // Set before the forms are built, because they read the clock while they are being
    // constructed.
    if (!m_deps.clock)
        m_deps.clock = std::make_shared<SystemClock>();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(16);
    buildHeader(column);
    m_forms = new CurrentAccountForms(m_deps.clock, content);
    column->addWidget(m_forms);
    buildStatement(column);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    connect(m_forms, &CurrentAccountForms::registerRequested, this, [this] {
        // The forms disable their buttons while busy; this check also stops a request that arrives
        // by another way from starting a second write.
        if (!m_busy)
            fireAndForget(registerPayment());
    });
    connect(m_forms, &CurrentAccountForms::accrueRequested, this, [this] {
        if (!m_busy)
            fireAndForget(accrue());
    });
    connect(m_forms, &CurrentAccountForms::manualFeeRequested, this, [this] {
        if (!m_busy)
            fireAndForget(openManualFeeDialog());
    });
    // Each of the three preferences is optional. A change in one redraws the lists and then the
    // switch, whose checked state is read from the same value.
    for (PreferenceNotifierBase* notifier : std::initializer_list<PreferenceNotifierBase*>{
             m_deps.showCtaCte, m_deps.showDevengamientos, m_deps.showPagos}) {
        if (!notifier)
            continue;
        connect(notifier, &PreferenceNotifierBase::changed, this, [this] {
            rebuild();
            rebuildSwitch();
        });
    }
    // Loading starts after the connections above, so a value that arrives during the call still
    // redraws the tab.
    if (m_deps.showCtaCte)
        m_deps.showCtaCte->load();
    if (m_deps.showDevengamientos)
        m_deps.showDevengamientos->load();
    if (m_deps.showPagos)
        m_deps.showPagos->load();
    if (preloaded)
        showLoaded(std::move(*preloaded));
    else
        reload();
}

CurrentAccountTab::~CurrentAccountTab() = default;

void CurrentAccountTab::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Side by side only when the card has room for both forms.
    // The card is laid out after this event: estimate its width from ours less the margins.
    const int margins = 48;
    // With 48 taken off for margins, a tab 548 wide leaves 500 and puts the forms side by side,
    // while 547 leaves 499 and stacks them.
    m_forms->setWide(event->size().width() - margins >= 500);
}

// Once set, the handler replaces the tab's own reload after a change; it does not run in addition
// to it.
void CurrentAccountTab::setRefreshHandler(std::function<void()> refresh)
{
    m_refresh = std::move(refresh);
}

void CurrentAccountTab::reload()
{
    fireAndForget(load());
}

// Used when the page has already read everything: it takes the same path as load() but starts no
// read.
void CurrentAccountTab::setPageData(const ClientPageData& data)
{
    showLoaded(CurrentAccountData{data.ledger, data.assignments, data.services});
}

void CurrentAccountTab::buildHeader(QVBoxLayout* column)
{
    QFrame* header = card(this, QStringLiteral("currentAccountHeader"));
    auto* row = new QHBoxLayout(header);
    row->addWidget(title(QStringLiteral("Cuenta corriente"), header));
    row->addStretch(1);
    m_balance = new QLabel(QStringLiteral("Saldo: ") + formatPesos(Money(0)), header);
    m_balance->setObjectName(QStringLiteral("balanceLine"));
    QFont font = m_balance->font();
    font.setWeight(QFont::DemiBold);
    m_balance->setFont(font);
    row->addWidget(m_balance);
    // The menu is optional. It is built for this client and gets the header as its parent.
    if (m_deps.statementMenu)
        row->addWidget(m_deps.statementMenu(m_clientId, header));
    column->addWidget(header);
}

void CurrentAccountTab::buildStatement(QVBoxLayout* column)
{
    QFrame* statement = card(this, QStringLiteral("currentAccountStatement"));
    auto* inner = new QVBoxLayout(statement);
    auto* header = new QHBoxLayout();
    header->addWidget(title(QStringLiteral("Extracto"), statement));
    header->addStretch(1);
    // The layout is kept because rebuildSwitch() takes the old checkbox out of it and adds a new
    // one each time the sub-tab changes.
    m_switchHost = header;
    inner->addLayout(header);

    m_subTabs = new QTabBar(statement);
    m_subTabs->setObjectName(QStringLiteral("ledgerSubTabs"));
    m_subTabs->setExpanding(false);
    m_subTabs->setUsesScrollButtons(true);
    // The order is a contract: the tab index is cast to LedgerSubTab and also picks the page of
    // m_bodies, so tabs, pages and enum values must agree (0 statement, 1 fees, 2 payments).
    // rebuild() also sets the titles of 1 and 2 by number.
    m_subTabs->addTab(QStringLiteral("Cta Cte"));
    m_subTabs->addTab(QStringLiteral("Devengamientos (0)"));
    m_subTabs->addTab(QStringLiteral("Pagos (0)"));
    inner->addWidget(m_subTabs, 0, Qt::AlignLeft);

    m_loadError = mutedWrappedLabel(QStringLiteral("No se pudo cargar la cuenta corriente."), statement,
                            QStringLiteral("ledgerLoadError"));
    setTextTone(m_loadError, TextTone::error);
    m_loadError->hide();
    inner->addWidget(m_loadError);

    m_bodies = new CurrentPageStack(statement);
    m_bodies->setObjectName(QStringLiteral("ledgerBodies"));
    const EntryActions rowActions = actions();
    m_statement = new StatementView(rowActions, m_bodies);
    m_fees = new FeesBody(rowActions, m_bodies);
    m_payments = new PaymentsBody(rowActions, m_bodies);
    m_bodies->addWidget(m_statement);
    m_bodies->addWidget(m_fees);
    m_bodies->addWidget(m_payments);
    // A body that changes its own list, for instance through its filter, may need another height,
    // so the shown page is selected and fitted again.
    connect(m_fees, &FeesBody::relisted, this, [this] { showBody(m_bodies->currentIndex()); });
    // Nothing to list until the first load arrives.
    m_bodies->hide();
    inner->addWidget(m_bodies);
    column->addWidget(statement);

    // Done before currentChanged is connected, so restoring the remembered tab does not run the
    // handler. The explicit showBody() and rebuildSwitch() calls do that work for the first
    // display.
    if (g_rememberedSubTab >= 0 && g_rememberedSubTab <= 2)
        m_subTabs->setCurrentIndex(g_rememberedSubTab);
    showBody(m_subTabs->currentIndex());
    connect(m_subTabs, &QTabBar::currentChanged, this, [this](int index) {
        // A tab bar reports -1 when it has no current tab; that must not be remembered or used as
        // a page number.
        if (index < 0)
            return;
        g_rememberedSubTab = index;
        showBody(index);
        rebuildSwitch();
    });
    rebuildSwitch();
}

// A missing notifier and a preference without a value yet both read as false, so history stays
// hidden until a stored value says otherwise.
bool CurrentAccountTab::showHistory(LedgerSubTab tab) const
{
    switch (tab) {
    case LedgerSubTab::ctaCte:
        return m_deps.showCtaCte && m_deps.showCtaCte->value().value_or(false);
    case LedgerSubTab::devengamientos:
        return m_deps.showDevengamientos && m_deps.showDevengamientos->value().value_or(false);
    case LedgerSubTab::pagos:
        return m_deps.showPagos && m_deps.showPagos->value().value_or(false);
    }
    return false;
}

// Replaces the checkbox instead of updating it, because each sub-tab writes to a different
// preference and the connection holds that notifier.
void CurrentAccountTab::rebuildSwitch()
{
    // The old switch may be the one whose toggle led here: let it finish its signal first.
    if (m_switch) {
        m_switch->hide();
        m_switchHost->removeWidget(m_switch);
        m_switch->deleteLater();
        m_switch = nullptr;
    }
    const auto tab = static_cast<LedgerSubTab>(m_subTabs->currentIndex());
    PreferenceNotifier<bool>* notifier = nullptr;
    if (tab == LedgerSubTab::ctaCte)
        notifier = m_deps.showCtaCte;
    else if (tab == LedgerSubTab::devengamientos)
        notifier = m_deps.showDevengamientos;
    else
        notifier = m_deps.showPagos;
    auto* box = new QCheckBox(QStringLiteral("Mostrar revertidos/eliminados"), this);
    box->setObjectName(QStringLiteral("showRevertedDeleted"));
    box->setLayoutDirection(Qt::RightToLeft);
    setTextTone(box, TextTone::muted);
    // Set before the toggled signal is connected, so showing the stored value is not taken for a
    // click and written back.
    box->setChecked(showHistory(tab));
    // Without a preference to store the choice, the switch is shown unchecked and disabled.
    box->setEnabled(notifier != nullptr);
    if (notifier) {
        connect(box, &QCheckBox::toggled, this, [notifier](bool on) { fireAndForget(setQuietly(notifier, on)); });
    }
    m_switch = box;
    m_switchHost->addWidget(box);
}

// The flag and the widgets change together: the flag guards the entry points, the disabled widgets
// show it to the user. Code that sets true before a dialog must also set false on each path where
// the tab survives.
void CurrentAccountTab::setBusy(bool busy)
{
    m_busy = busy;
    m_forms->setBusy(busy);
    // The rows' menus and "Imputar" buttons.
    if (m_bodies)
        m_bodies->setEnabled(!busy);
}

// With a page handler the page decides what to read, and the fee filter is kept. Without one the
// tab resets the filter and reloads itself.
void CurrentAccountTab::refreshAfterChange()
{
    if (m_refresh) {
        m_refresh();
        return;
    }
    m_fees->resetFilter();
    reload();
}

// Opens a dialog and returns its result, or nothing when the tab was destroyed meanwhile; in that
// case the caller must return without using members.
QCoro::Task<std::optional<int>> CurrentAccountTab::answerOf(QDialog* dialog)
{
    QPointer<CurrentAccountTab> self(this);
    const QPointer<QDialog> guard(dialog);
    auto waiting = openAndWait(dialog);
    const int answer = co_await std::move(waiting);
    if (!self)
        co_return std::nullopt;
    // Deletion waits for the event loop, so the caller that resumes with the answer can still read
    // the dialog's fields. askRevertReason() depends on this; deleting the dialog here at once
    // would leave it with dangling pointers.
    if (guard)
        guard->deleteLater();
    co_return answer;
}

// The end of every dialog that may have changed the ledger on its own.
void CurrentAccountTab::finishDialog(int result)
{
    // Busy ends first, so a cancelled dialog gives the controls back too. The reload is for
    // accepted dialogs.
    setBusy(false);
    if (result == QDialog::Accepted)
        refreshAfterChange();
}

// The callbacks are handed to the list widgets and hold the tab through a QPointer, so a late call
// finds null and does nothing. Each also refuses to start while another action is running.
EntryActions CurrentAccountTab::actions()
{
    QPointer<CurrentAccountTab> self(this);
    EntryActions actions;
    actions.edit = [self](const LedgerEntryView& view) {
        if (self && !self->m_busy)
            fireAndForget(self->editEntry(view));
    };
    actions.imputar = [self](const LedgerEntryView& view) {
        if (self && !self->m_busy)
            fireAndForget(self->imputar(view));
    };
    actions.revert = [self](const LedgerEntryView& view) {
        if (self && !self->m_busy)
            fireAndForget(self->revert(view));
    };
    actions.unrevert = [self](qint64 reversalId) {
        if (self && !self->m_busy)
            fireAndForget(self->unrevert(reversalId));
    };
    return actions;
}

// Redraws everything from m_ledger and m_serviceNames without reading data, which is why a change
// of preference can call it directly.
void CurrentAccountTab::rebuild()
{
    const qint64 balance = m_ledger.balance.cents();
    m_balance->setText(QStringLiteral("Saldo: ") + formatPesos(m_ledger.balance));
    // The sign of the cents picks the tone: 1 gives error, -1 gives info and 0 gives muted.
    setTextTone(m_balance, balance > 0 ? TextTone::error : balance < 0 ? TextTone::info : TextTone::muted);

    // One pass over the ledger serves every list below.
    const LedgerLookup lookup(m_ledger.entries);
    m_statement->setLedger(m_ledger, m_serviceNames, showHistory(LedgerSubTab::ctaCte), lookup);
    // setLedger() returns the number that goes into the tab's title, so list and count come from
    // the same pass and the same history setting.
    const int fees = m_fees->setLedger(m_ledger, m_serviceNames, lookup, showHistory(LedgerSubTab::devengamientos));
    m_subTabs->setTabText(1, QStringLiteral("Devengamientos (%1)").arg(formatCount(fees)));
    const int payments = m_payments->setLedger(m_ledger, m_serviceNames, lookup, showHistory(LedgerSubTab::pagos));
    m_subTabs->setTabText(2, QStringLiteral("Pagos (%1)").arg(formatCount(payments)));

    // A preference can trigger a rebuild before the first load has ended; m_loaded keeps the empty
    // lists hidden until then.
    m_bodies->setVisible(m_loaded);
    showBody(m_subTabs->currentIndex());
}

void CurrentAccountTab::showBody(int index)
{
    m_bodies->setCurrentIndex(index);
    // Fitting follows the page change because it works on the page that is current.
    m_bodies->fitCurrentPage();
}

// The client id and the account are taken before the wait. Afterwards the tab may be gone, and the
// data is then dropped.
QCoro::Task<void> CurrentAccountTab::load()
{
    QPointer<CurrentAccountTab> self(this);
    // Held here: the read outlives a tab closed meanwhile.
    const std::shared_ptr<CurrentAccountService> account = m_deps.account;
    // A ledger that cannot be read shows the tab's load error; missing assignments or services
    // only leave their names out.
    auto reading = account->load(m_clientId);
    CurrentAccountData data = co_await std::move(reading);
    if (self)
        showLoaded(std::move(data));
}

// A result without a ledger shows the error and leaves the previous ledger on screen, while names
// and assignments are still replaced. The names are rebuilt before setAccrualChoices() and
// rebuild(), as both use them.
void CurrentAccountTab::showLoaded(CurrentAccountData data)
{
    m_loaded = true;
    m_loadError->setVisible(!data.ledger);
    if (data.ledger)
        m_ledger = std::move(*data.ledger);
    m_serviceNames.clear();
    QHash<qint64, bool> active;
    for (const Service& service : std::as_const(data.services)) {
        // Inactive services keep their names here, because old entries still refer to them; the
        // `active` map affects just the choices for a new accrual.
        m_serviceNames.insert(service.id(), service.name());
        active.insert(service.id(), service.active());
    }
    m_forms->setAccrualChoices(data.assignments, m_serviceNames, active);
    rebuild();
    Q_EMIT loaded();
}

// The options shared by the tab's own writes. onBusy captures a plain `this`, so they are meant
// for writes that are run with this tab as their owner.
ScreenWrite CurrentAccountTab::write(const QString& action, const QString& errorText)
{
    ScreenWrite options;
    options.context = QStringLiteral("CurrentAccountTab.") + action;
    options.errorText = errorText;
    options.onBusy = [this](bool busy) { setBusy(busy); };
    return options;
}

// There are three endings: no answer at all, an answer without an entry id, which shows its
// refusal and keeps what was typed, and an entry id, which empties the form and refreshes.
QCoro::Task<void> CurrentAccountTab::registerPayment()
{
    const PaymentFields typed = m_forms->payment();
    // The user's calendar day, stored as that day at 00:00 UTC.
    const QDate day = typed.date.value_or(studioDayValueOf(m_deps.clock->nowUtc())).toUTC().date();
    const std::shared_ptr<CurrentAccountService> account = m_deps.account;
    auto task = account->registerPayment(m_clientId, TypedPayment{typed.amount, day, typed.description});
    auto running = runScreenWriteFor(this, write(QStringLiteral("registerPayment"),
                                                 QStringLiteral("No se pudo registrar el pago.")),
                                     std::move(task));
    const std::optional<TypedPaymentAnswer> answer = co_await std::move(running);
    // Only while the tab lives: what cannot be read is said at the field and nothing was sent.
    if (!answer)
        co_return;
    // Set on success as well: an empty refusal removes an error left by an earlier try.
    m_forms->showPayAmountError(answer->refusal);
    if (!answer->entryId)
        co_return;
    m_forms->clearPayment();
    refreshAfterChange();
}

// The outcome has two levels. An empty outer value ends the action with no accrual to report, an
// empty inner value means the accrual was created, and a value inside is the accrual that already
// exists for that service and period.
QCoro::Task<void> CurrentAccountTab::accrue()
{
    const std::optional<qint64> chosen = m_forms->accrualAssignment();
    if (!chosen)
        co_return;
    QPointer<CurrentAccountTab> self(this);
    const std::shared_ptr<CurrentAccountService> account = m_deps.account;
    auto task = account->accrue(*chosen, m_forms->accrualPeriod());
    ScreenWrite options =
        write(QStringLiteral("accrue"), QStringLiteral("No se pudo devengar el honorario. Verificá período y asignación."));
    // Rethrowing is how the type of a stored exception is found. A missing price gets a message
    // naming service and period; for anything else the empty string leaves errorText in use.
    options.errorTextFor = [](const std::exception_ptr& failure) -> QString {
        try {
            std::rethrow_exception(failure);
        } catch (const MissingMasterFeeException& missing) {
            return missingPriceMessage(missing);
        } catch (...) {
            return QString(); // the general text
        }
    };
    auto running = runScreenWriteFor(this, std::move(options), std::move(task));
    const std::optional<std::optional<ExistingAccrual>> outcome = co_await std::move(running);
    if (!outcome)
        co_return;
    if (!*outcome) {
        m_forms->clearAccrual();
        refreshAfterChange();
        co_return;
    }
    // The write is over at this point, so the tab is marked busy again for as long as the notice
    // is open.
    setBusy(true);
    auto dialog = showExistingAccrual(**outcome);
    co_await std::move(dialog);
    if (self)
        setBusy(false);
}

// `existing` is taken by value because the coroutine still reads it after waiting for the dialog,
// when the caller's object might be gone. A service without a known name is shown by its id, such
// as "servicio #7".
QCoro::Task<void> CurrentAccountTab::showExistingAccrual(ExistingAccrual existing)
{
    const QString service = m_serviceNames.contains(existing.serviceId)
                                ? m_serviceNames.value(existing.serviceId)
                                : QStringLiteral("servicio #%1").arg(existing.serviceId);
    auto waiting = answerOf(existingAccrualDialog(this, existing, service));
    const std::optional<int> result = co_await std::move(waiting);
    if (!result || *result != QDialog::Accepted)
        co_return;
    // The tab bar's handler reacts to this change: it remembers the sub-tab, shows the fees and
    // rebuilds the switch.
    m_subTabs->setCurrentIndex(static_cast<int>(LedgerSubTab::devengamientos));
    // Reverted and deleted accruals are history rows, so the fees' history switch is turned on for
    // them; otherwise the user would land on a list without the row.
    const bool hidden =
        existing.state == LedgerEntryState::reverted || existing.state == LedgerEntryState::deletedHistorical;
    if (hidden && m_deps.showDevengamientos) {
        auto set = m_deps.showDevengamientos->set(true);
        auto running = runScreenRead(QStringLiteral("CurrentAccountTab.showDevengamientos"), std::move(set),
                                     LogLevel::info);
        co_await std::move(running);
    }
}

// Common ending for dialogs that write to the ledger themselves. The caller sets busy before, and
// finishDialog() releases it unless the tab is gone.
QCoro::Task<void> CurrentAccountTab::runLedgerDialog(QDialog* dialog)
{
    auto waiting = answerOf(dialog);
    const std::optional<int> result = co_await std::move(waiting);
    if (result)
        finishDialog(*result);
}

// Not a coroutine itself: it returns the task of runLedgerDialog(), so busy is set and the dialog
// is built in the call, before any wait.
QCoro::Task<void> CurrentAccountTab::openManualFeeDialog()
{
    setBusy(true);
    return runLedgerDialog(new ManualFeeDialog(m_clientId, m_deps.ledger, m_deps.clock, this));
}

QCoro::Task<void> CurrentAccountTab::editEntry(LedgerEntryView view)
{
    setBusy(true);
    return runLedgerDialog(new EditEntryDialog(view.entry, m_deps.ledger, m_deps.clock, this));
}

// Returns one of three things: nothing when the tab is gone, an empty string when the user
// cancelled, and otherwise the reason. revert() relies on the difference, since busy must be
// released in the second case and the tab must not be touched in the first.
QCoro::Task<std::optional<QString>> CurrentAccountTab::askRevertReason(LedgerEntryView view)
{
    QPointer<CurrentAccountTab> self(this);
    // Without the preview the plain confirmation is used.
    auto previewTask = m_deps.ledger->describeRevertCascade(view.entry.id);
    auto reading = runScreenRead(QStringLiteral("CurrentAccountTab.revertPreview (entry %1)").arg(view.entry.id),
                                 std::move(previewTask), LogLevel::info);
    const ScreenRead<RevertCascadePreview> preview = co_await std::move(reading);
    if (!self)
        co_return std::nullopt;
    // A destructive reversal uses a single dialog that warns and collects the reason. In other
    // cases, including a failed preview, a plain question is followed by the reason dialog.
    if (preview.value && preview.value->isDestructive()) {
        auto* dialog = new CascadeRevertConfirmDialog(view.entry, *preview.value, this);
        auto waiting = answerOf(dialog);
        const std::optional<int> answer = co_await std::move(waiting);
        if (!answer)
            co_return std::nullopt;
        // `dialog` is still valid here because answerOf() only scheduled its deletion. It must be
        // read before another wait.
        co_return *answer == QDialog::Accepted ? dialog->reason() : QString();
    }
    auto confirming = answerOf(revertConfirmDialog(this));
    const std::optional<int> answer = co_await std::move(confirming);
    // Splits the two ways of not going on: no answer stays empty for a closed tab, and a refusal
    // becomes the empty string.
    if (!answer || *answer != QDialog::Accepted)
        co_return answer ? std::optional<QString>(QString()) : std::nullopt;
    // revertReasonDialog() fills the pointer while the argument of answerOf() is evaluated, so it
    // is set before the wait begins.
    QLineEdit* field = nullptr;
    auto asking = answerOf(revertReasonDialog(this, &field));
    const std::optional<int> given = co_await std::move(asking);
    if (!given)
        co_return std::nullopt;
    co_return *given == QDialog::Accepted ? field->text().trimmed() : QString();
}

// Busy is set before the preview is read, so no other action can start between the click and the
// first dialog.
QCoro::Task<void> CurrentAccountTab::revert(LedgerEntryView view)
{
    setBusy(true);
    auto asking = askRevertReason(view);
    const std::optional<QString> reason = co_await std::move(asking);
    // None: the tab was closed meanwhile.
    if (!reason)
        co_return;
    // The reason doubles as the consent: without text nothing is sent to the ledger.
    if (reason->isEmpty()) {
        setBusy(false);
        co_return;
    }
    auto task = m_deps.ledger->revertEntry(view.entry.id, *reason);
    auto running = runScreenWriteFor(this, write(QStringLiteral("revert"), QStringLiteral("No se pudo anular el movimiento.")),
                                     std::move(task));
    const std::optional<qint64> reversal = co_await std::move(running);
    if (reversal)
        refreshAfterChange();
}

// The ledger is copied into the coroutine before the dialog opens. Closing the tab ends the action
// before the write; cancelling gives the controls back.
QCoro::Task<void> CurrentAccountTab::unrevert(qint64 reversalId)
{
    const std::shared_ptr<LedgerService> ledger = m_deps.ledger;
    setBusy(true);
    auto waiting = answerOf(unrevertConfirmDialog(this));
    const std::optional<int> answer = co_await std::move(waiting);
    if (!answer)
        co_return;
    if (*answer != QDialog::Accepted) {
        setBusy(false);
        co_return;
    }
    auto task = ledger->unrevertEntry(reversalId);
    auto running = runScreenWrite(this, write(QStringLiteral("unrevert"), QStringLiteral("No se pudo revertir la anulación.")),
                                  std::move(task));
    const bool done = co_await std::move(running);
    if (done)
        refreshAfterChange();
}

// Reads the account again, offers the pending fees in a dialog and lets the dialog do the writing.
// A change noticed along the way refreshes the tab even if the user applies nothing.
QCoro::Task<void> CurrentAccountTab::imputar(LedgerEntryView shownPayment)
{
    QPointer<CurrentAccountTab> self(this);
    setBusy(true);
    const std::shared_ptr<LedgerService> ledger = m_deps.ledger;
    const qint64 clientId = m_clientId;
    // Taken now because shownPayment is moved into the reading below and must not be read after
    // that.
    const qint64 paymentId = shownPayment.entry.id;
    // The dialog works on the account as it is now, not as this page last read it: another write
    // may have changed a fee or the payment since.
    const std::shared_ptr<CurrentAccountService> account = m_deps.account;
    auto reading = account->imputationChoice(clientId, std::move(shownPayment), m_ledger);
    const ImputationChoice choice = co_await std::move(reading);
    if (!self)
        co_return;
    // With nothing to impute no dialog opens. Busy is released here by hand, and the tab is
    // refreshed if what it showed was out of date.
    if (choice.pendingFees.isEmpty()) {
        SnackBarRequest request;
        request.message = QStringLiteral("No hay fees pendientes para imputar.");
        request.duration = std::chrono::milliseconds(4000);
        SnackBarHost::of(this)->enqueue(std::move(request));
        setBusy(false);
        if (choice.changedSinceShown)
            refreshAfterChange();
        co_return;
    }
    // Both callbacks capture the shared ledger and plain ids instead of the tab, so the dialog can
    // use them without depending on the tab's members.
    PaymentImputationDialog::ApplyFn apply = [ledger, paymentId](QList<FeeImputation> imputations) {
        return ledger->applyPayments(paymentId, std::move(imputations));
    };
    PaymentImputationDialog::ReloadFn reload = [ledger, clientId] { return ledger->getClientLedger(clientId); };
    auto* dialog = new PaymentImputationDialog(choice.payment, choice.pendingFees, m_serviceNames, std::move(apply),
                                               std::move(reload), this);
    const QPointer<PaymentImputationDialog> imputation(dialog);
    auto waiting = answerOf(dialog);
    const std::optional<int> result = co_await std::move(waiting);
    if (!result)
        co_return;
    // The pointer is still set in the usual case, as the deletion is pending; the check covers a
    // dialog destroyed earlier.
    const bool changed = choice.changedSinceShown || (imputation && imputation->sawChangedAccount());
    // A cancelled dialog counts as accepted when the account had changed, for finishDialog()
    // refreshes on Accepted alone and the lists would otherwise stay old.
    finishDialog(changed ? QDialog::Accepted : *result);
}

} // namespace tallyra
