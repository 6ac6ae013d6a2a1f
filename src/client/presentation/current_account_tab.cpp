#include "client/presentation/current_account_tab.h"

#include "client/application/client_service.h"
#include "client/presentation/cascade_revert_confirm_dialog.h"
#include "design_system/components/form_dialog_parts.h"
#include "design_system/feedback/confirm_dialog.h"
#include "design_system/feedback/dialog_await.h"
#include "client/presentation/edit_entry_dialog.h"
#include "client/presentation/entry_row.h"
#include "client/presentation/ledger_lookup.h"
#include "client/presentation/manual_fee_dialog.h"
#include "client/presentation/payment_imputation_dialog.h"
#include "client/presentation/statement_view.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/snack_bar.h"
#include "design_system/feedback/snack_bars.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/text_theme.h"
#include "ledger/application/ledger_service.h"
#include "ledger/domain/ledger_errors.h"
#include "platform/clock.h"
#include "platform/studio_day.h"
#include "service_catalog/application/service_catalog_service.h"
#include "settings/application/preference_notifiers.h"
#include "shared/domain/date_functions.h"
#include "shared/domain/typed_pesos.h"
#include "shared/logging/logger.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/presentation/date_field.h"
#include "shared/presentation/month_year_picker.h"
#include "shared/domain/number_text.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tallyra {

namespace {

// The sub-tab last chosen on any client's page during this run.
int g_rememberedSubTab = 0;

QLabel* mutedText(const QString& text, QWidget* parent, const QString& name = {})
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    setTextTone(label, TextTone::muted);
    return label;
}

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

// A question with "Cancelar" and a filled confirm button.
QDialog* confirmDialog(QWidget* parent, const QString& name, const QString& question, const QString& detail,
                       const QString& confirmLabel)
{
    return makeConfirmDialog(parent, Confirmation{name, question, detail, confirmLabel});
}

QDialog* reasonDialog(QWidget* parent, QLineEdit** field)
{
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("revertReasonDialog"));
    dialog->setWindowTitle(QStringLiteral("Motivo de la anulación"));
    dialog->setMaximumWidth(420);
    auto* column = new QVBoxLayout(dialog);
    auto* heading = new QLabel(QStringLiteral("Motivo de la anulación"), dialog);
    setTextRole(heading, TextRole::titleMedium);
    column->addWidget(heading);
    column->addWidget(new QLabel(QStringLiteral("Motivo"), dialog));
    auto* edit = new QLineEdit(dialog);
    edit->setObjectName(QStringLiteral("revertReason"));
    column->addWidget(edit);
    column->addWidget(mutedText(QStringLiteral("Requerido — queda registrado con la anulación."), dialog));
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), dialog);
    cancel->setObjectName(QStringLiteral("confirmCancel"));
    setButtonVariant(cancel, ButtonVariant::text);
    auto* confirm = new QPushButton(QStringLiteral("Anular"), dialog);
    confirm->setObjectName(QStringLiteral("confirmAccept"));
    setButtonVariant(confirm, ButtonVariant::filled);
    confirm->setEnabled(false);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    QObject::connect(edit, &QLineEdit::textChanged, confirm,
                     [confirm](const QString& text) { confirm->setEnabled(!text.trimmed().isEmpty()); });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    // Enter gives "Anular" once there is a reason, never "Cancelar".
    confirm->setDefault(true);
    keepEnterForDefaultButton(dialog);
    edit->setFocus();
    *field = edit;
    return dialog;
}

// A failed save restores the old value in the notifier itself; the tab has nothing to add.
QCoro::Task<void> setQuietly(PreferenceNotifier<bool>* notifier, bool value)
{
    auto task = notifier->set(value);
    auto running = runScreenRead(QStringLiteral("CurrentAccountTab.showSwitch"), std::move(task), LogLevel::info);
    co_await std::move(running);
}

QString formatDateAr(const QDateTime& instant)
{
    // A date-only value at 00:00 UTC: its UTC day is the day meant.
    return instant.toUTC().date().toString(QStringLiteral("dd/MM/yyyy"));
}

} // namespace

CurrentAccountTab::CurrentAccountTab(qint64 clientId, CurrentAccountTabDeps deps, QWidget* parent)
    : CurrentAccountTab(clientId, std::move(deps), std::nullopt, parent)
{
}

CurrentAccountTab::CurrentAccountTab(qint64 clientId, CurrentAccountTabDeps deps,
                                     std::optional<CurrentAccountTabData> preloaded, QWidget* parent)
    : QWidget(parent), m_clientId(clientId), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("currentAccountTab"));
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
    buildForms(column);
    buildStatement(column);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    for (PreferenceNotifierBase* notifier : std::initializer_list<PreferenceNotifierBase*>{
             m_deps.showCtaCte, m_deps.showDevengamientos, m_deps.showPagos}) {
        if (!notifier)
            continue;
        connect(notifier, &PreferenceNotifierBase::changed, this, [this] {
            rebuild();
            rebuildSwitch();
        });
    }
    if (m_deps.showCtaCte)
        m_deps.showCtaCte->load();
    if (m_deps.showDevengamientos)
        m_deps.showDevengamientos->load();
    if (m_deps.showPagos)
        m_deps.showPagos->load();
    if (preloaded)
        showLoaded(std::move(preloaded->ledger), std::move(preloaded->assignments), preloaded->services);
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
    const bool wide = event->size().width() - margins >= 500;
    m_formsLayout->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_formsDividerVertical->setVisible(wide);
    m_formsDividerHorizontal->setVisible(!wide);
}

