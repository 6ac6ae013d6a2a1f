/*
 * Asks the user what to do about scheduled runs still pending, and shows how a batch or a single
 * run is getting on. askCatchupStrategy opens the prompt, waits for it and turns its finish code
 * into a strategy. showBatchProgress ties a progress dialog to a notifier and returns a guard that
 * closes it, while openSingleRunProgress and finishSingleRunProgress leave the closing to the
 * caller. Both kinds of progress are drawn by setProgress. Without a window to sit over, the entry
 * points open nothing and give back an empty result.
 */
#include "flows/presentation/catchup_dialogs.h"

#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/feedback/dialog_await.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "flows/presentation/run_labels.h"
#include "shared/domain/number_text.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tallyra {

CatchupDialog::CatchupDialog(const QList<PendingFlowRun>& pendingRuns, Choices choices, QWidget* context)
    : ModalOverlay(context, false, 40, 24, 12, true)
{
    setObjectName(QStringLiteral("catchupDialog"));
    setAccessibleName(QStringLiteral("Ejecuciones pendientes"));
    auto* outer = new QVBoxLayout(card());
    outer->setContentsMargins(24, 20, 24, 16);
    outer->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Ejecuciones pendientes"), card());
    title->setObjectName(QStringLiteral("dialogTitle"));
    setTextRole(title, TextRole::titleLarge);
    outer->addWidget(title);
    auto* scroll = new QScrollArea(card());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedWidth(400);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* intro = new QLabel(QStringLiteral("Hay %1 ejecución(es) pendiente(s) de flujos automáticos.").arg(pendingRuns.size()),
                             content);
    intro->setObjectName(QStringLiteral("catchupIntro"));
    intro->setWordWrap(true);
    column->addWidget(intro);
    auto* rows = new QWidget(content);
    rows->setObjectName(QStringLiteral("catchupRows"));
    auto* rowsColumn = new QVBoxLayout(rows);
    rowsColumn->setContentsMargins(0, 4, 0, 0);
    rowsColumn->setSpacing(2);
    const QColor muted = Theme::current().tokens().textMuted;
    for (const PendingFlowRun& pending : pendingRuns) {
        auto* row = new QWidget(rows);
        row->setObjectName(QStringLiteral("catchupRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 2, 4, 2);
        auto* icon = new GlyphLabel(Glyph::schedule, 20, muted, row);
        line->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* name = new QLabel(pending.flowName, row);
        name->setObjectName(QStringLiteral("catchupRowName"));
        name->setWordWrap(true);
        texts->addWidget(name);
        auto* date = new QLabel(formatRunDate(pending.scheduledFor), row);
        date->setObjectName(QStringLiteral("catchupRowDate"));
        setTextRole(date, TextRole::bodySmall);
        setTextTone(date, TextTone::muted);
        texts->addWidget(date);
        line->addLayout(texts, 1);
        rowsColumn->addWidget(row);
    }
    column->addWidget(rows);
    column->addStretch(1);
    // The content is handed over only once all rows are in it, because the height below is taken
    // from its size hint.
    scroll->setWidget(content);
    // As tall as the rows need, up to about seven of them; more scroll.
    scroll->setMinimumHeight(std::min(content->sizeHint().height(), 320));
    outer->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    // Builds one button of the bottom row and returns it, so that the caller can keep the one it
    // needs. The callback is moved into the click handler, which may be left without one:
    // askCatchupStrategy passes empty choices and listens to the buttons itself.
    auto addChoice = [&](const QString& text, const QString& objectName, ButtonVariant variant, std::function<void()> onChosen) {
        auto* button = new QPushButton(text, card());
        button->setObjectName(objectName);
        setButtonVariant(button, variant);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [onChosen = std::move(onChosen)] {
            if (onChosen)
                onChosen();
        });
        actions->addWidget(button);
        return button;
    };
    addChoice(QStringLiteral("Saltar todos"), QStringLiteral("skipAllButton"), ButtonVariant::text, std::move(choices.skipAll));
    addChoice(QStringLiteral("Solo el último"), QStringLiteral("latestOnlyButton"), ButtonVariant::text,
              std::move(choices.latestOnly));
    m_runAll = addChoice(QStringLiteral("Correr todos"), QStringLiteral("runAllButton"), ButtonVariant::filled,
                         std::move(choices.runAll));
    m_runAll->setDefault(true);
    outer->addLayout(actions);
}

void CatchupDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_runAll->setFocus(Qt::OtherFocusReason);
}

FlowRunProgressDialog::FlowRunProgressDialog(QWidget* context)
    : ModalOverlay(context, false, 40, 24, 12, true)
{
    setObjectName(QStringLiteral("flowRunProgressDialog"));
    setWindowTitle(QStringLiteral("Ejecutando flujos"));
    setAccessibleName(QStringLiteral("Ejecutando flujos"));
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Ejecutando flujos"), card());
    title->setObjectName(QStringLiteral("dialogTitle"));
    setTextRole(title, TextRole::titleLarge);
    column->addWidget(title);
    m_name = new QLabel(card());
    m_name->setObjectName(QStringLiteral("progressFlowName"));
    m_name->setWordWrap(true);
    m_name->setFixedWidth(360);
    column->addWidget(m_name);
    m_bar = new QProgressBar(card());
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setTextVisible(false);
    m_bar->setFixedWidth(360);
    column->addWidget(m_bar);
    m_count = new QLabel(card());
    m_count->setObjectName(QStringLiteral("progressCount"));
    setTextRole(m_count, TextRole::bodySmall);
    column->addWidget(m_count);
    // Starts in the state without a total. It has to come last, since setProgress writes to the
    // name, the bar and the count built above.
    setProgress(0, 0, QString());
}

