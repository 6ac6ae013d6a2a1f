#include "flows/presentation/catchup_dialogs.h"

#include "design_system/components/form_dialog_parts.h"
#include "design_system/feedback/dialog_await.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "flows/presentation/run_labels.h"
#include "whatsapp/presentation/whatsapp_icons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tallyra {

CatchupDialog::CatchupDialog(const QList<PendingFlowRun>& pendingRuns, Choices choices, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("catchupDialog"));
    setWindowTitle(QStringLiteral("Ejecuciones pendientes"));
    FormDialogFrame frame = addFormDialogFrame(this, QStringLiteral("Ejecuciones pendientes"), 400);
    auto* column = new QVBoxLayout(frame.content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* intro = new QLabel(QStringLiteral("Hay %1 ejecución(es) pendiente(s) de flujos automáticos.").arg(pendingRuns.size()),
                             frame.content);
    intro->setObjectName(QStringLiteral("catchupIntro"));
    intro->setWordWrap(true);
    column->addWidget(intro);
    auto* rows = new QWidget(frame.content);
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
        auto* icon = new QLabel(row);
        icon->setPixmap(renderWhatsAppGlyph(WhatsAppGlyph::schedule, 20, muted));
        line->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* title = new QLabel(pending.flowName, row);
        title->setObjectName(QStringLiteral("catchupRowName"));
        title->setWordWrap(true);
        texts->addWidget(title);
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

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto addChoice = [&](const QString& text, const QString& name, ButtonVariant variant, std::function<void()> onChosen) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(name);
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
    frame.outer->addLayout(actions);
}

void CatchupDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_runAll->setFocus(Qt::OtherFocusReason);
}

FlowRunProgressDialog::FlowRunProgressDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("flowRunProgressDialog"));
    setWindowTitle(QStringLiteral("Ejecutando flujos"));
    FormDialogFrame frame = addFormDialogFrame(this, QStringLiteral("Ejecutando flujos"), 360);
    auto* column = new QVBoxLayout(frame.content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_name = new QLabel(frame.content);
    m_name->setObjectName(QStringLiteral("progressFlowName"));
    m_name->setWordWrap(true);
    column->addWidget(m_name);
    m_bar = new QProgressBar(frame.content);
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setTextVisible(false);
    column->addWidget(m_bar);
    m_count = new QLabel(frame.content);
    m_count->setObjectName(QStringLiteral("progressCount"));
    setTextRole(m_count, TextRole::bodySmall);
    column->addWidget(m_count);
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

void FlowRunProgressDialog::setProgress(qint64 done, qint64 total, const QString& flowName)
{
    m_name->setText(flowName.isEmpty() ? QStringLiteral("Procesando…") : flowName);
    if (total <= 0) {
        m_bar->setRange(0, 0); // runs without a value until the total is known
    } else {
        m_bar->setRange(0, 1000);
        m_bar->setValue(int(std::clamp(double(done) / double(total), 0.0, 1.0) * 1000));
    }
    m_count->setText(QStringLiteral("%1 / %2").arg(done).arg(total));
}

void FlowRunProgressDialog::keyPressEvent(QKeyEvent* event)
{
    // Only the end of the batch closes it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

namespace {

// Closes the batch's progress dialog when it goes.
class BatchProgressGuard final : public QObject {
public:
    explicit BatchProgressGuard(FlowRunProgressDialog* dialog) : m_dialog(dialog) {}
    ~BatchProgressGuard() override
    {
        if (m_dialog)
            m_dialog->done(QDialog::Accepted);
    }

private:
    QPointer<FlowRunProgressDialog> m_dialog;
};

enum ChoiceCode { runAllCode = 1, latestOnlyCode, skipAllCode };

} // namespace

QCoro::Task<std::optional<CatchupStrategy>> askCatchupStrategy(QWidget* over, QList<PendingFlowRun> pending)
{
    if (!over)
        co_return std::nullopt;
    auto* dialog = new CatchupDialog(pending, {}, over->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<CatchupDialog> guarded = dialog;
    const auto bind = [guarded](const QString& name, int code) {
        if (auto* button = guarded->findChild<QPushButton*>(name))
            QObject::connect(button, &QPushButton::clicked, guarded, [guarded, code] {
                if (guarded)
                    guarded->done(code);
            });
    };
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
    default:
        co_return std::nullopt;
    }
}

std::unique_ptr<QObject> showBatchProgress(QWidget* over, FlowEngineProgressNotifier* progress)
{
    if (!over)
        return nullptr;
    auto* dialog = new FlowRunProgressDialog(over->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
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

FlowRunProgressDialog* openSingleRunProgress(QWidget* over, const QString& flowName)
{
    if (!over)
        return nullptr;
    auto* dialog = new FlowRunProgressDialog(over->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setProgress(0, 1, flowName);
    dialog->open();
    return dialog;
}

void finishSingleRunProgress(FlowRunProgressDialog* dialog)
{
    if (!dialog)
        return;
    dialog->setProgress(1, 1, QString());
    dialog->done(QDialog::Accepted);
}

} // namespace tallyra