void CurrentAccountTab::setRefreshHandler(std::function<void()> refresh)
{
    m_refresh = std::move(refresh);
}

void CurrentAccountTab::reload()
{
    fireAndForget(load());
}

QDateTime CurrentAccountTab::today() const
{
    // The user's calendar day, stored as that day at 00:00 UTC.
    return studioDayValueOf(m_deps.clock->nowUtc());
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
    if (m_deps.statementMenu)
        row->addWidget(m_deps.statementMenu(m_clientId, header));
    column->addWidget(header);
}

void CurrentAccountTab::buildForms(QVBoxLayout* column)
{
    QFrame* forms = card(this, QStringLiteral("currentAccountForms"));
    auto* row = new QBoxLayout(QBoxLayout::LeftToRight, forms);
    m_formsLayout = row;

    auto* pay = new QVBoxLayout();
    pay->addWidget(title(QStringLiteral("Registrar pago"), forms));
    pay->addWidget(new QLabel(QStringLiteral("Monto (pesos)"), forms));
    m_payAmount = new QLineEdit(forms);
    m_payAmount->setObjectName(QStringLiteral("payAmount"));
    m_payAmount->setPlaceholderText(QStringLiteral("Monto (pesos)"));
    m_payAmount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    pay->addWidget(m_payAmount);
    m_payAmountError = mutedText(QString(), forms, QStringLiteral("payAmountError"));
    setTextTone(m_payAmountError, TextTone::error);
    m_payAmountError->hide();
    pay->addWidget(m_payAmountError);
    connect(m_payAmount, &QLineEdit::textEdited, this, [this] { showPayAmountError(QString()); });
    m_payDate = new DateField(today(), QStringLiteral("Fecha"), m_deps.clock.get(), forms);
    m_payDate->setObjectName(QStringLiteral("payDate"));
    pay->addWidget(m_payDate);
    pay->addWidget(new QLabel(QStringLiteral("Descripción (opcional)"), forms));
    m_payDescription = new QLineEdit(forms);
    m_payDescription->setObjectName(QStringLiteral("payDescription"));
    m_payDescription->setPlaceholderText(QStringLiteral("Descripción (opcional)"));
    pay->addWidget(m_payDescription);
    m_register = new QPushButton(QStringLiteral("Registrar"), forms);
    m_register->setObjectName(QStringLiteral("registerPayment"));
    setButtonVariant(m_register, ButtonVariant::filled);
    pay->addWidget(m_register, 0, Qt::AlignLeft);
    pay->addStretch(1);
    row->addLayout(pay, 1);
    m_formsDividerVertical = makeDivider(Qt::Vertical, forms);
    m_formsDividerHorizontal = makeDivider(Qt::Horizontal, forms);
    m_formsDividerHorizontal->hide();
    row->addWidget(m_formsDividerVertical);
    row->addWidget(m_formsDividerHorizontal);

    auto* accrual = new QVBoxLayout();
    accrual->addWidget(title(QStringLiteral("Devengar honorario"), forms));
    m_noAccrualCandidates = mutedText(QStringLiteral("No hay servicios activos para devengar."), forms,
                                      QStringLiteral("noAccrualCandidates"));
    accrual->addWidget(m_noAccrualCandidates);
    m_accrualChoiceBox = new QWidget(forms);
    auto* choiceColumn = new QVBoxLayout(m_accrualChoiceBox);
    choiceColumn->setContentsMargins(0, 0, 0, 0);
    choiceColumn->addWidget(new QLabel(QStringLiteral("Asignación activa"), m_accrualChoiceBox));
    m_accrualChoice = new QComboBox(m_accrualChoiceBox);
    m_accrualChoice->setObjectName(QStringLiteral("accrualAssignment"));
    choiceColumn->addWidget(m_accrualChoice);
    accrual->addWidget(m_accrualChoiceBox);
    const QDate now = studioToday(*m_deps.clock);
    m_accrualMonth = new MonthYearPicker(now.year(), now.month(), QStringLiteral("Mes"), QStringLiteral("Año"),
                                         m_deps.clock.get(), forms);
    m_accrualMonth->setObjectName(QStringLiteral("accrualMonth"));
    accrual->addWidget(m_accrualMonth);
    auto* accrualButtons = new QHBoxLayout();
    m_accrue = new QPushButton(QStringLiteral("Devengar"), forms);
    m_accrue->setObjectName(QStringLiteral("accrue"));
    setButtonVariant(m_accrue, ButtonVariant::filled);
    m_manualFee = new QPushButton(QStringLiteral("Cargar honorario manual"), forms);
    m_manualFee->setObjectName(QStringLiteral("manualFee"));
    setButtonVariant(m_manualFee, ButtonVariant::outlined);
    accrualButtons->addWidget(m_accrue);
    accrualButtons->addWidget(m_manualFee);
    accrualButtons->addStretch(1);
    accrual->addLayout(accrualButtons);
    accrual->addStretch(1);
    row->addLayout(accrual, 1);
    column->addWidget(forms);

    connect(m_register, &QPushButton::clicked, this, [this] {
        if (!m_busy)
            fireAndForget(registerPayment());
    });
    connect(m_accrue, &QPushButton::clicked, this, [this] {
        if (!m_busy)
            fireAndForget(accrue());
    });
    connect(m_manualFee, &QPushButton::clicked, this, [this] {
        if (!m_busy)
            fireAndForget(openManualFeeDialog());
    });
    connect(m_accrualChoice, &QComboBox::currentIndexChanged, this, [this] { setBusy(m_busy); });
    rebuildAccrualChoices();
}