QString FlowRunProgressDialog::flowNameText() const
{
    return m_name->text();
}

QString FlowRunProgressDialog::countText() const
{
    return m_count->text();
}

// Redraws all three parts from one report. The bar runs in thousandths whatever the total: 3 of 8
// gives 0.375 and so 375. The ratio is clamped, so 9 of 8 still shows a full bar, and working in
// double keeps large 64-bit counts out of the bar's int range.
void FlowRunProgressDialog::setProgress(qint64 done, qint64 total, const QString& flowName)
{
    m_name->setText(flowName.isEmpty() ? QStringLiteral("Procesando…") : flowName);
    if (total <= 0) {
        m_bar->setRange(0, 0); // runs without a value until the total is known
    } else {
        // The range is set before the value, because QProgressBar ignores a value outside its
        // present range, and that range may still be the 0 to 0 of the busy state.
        m_bar->setRange(0, 1000);
        m_bar->setValue(int(std::clamp(double(done) / double(total), 0.0, 1.0) * 1000));
    }
    m_count->setText(QStringLiteral("%1 / %2").arg(formatCount(done), formatCount(total)));
}

// Lets setProgress draw the name and the bar, then replaces what differs for messages. The order
// matters: setProgress writes its own count text and turns a total of 0 into a busy bar, and both
// are overwritten here.
void FlowRunProgressDialog::setSendingProgress(qint64 done, qint64 total, const QString& flowName)
{
    setProgress(done, total, flowName);
    if (total <= 0) {
        // Nothing to send: the run is done.
        m_bar->setRange(0, 1);
        m_bar->setValue(1);
    }
    m_count->setText(QStringLiteral("Mensajes enviados: %1 / %2").arg(formatCount(done), formatCount(total)));
}

namespace {

// Closes the batch's progress dialog when it goes.
class BatchProgressGuard final : public QObject {
public:
    explicit BatchProgressGuard(FlowRunProgressDialog* dialog) : m_dialog(dialog) {}
    ~BatchProgressGuard() override
    {
        if (m_dialog)
            m_dialog->finish();
    }

private:
    // Guarded because the dialog may be destroyed before the guard; the destructor then has
    // nothing to close.
    QPointer<FlowRunProgressDialog> m_dialog;
};

// Finish codes of the prompt, one per button. They start at 1 because 0 is QDialog's Rejected,
// which must stay distinct from a choice.
enum ChoiceCode { runAllCode = 1, latestOnlyCode, skipAllCode };

} // namespace

// Runs the prompt with empty callbacks and gives each button a finish code instead. The list is
// taken by value, so the coroutine has its own copy. The buttons are found by object name:
// renaming one in CatchupDialog without changing it here would leave that button without effect.
QCoro::Task<std::optional<CatchupStrategy>> askCatchupStrategy(QWidget* over, QList<PendingFlowRun> pending)
{
    if (!over)
        co_return std::nullopt;
    auto* dialog = new CatchupDialog(pending, {}, over);
    QPointer<CatchupDialog> guarded = dialog;
    const auto bind = [guarded](const QString& name, int code) {
        if (auto* button = guarded->findChild<QPushButton*>(name))
            QObject::connect(button, &QPushButton::clicked, guarded, [guarded, code] {
                if (guarded)
                    guarded->finish(code);
            });
    };
    // Bound before the dialog opens, so that no click can come ahead of its handler.
    bind(QStringLiteral("runAllButton"), runAllCode);
    bind(QStringLiteral("latestOnlyButton"), latestOnlyCode);
    bind(QStringLiteral("skipAllButton"), skipAllCode);
    QCoro::Task<int> shown = openAndWait(dialog);
    const int code = co_await std::move(shown);
    switch (code) {
    case runAllCode:
        co_return CatchupStrategy::runAll;
    case latestOnlyCode:
        co_return CatchupStrategy::latestOnly;
    case skipAllCode:
        co_return CatchupStrategy::skipAll;
    // Any other code means that the dialog ended without one of the three buttons.
    default:
        co_return std::nullopt;
    }
}

// Draws the notifier's present value first, as its signal only tells of later changes. The dialog
// is the receiver of the connection, so updates stop when it is destroyed. The caller has to keep
// the returned guard for as long as the batch runs: dropping it at once closes the dialog at once.
std::unique_ptr<QObject> showBatchProgress(QWidget* over, FlowEngineProgressNotifier* progress)
{
    if (!over)
        return nullptr;
    auto* dialog = new FlowRunProgressDialog(over);
    if (progress) {
        const FlowEngineProgress& now = progress->value();
        dialog->setProgress(now.done, now.total, now.flowName);
        QObject::connect(progress, &FlowEngineProgressNotifier::changed, dialog, [dialog](const FlowEngineProgress& value) {
            dialog->setProgress(value.done, value.total, value.flowName);
        });
    }
    dialog->open();
    return std::make_unique<BatchProgressGuard>(dialog);
}

// The caller keeps the pointer and passes it to finishSingleRunProgress when the run ends. It is
// null when there is no window to sit over.
FlowRunProgressDialog* openSingleRunProgress(QWidget* over, const QString& flowName)
{
    if (!over)
        return nullptr;
    auto* dialog = new FlowRunProgressDialog(over);
    // Without a value until the run knows its members.
    dialog->setProgress(0, 0, flowName);
    dialog->open();
    return dialog;
}

// Fills the bar (1 of 1 gives 1000 of 1000) before closing. Null is accepted, so the result of
// openSingleRunProgress can be passed on unchecked. Otherwise the dialog must still exist, since
// the raw pointer cannot tell.
void finishSingleRunProgress(FlowRunProgressDialog* dialog)
{
    if (!dialog)
        return;
    dialog->setProgress(1, 1, QString());
    dialog->finish();
}

} // namespace tallyra