namespace {

// A stacked widget sized by the page shown, not by the tallest one: a short "Pagos" list is not
// stretched to the height of a long statement.
class CurrentPageStack final : public QStackedWidget {
public:
    explicit CurrentPageStack(QWidget* parent) : QStackedWidget(parent)
    {
        // Otherwise the layout pins the minimum height to the tallest page.
        layout()->setSizeConstraint(QLayout::SetNoConstraint);
    }

    QSize sizeHint() const override
    {
        QWidget* page = currentWidget();
        return page ? page->sizeHint() : QStackedWidget::sizeHint();
    }
    QSize minimumSizeHint() const override
    {
        QWidget* page = currentWidget();
        return page ? page->minimumSizeHint() : QStackedWidget::minimumSizeHint();
    }

    // The layout asks the pages for their height at a width and takes the largest; capping the
    // height at what the page shown needs keeps the others out of it.
    void fitCurrentPage()
    {
        QWidget* page = currentWidget();
        if (!page) {
            setMaximumHeight(QWIDGETSIZE_MAX);
            return;
        }
        const int needed = qMax(page->hasHeightForWidth() ? page->heightForWidth(width()) : page->sizeHint().height(),
                                page->minimumSizeHint().height());
        // A page that has no size yet gives -1: leave the height free until it has one.
        setMaximumHeight(needed > 0 ? needed : QWIDGETSIZE_MAX);
        updateGeometry();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QStackedWidget::resizeEvent(event);
        if (event->size().width() != event->oldSize().width())
            fitCurrentPage();
    }
};

} // namespace

void CurrentAccountTab::buildStatement(QVBoxLayout* column)
{
    QFrame* statement = card(this, QStringLiteral("currentAccountStatement"));
    auto* inner = new QVBoxLayout(statement);
    auto* header = new QHBoxLayout();
    header->addWidget(title(QStringLiteral("Extracto"), statement));
    header->addStretch(1);
    m_switchHost = header;
    inner->addLayout(header);

    m_subTabs = new QTabBar(statement);
    m_subTabs->setObjectName(QStringLiteral("ledgerSubTabs"));
    m_subTabs->setExpanding(false);
    m_subTabs->setUsesScrollButtons(true);
    m_subTabs->addTab(QStringLiteral("Cta Cte"));
    m_subTabs->addTab(QStringLiteral("Devengamientos (0)"));
    m_subTabs->addTab(QStringLiteral("Pagos (0)"));
    inner->addWidget(m_subTabs, 0, Qt::AlignLeft);

    m_loadError = mutedText(QStringLiteral("No se pudo cargar la cuenta corriente."), statement,
                            QStringLiteral("ledgerLoadError"));
    setTextTone(m_loadError, TextTone::error);
    m_loadError->hide();
    inner->addWidget(m_loadError);

    m_bodies = new CurrentPageStack(statement);
    m_bodies->setObjectName(QStringLiteral("ledgerBodies"));
    const EntryActions rowActions = actions();
    m_statement = new StatementView(rowActions, m_bodies);
    m_bodies->addWidget(m_statement);
    m_bodies->addWidget(buildFeesBody());
    m_bodies->addWidget(buildPaymentsBody());
    // Nothing to list until the first load arrives.
    m_bodies->hide();
    inner->addWidget(m_bodies);
    column->addWidget(statement);

    if (g_rememberedSubTab >= 0 && g_rememberedSubTab <= 2)
        m_subTabs->setCurrentIndex(g_rememberedSubTab);
    showBody(m_subTabs->currentIndex());
    connect(m_subTabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index < 0)
            return;
        g_rememberedSubTab = index;
        showBody(index);
        rebuildSwitch();
    });
    rebuildSwitch();
}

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
    box->setChecked(showHistory(tab));
    box->setEnabled(notifier != nullptr);
    if (notifier) {
        connect(box, &QCheckBox::toggled, this, [notifier](bool on) { fireAndForget(setQuietly(notifier, on)); });
    }
    m_switch = box;
    m_switchHost->addWidget(box);
}

void CurrentAccountTab::rebuildAccrualChoices()
{
    const QVariant chosen = m_accrualChoice->currentData();
    m_accrualChoice->blockSignals(true);
    m_accrualChoice->clear();
    for (const ServiceAssignment& assignment : std::as_const(m_assignments)) {
        if (assignment.endDate() || !m_serviceActive.value(assignment.serviceId(), false))
            continue;
        QString label = m_serviceNames.value(assignment.serviceId());
        if (assignment.overrideAmount())
            label += QStringLiteral(" (personalizado)");
        m_accrualChoice->addItem(label, assignment.id());
    }
    const int keep = m_accrualChoice->findData(chosen);
    m_accrualChoice->setCurrentIndex(keep);
    m_accrualChoice->blockSignals(false);
    const bool any = m_accrualChoice->count() > 0;
    m_accrualChoiceBox->setVisible(any);
    m_noAccrualCandidates->setVisible(!any);
    setBusy(m_busy);
}

void CurrentAccountTab::setBusy(bool busy)
{
    m_busy = busy;
    m_register->setEnabled(!busy);
    m_manualFee->setEnabled(!busy);
    m_accrue->setEnabled(!busy && m_accrualChoice->currentIndex() >= 0);
    // The rows' menus and "Imputar" buttons.
    if (m_bodies)
        m_bodies->setEnabled(!busy);
}

void CurrentAccountTab::resetForms()
{
    m_payAmount->clear();
    m_payDescription->clear();
    auto* fresh = new DateField(today(), QStringLiteral("Fecha"), m_deps.clock.get(), m_payDate->parentWidget());
    fresh->setObjectName(QStringLiteral("payDate"));
    m_payDate->parentWidget()->layout()->replaceWidget(m_payDate, fresh);
    delete m_payDate;
    m_payDate = fresh;
    m_accrualChoice->setCurrentIndex(-1);
    m_feeFilter = 0;
}

void CurrentAccountTab::refreshAfterChange()
{
    if (m_refresh) {
        // The page's reload may replace this tab: run a copy and touch nothing after it.
        const std::function<void()> refresh = m_refresh;
        refresh();
        return;
    }
    resetForms();
    reload();
}

QCoro::Task<std::optional<int>> CurrentAccountTab::answerOf(QDialog* dialog)
{
    QPointer<CurrentAccountTab> self(this);
    const QPointer<QDialog> guard(dialog);
    auto waiting = openAndWait(dialog);
    const int answer = co_await std::move(waiting);
    if (!self)
        co_return std::nullopt;
    if (guard)
        guard->deleteLater();
    co_return answer;
}

// The end of every dialog that may have changed the ledger on its own.
void CurrentAccountTab::finishDialog(int result)
{
    setBusy(false);
    if (result == QDialog::Accepted)
        refreshAfterChange();
}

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

QWidget* CurrentAccountTab::buildFeesBody()
{
    auto* body = new QWidget(m_bodies);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    m_feesEmpty = mutedText(QStringLiteral("Sin devengamientos todavía."), body, QStringLiteral("feesEmpty"));
    column->addWidget(m_feesEmpty);

    m_feeSegments = new QWidget(body);
    auto* segments = new QHBoxLayout(m_feeSegments);
    segments->setContentsMargins(0, 0, 0, 0);
    m_feeButtons = new QButtonGroup(body);
    const QStringList labels{QStringLiteral("Todos"), QStringLiteral("Pagado"), QStringLiteral("Parcial"),
                             QStringLiteral("Pendiente")};
    for (int i = 0; i < labels.size(); ++i) {
        auto* segment = new QPushButton(labels[i], m_feeSegments);
        segment->setObjectName(QStringLiteral("feeFilter"));
        segment->setCheckable(true);
        m_feeButtons->addButton(segment, i);
        segments->addWidget(segment);
    }
    segments->addStretch(1);
    column->addWidget(m_feeSegments);
    connect(m_feeButtons, &QButtonGroup::idClicked, this, [this](int id) {
        m_feeFilter = id;
        refreshFees(LedgerLookup(m_ledger.entries));
        showBody(m_bodies->currentIndex());
    });

    m_feesList = new EntryListView(true, false, actions(), body);
    m_feesList->setObjectName(QStringLiteral("feesList"));
    column->addWidget(m_feesList);

    m_feesFilteredEmpty = mutedText(QStringLiteral("Sin devengamientos en este estado."), body,
                                    QStringLiteral("feesFilteredEmpty"));
    column->addWidget(m_feesFilteredEmpty);
    m_feesShowAll = new QPushButton(QStringLiteral("Ver todos"), body);
    m_feesShowAll->setObjectName(QStringLiteral("feesShowAll"));
    setButtonVariant(m_feesShowAll, ButtonVariant::text);
    connect(m_feesShowAll, &QPushButton::clicked, this, [this] {
        m_feeFilter = 0;
        refreshFees(LedgerLookup(m_ledger.entries));
        showBody(m_bodies->currentIndex());
    });
    column->addWidget(m_feesShowAll, 0, Qt::AlignLeft);
    column->addStretch(1);
    return body;
}

QWidget* CurrentAccountTab::buildPaymentsBody()
{
    auto* body = new QWidget(m_bodies);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    m_paymentsEmpty = mutedText(QStringLiteral("Sin pagos todavía."), body, QStringLiteral("paymentsEmpty"));
    column->addWidget(m_paymentsEmpty);
    m_paymentsList = new EntryListView(false, true, actions(), body);
    m_paymentsList->setObjectName(QStringLiteral("paymentsList"));
    column->addWidget(m_paymentsList);
    column->addStretch(1);
    return body;
}

void CurrentAccountTab::refreshFees(const LedgerLookup& lookup)
{
    const bool history = showHistory(LedgerSubTab::devengamientos);
    const QList<LedgerEntryView>& entries = m_ledger.entries;
    QList<int> fees;
    for (int i = 0; i < entries.size(); ++i)
        if (lookup.isVisible(history, LedgerSubTab::devengamientos, entries.at(i)))
            fees << i;
    m_subTabs->setTabText(1, QStringLiteral("Devengamientos (%1)").arg(formatCount(fees.size())));

    const std::optional<FeeStatus> wanted = m_feeFilter == 1   ? std::optional(FeeStatus::pagado)
                                            : m_feeFilter == 2 ? std::optional(FeeStatus::parcial)
                                            : m_feeFilter == 3 ? std::optional(FeeStatus::pendiente)
                                                               : std::nullopt;
    QList<int> shown;
    if (wanted) {
        for (int i : std::as_const(fees))
            if (entries.at(i).entry.isLive() && feeStatusOf(entries.at(i)) == wanted)
                shown << i;
    } else {
        shown = fees;
    }
    for (QAbstractButton* button : m_feeButtons->buttons()) {
        const bool chosen = m_feeButtons->id(button) == m_feeFilter;
        button->setChecked(chosen);
        setButtonVariant(button, chosen ? ButtonVariant::tonal : ButtonVariant::outlined);
    }
    m_feesList->setRows(entries, shown, m_serviceNames, lookup);
    const bool none = fees.isEmpty();
    m_feesEmpty->setVisible(none);
    m_feeSegments->setVisible(!none);
    m_feesList->setVisible(!shown.isEmpty());
    m_feesFilteredEmpty->setVisible(!none && shown.isEmpty());
    m_feesShowAll->setVisible(!none && shown.isEmpty());
}

void CurrentAccountTab::rebuild()
{
    const qint64 balance = m_ledger.balance.cents();
    m_balance->setText(QStringLiteral("Saldo: ") + formatPesos(m_ledger.balance));
    setTextTone(m_balance, balance > 0 ? TextTone::error : balance < 0 ? TextTone::info : TextTone::muted);

    // One pass over the ledger serves every list below.
    const LedgerLookup lookup(m_ledger.entries);
    m_statement->setLedger(m_ledger, m_serviceNames, showHistory(LedgerSubTab::ctaCte), lookup);
    refreshFees(lookup);

    const bool showPayments = showHistory(LedgerSubTab::pagos);
    QList<int> payments;
    for (int i = 0; i < m_ledger.entries.size(); ++i)
        if (lookup.isVisible(showPayments, LedgerSubTab::pagos, m_ledger.entries.at(i)))
            payments << i;
    m_subTabs->setTabText(2, QStringLiteral("Pagos (%1)").arg(formatCount(payments.size())));
    m_paymentsList->setRows(m_ledger.entries, payments, m_serviceNames, lookup);
    m_paymentsEmpty->setVisible(payments.isEmpty());
    m_paymentsList->setVisible(!payments.isEmpty());

    m_bodies->setVisible(m_loaded);
    showBody(m_subTabs->currentIndex());
}

void CurrentAccountTab::showBody(int index)
{
    m_bodies->setCurrentIndex(index);
    static_cast<CurrentPageStack*>(m_bodies)->fitCurrentPage();
}

QCoro::Task<void> CurrentAccountTab::load()
{
    QPointer<CurrentAccountTab> self(this);
    const qint64 clientId = m_clientId;
    const CurrentAccountTabDeps deps = m_deps;
    // A ledger that cannot be read shows the tab's load error; missing assignments or services
    // only leave their names out.
    auto ledgerTask = deps.ledger->getClientLedger(clientId);
    auto ledgerRead = runScreenRead(QStringLiteral("CurrentAccountTab.ledger (client %1)").arg(clientId),
                                    std::move(ledgerTask));
    ScreenRead<LedgerView> ledger = co_await std::move(ledgerRead);
    QList<ServiceAssignment> assignments;
    if (deps.clients) {
        auto task = deps.clients->listAssignments(clientId);
        auto read = runScreenRead(QStringLiteral("CurrentAccountTab.assignments (client %1)").arg(clientId),
                                  std::move(task));
        ScreenRead<QList<ServiceAssignment>> loaded = co_await std::move(read);
        assignments = std::move(loaded.value).value_or(QList<ServiceAssignment>());
    }
    QList<Service> services;
    if (deps.catalogue) {
        auto task = deps.catalogue->listServices();
        auto read = runScreenRead(QStringLiteral("CurrentAccountTab.services (client %1)").arg(clientId),
                                  std::move(task));
        ScreenRead<QList<Service>> loaded = co_await std::move(read);
        services = std::move(loaded.value).value_or(QList<Service>());
    }
    if (!self)
        co_return;
    showLoaded(std::move(ledger.value), std::move(assignments), services);
}

void CurrentAccountTab::showLoaded(std::optional<LedgerView> ledger, QList<ServiceAssignment> assignments,
                                   const QList<Service>& services)
{
    m_loaded = true;
    m_loadError->setVisible(!ledger);
    if (ledger)
        m_ledger = std::move(*ledger);
    m_assignments = std::move(assignments);
    m_serviceNames.clear();
    m_serviceActive.clear();
    for (const Service& service : services) {
        m_serviceNames.insert(service.id(), service.name());
        m_serviceActive.insert(service.id(), service.active());
    }
    rebuildAccrualChoices();
    rebuild();
    Q_EMIT loaded();
}

void CurrentAccountTab::showPayAmountError(const QString& error)
{
    m_payAmountError->setText(error);
    m_payAmountError->setVisible(!error.isEmpty());
    setFieldError(m_payAmount, !error.isEmpty());
}

QCoro::Task<void> CurrentAccountTab::registerPayment()
{
    // Read as every amount of the program is shown and typed ("1.500,50"); what cannot be
    // read is said at the field and nothing is sent.
    const TypedPesos typed = parseTypedPesos(m_payAmount->text());
    if (!typed.ok()) {
        showPayAmountError(typed.error);
        co_return;
    }
    if (*typed.cents <= 0) {
        showPayAmountError(QStringLiteral("El monto debe ser mayor a cero."));
        co_return;
    }
    showPayAmountError(QString());
    const qint64 cents = *typed.cents;
    if (!m_deps.ledger)
        co_return;
    const QString date = m_payDate->date().value_or(today()).toUTC().date().toString(Qt::ISODate);
    QString description = m_payDescription->text().trimmed();
    if (description.isEmpty())
        description = QStringLiteral("Pago");
    auto task = m_deps.ledger->registerPayment(cents, m_clientId, description, date);
    auto running = runScreenWriteFor(this, write(QStringLiteral("registerPayment"),
                                                 QStringLiteral("No se pudo registrar el pago.")),
                                     std::move(task));
    const std::optional<qint64> id = co_await std::move(running);
    // Only while the tab lives and the payment was stored.
    if (id)
        refreshAfterChange();
}

namespace {

// What the duplicate fee dialog needs of DuplicateFeeAccrualException.
struct DuplicateFee {
    qint64 serviceId = 0;
    QString period;
    int state = 0;
    QDateTime date;
};

// The accrual, with an existing one of that period as an answer instead of a failure.
QCoro::Task<std::optional<DuplicateFee>> accrueUnlessDuplicate(std::shared_ptr<LedgerService> ledger,
                                                               qint64 assignmentId, QString period)
{
    try {
        auto task = ledger->accrueFee(assignmentId, period);
        co_await std::move(task);
    } catch (const DuplicateFeeAccrualException& duplicate) {
        co_return DuplicateFee{duplicate.serviceId(), duplicate.period(), static_cast<int>(duplicate.state()),
                               duplicate.existingOccurredAt()};
    }
    co_return std::nullopt;
}

} // namespace

QString missingPriceMessage(const MissingMasterFeeException& missing)
{
    return QStringLiteral("No se pudo devengar el honorario: \"%1\" no tiene un precio vigente para la categoría "
                          "del cliente en %2. Cargalo en Servicios.")
        .arg(missing.serviceName(), formatPeriodLabel(missing.period()));
}

ScreenWrite CurrentAccountTab::write(const QString& action, const QString& errorText)
{
    ScreenWrite options;
    options.context = QStringLiteral("CurrentAccountTab.") + action;
    options.errorText = errorText;
    options.onBusy = [this](bool busy) { setBusy(busy); };
    return options;
}

QCoro::Task<void> CurrentAccountTab::accrue()
{
    const QVariant chosen = m_accrualChoice->currentData();
    if (!chosen.isValid() || !m_deps.ledger)
        co_return;
    QPointer<CurrentAccountTab> self(this);
    const QString period = periodToString(m_accrualMonth->shownYear(), m_accrualMonth->shownMonth());
    auto task = accrueUnlessDuplicate(m_deps.ledger, chosen.toLongLong(), period);
    ScreenWrite options =
        write(QStringLiteral("accrue"), QStringLiteral("No se pudo devengar el honorario. Verificá período y asignación."));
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
    const std::optional<std::optional<DuplicateFee>> outcome = co_await std::move(running);
    if (!outcome)
        co_return;
    if (!*outcome) {
        refreshAfterChange();
        co_return;
    }
    const DuplicateFee duplicate = **outcome;
    setBusy(true);
    auto dialog = showDuplicateFeeDialog(duplicate.serviceId, duplicate.period, duplicate.state, duplicate.date);
    co_await std::move(dialog);
    if (self)
        setBusy(false);
}

QCoro::Task<void> CurrentAccountTab::showDuplicateFeeDialog(qint64 serviceId, QString period, int state,
                                                            QDateTime date)
{
    const QString service = m_serviceNames.contains(serviceId) ? m_serviceNames.value(serviceId)
                                                                : QStringLiteral("servicio #%1").arg(serviceId);
    const QString label = formatPeriodLabel(period);
    const QString day = formatDateAr(date);
    const QString hint = QStringLiteral("\n\nSi no lo ves en la lista de Devengamientos, activá el switch "
                                        "\"Mostrar anulados/eliminados\" arriba del Extracto.");
    const auto kind = static_cast<LedgerEntryState>(state);
    QString heading;
    QString body;
    if (kind == LedgerEntryState::reverted) {
        heading = QStringLiteral("Hay un devengamiento anulado");
        body = QStringLiteral("Existe un devengamiento de %1 para %2 que fue anulado (creado el %3). Para cargar "
                              "uno nuevo del mismo servicio y período, primero revertí la anulación del existente "
                              "desde la fila tachada en Devengamientos (menú \"Revertir anulación\").")
                   .arg(service, label, day) +
               hint;
    } else if (kind == LedgerEntryState::deletedHistorical) {
        heading = QStringLiteral("Hay un devengamiento eliminado");
        body = QStringLiteral("Hay un devengamiento de %1 para %2 marcado como eliminado (creado el %3). Es un "
                              "registro legacy que está bloqueando la creación de uno nuevo. Contactá al "
                              "desarrollador para resolverlo.")
                   .arg(service, label, day) +
               hint;
    } else {
        heading = QStringLiteral("Ya existe un devengamiento");
        body = QStringLiteral("Ya cargaste un devengamiento de %1 para %2 (creado el %3). No se puede crear otro "
                              "para el mismo cliente, servicio y período. Buscalo en la lista de Devengamientos "
                              "para verlo o editarlo.")
                   .arg(service, label, day);
    }
    QDialog* dialog = confirmDialog(this, QStringLiteral("duplicateFeeDialog"), heading, body,
                                    QStringLiteral("Ver en Devengamientos"));
    dialog->findChild<QPushButton*>(QStringLiteral("confirmCancel"))->setText(QStringLiteral("Entendido"));
    auto waiting = answerOf(dialog);
    const std::optional<int> result = co_await std::move(waiting);
    if (!result || *result != QDialog::Accepted)
        co_return;
    m_subTabs->setCurrentIndex(static_cast<int>(LedgerSubTab::devengamientos));
    if ((kind == LedgerEntryState::reverted || kind == LedgerEntryState::deletedHistorical) &&
        m_deps.showDevengamientos) {
        auto set = m_deps.showDevengamientos->set(true);
        auto running = runScreenRead(QStringLiteral("CurrentAccountTab.showDevengamientos"), std::move(set),
                                     LogLevel::info);
        co_await std::move(running);
    }
}

QCoro::Task<void> CurrentAccountTab::runLedgerDialog(QDialog* dialog)
{
    auto waiting = answerOf(dialog);
    const std::optional<int> result = co_await std::move(waiting);
    if (result)
        finishDialog(*result);
}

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

QCoro::Task<void> CurrentAccountTab::revert(LedgerEntryView view)
{
    QPointer<CurrentAccountTab> self(this);
    const std::shared_ptr<LedgerService> ledger = m_deps.ledger;
    setBusy(true);
    // Without the preview the plain confirmation is used.
    auto previewTask = ledger->describeRevertCascade(view.entry.id);
    auto reading = runScreenRead(QStringLiteral("CurrentAccountTab.revertPreview (entry %1)").arg(view.entry.id),
                                 std::move(previewTask), LogLevel::info);
    const ScreenRead<RevertCascadePreview> previewRead = co_await std::move(reading);
    const std::optional<RevertCascadePreview>& preview = previewRead.value;
    if (!self)
        co_return;
    QString reason;
    if (!preview || !preview->isDestructive()) {
        QDialog* confirm = confirmDialog(
            this, QStringLiteral("revertConfirmDialog"), QStringLiteral("¿Anular este movimiento?"),
            QStringLiteral("Al anular, queda registrado en la cuenta corriente como contra-asiento. Vas a poder "
                           "verlo si activás el toggle \"Mostrar revertidos\"."),
            QStringLiteral("Anular"));
        auto waiting = answerOf(confirm);
        const std::optional<int> answer = co_await std::move(waiting);
        if (!answer)
            co_return;
        if (*answer == QDialog::Accepted) {
            QLineEdit* field = nullptr;
            QDialog* ask = reasonDialog(this, &field);
            auto asking = answerOf(ask);
            const std::optional<int> given = co_await std::move(asking);
            if (!given)
                co_return;
            if (*given == QDialog::Accepted)
                reason = field->text().trimmed();
        }
    } else {
        auto* dialog = new CascadeRevertConfirmDialog(view.entry, *preview, this);
        auto waiting = answerOf(dialog);
        const std::optional<int> answer = co_await std::move(waiting);
        if (!answer)
            co_return;
        if (*answer == QDialog::Accepted)
            reason = dialog->reason();
    }
    if (reason.isEmpty()) {
        setBusy(false);
        co_return;
    }
    auto task = ledger->revertEntry(view.entry.id, reason);
    auto running = runScreenWriteFor(this, write(QStringLiteral("revert"), QStringLiteral("No se pudo anular el movimiento.")),
                                     std::move(task));
    const std::optional<qint64> reversal = co_await std::move(running);
    if (reversal)
        refreshAfterChange();
}

QCoro::Task<void> CurrentAccountTab::unrevert(qint64 reversalId)
{
    const std::shared_ptr<LedgerService> ledger = m_deps.ledger;
    setBusy(true);
    QDialog* confirm = confirmDialog(this, QStringLiteral("unrevertConfirmDialog"),
                                     QStringLiteral("¿Revertir esta anulación?"),
                                     QStringLiteral("El movimiento original vuelve a quedar activo en la cuenta "
                                                    "corriente. La línea de anulación desaparece del extracto."),
                                     QStringLiteral("Revertir anulación"));
    auto waiting = answerOf(confirm);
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

QCoro::Task<void> CurrentAccountTab::imputar(LedgerEntryView shownPayment)
{
    QPointer<CurrentAccountTab> self(this);
    setBusy(true);
    const std::shared_ptr<LedgerService> ledger = m_deps.ledger;
    const qint64 clientId = m_clientId;
    const qint64 paymentId = shownPayment.entry.id;
    // The dialog works on the account as it is now, not as this page last read it: another write
    // may have changed a fee or the payment since.
    LedgerView shownLedger = m_ledger;
    auto read = ledger->getClientLedger(clientId);
    auto reading = runScreenRead(QStringLiteral("CurrentAccountTab.ledgerBeforeImputation (client %1)").arg(clientId),
                                 std::move(read));
    ScreenRead<LedgerView> freshRead = co_await std::move(reading);
    if (!self)
        co_return;
    const LedgerView fresh = freshRead.value ? std::move(*freshRead.value) : std::move(shownLedger);
    const bool pageWasStale = !(fresh == m_ledger);
    LedgerEntryView payment = shownPayment;
    for (const LedgerEntryView& view : std::as_const(fresh.entries))
        if (view.entry.id == paymentId)
            payment = view;
    // Deleted or reverted fees cannot take an imputation: the ledger would refuse them.
    QList<LedgerEntryView> pending;
    for (const LedgerEntryView& view : std::as_const(fresh.entries)) {
        if (view.entry.type == EntryType::feeAccrual && view.entry.isLive() && !view.isReverted &&
            view.outstanding.value_or(Money(0)).cents() > 0)
            pending << view;
    }
    std::stable_sort(pending.begin(), pending.end(), [](const LedgerEntryView& a, const LedgerEntryView& b) {
        return a.entry.occurredAt < b.entry.occurredAt;
    });
    if (pending.isEmpty()) {
        SnackBarRequest request;
        request.message = QStringLiteral("No hay fees pendientes para imputar.");
        request.duration = std::chrono::milliseconds(4000);
        SnackBarHost::of(this)->enqueue(std::move(request));
        setBusy(false);
        if (pageWasStale)
            refreshAfterChange();
        co_return;
    }
    PaymentImputationDialog::ApplyFn apply = [ledger, paymentId](QList<FeeImputation> imputations) {
        return ledger->applyPayments(paymentId, std::move(imputations));
    };
    PaymentImputationDialog::ReloadFn reload = [ledger, clientId] { return ledger->getClientLedger(clientId); };
    auto* dialog =
        new PaymentImputationDialog(payment, pending, m_serviceNames, std::move(apply), std::move(reload), this);
    const QPointer<PaymentImputationDialog> imputation(dialog);
    auto waiting = answerOf(dialog);
    const std::optional<int> result = co_await std::move(waiting);
    if (!result)
        co_return;
    const bool changed = pageWasStale || (imputation && imputation->sawChangedAccount());
    finishDialog(changed ? QDialog::Accepted : *result);
}

} // namespace tallyra
