/*
 * Frames a report page: a title bar with back and export buttons, optional controls, a divider and
 * one replaceable body. A load runs from beginLoad to either showLoaded or showLoadFailure, and
 * m_state, which they set, decides whether the export buttons have actions and whether rebuildBody
 * asks the subclass for its widget. An export goes from exportAs through runExport, which marks
 * the page busy through m_exporting and announces the end with exportFinished.
 */
#include "reports/presentation/pages/report_page_shell.h"

#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/user_error_text.h"
#include "core/error.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/snack_bars.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "platform/clock.h"
#include "reports/presentation/report_export.h"
#include "reports/presentation/widgets/report_filter_bar.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/logger.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// Calls the export inside the task, so that a failure to start it is told like any other.
QCoro::Task<QString> runWork(std::function<QCoro::Task<QString>()> work)
{
    auto writing = work();
    QString written = co_await std::move(writing);
    co_return written;
}

} // namespace

ReportPageShell::ReportPageShell(ReportScreensDeps deps, Look look, QWidget* parent)
    : QWidget(parent), m_deps(std::move(deps)), m_look(std::move(look))
{
    if (!m_deps.clock)
        m_deps.clock = std::make_shared<SystemClock>();
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_outer->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 16, 8);
    bar->setSpacing(12);
    auto* back = reportBackButton(QStringLiteral("reportBack"), this);
    // goBack reports whether it moved; when it is absent or returns false the page goes to
    // "/reports" instead.
    connect(back, &QToolButton::clicked, this, [this] {
        if (m_deps.goBack && m_deps.goBack())
            return;
        if (m_deps.navigate)
            m_deps.navigate(QStringLiteral("/reports"));
    });
    bar->addWidget(back);
    auto* title = new QLabel(m_look.title, this);
    title->setObjectName(QStringLiteral("reportTitle"));
    setTextRole(title, TextRole::titleLarge);
    bar->addWidget(title);
    bar->addStretch(1);
    m_buttons = new ReportExportButtons({ReportFormat::pdf, ReportFormat::csv, ReportFormat::xlsx}, m_look.buttons, this);
    bar->addWidget(m_buttons);
    if (m_look.buttons == ExportButtonsLook::icons)
        bar->addSpacing(8);
    m_outer->addLayout(bar);
    // The bar is the only item so far, so this is 1. addControls inserts there and moves on, which
    // puts the first control at 1 and the second at 2, both above the divider.
    m_controlsAt = m_outer->count();
    m_outer->addWidget(makeDivider(Qt::Horizontal, this));

    auto* bodyHost = new QWidget(this);
    bodyHost->setObjectName(QStringLiteral("reportBody"));
    m_bodyLayout = new QVBoxLayout(bodyHost);
    m_bodyLayout->setContentsMargins(16, 8, 16, 16);
    m_outer->addWidget(bodyHost, 1);
    // Sets m_body for the first time; beginLoad and the others take their parent widget from it
    // and need it non-null.
    setBody(centredSpinner(QStringLiteral("reportSpinner"), bodyHost));
}

void ReportPageShell::addControls(QWidget* controls)
{
    m_outer->insertWidget(m_controlsAt++, controls);
}

ReportFilterBar* ReportPageShell::addFilterBar(const ReportFilters& start, bool debtorCreditorChips,
                                              std::function<void(ReportFilters)> onChanged)
{
    auto* bar = new ReportFilterBar(std::move(onChanged), start, debtorCreditorChips,
                                    {m_deps.allClients, m_deps.categorias, m_deps.services, m_deps.clock}, this);
    addControls(bar);
    return bar;
}

void ReportPageShell::setBody(QWidget* body)
{
    if (m_body) {
        // Deleted later: it may still be handling an event of its own.
        m_bodyLayout->removeWidget(m_body);
        // deleteLater waits for the event loop, so the old body is hidden now to keep it from
        // showing with the new one.
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = body;
    m_bodyLayout->addWidget(body);
}

void ReportPageShell::refreshButtons()
{
    m_buttons->setExporting(m_exporting);
    if (m_state == LoadState::data) {
        m_buttons->setActions([this] { exportAs(ReportFormat::pdf); }, [this] { exportAs(ReportFormat::csv); },
                              [this] { exportAs(ReportFormat::xlsx); });
    } else {
        m_buttons->setActions({}, {}, {});
    }
}

// The returned number grows with each load, so a caller can tell a late answer to load 4 from the
// current load 5.
quint64 ReportPageShell::beginLoad()
{
    m_state = LoadState::loading;
    refreshButtons();
    setBody(centredSpinner(QStringLiteral("reportSpinner"), m_body->parentWidget()));
    return ++m_loadSerial;
}

// The state must be data before rebuildBody, which does nothing otherwise, and the subclass must
// already hold the result that buildDataBody will draw.
void ReportPageShell::showLoaded()
{
    m_state = LoadState::data;
    refreshButtons();
    rebuildBody();
    Q_EMIT loadSettled();
}

void ReportPageShell::showLoadFailure(const std::exception_ptr& failure)
{
    m_state = LoadState::error;
    refreshButtons();
    setBody(reportErrorText(m_look.loadErrorPrefix + userErrorText(failure), m_body->parentWidget()));
    Q_EMIT loadSettled();
}

void ReportPageShell::rebuildBody()
{
    if (m_state == LoadState::data)
        setBody(buildDataBody(m_body->parentWidget()));
}

// Ignored without loaded data or while an export is running; m_exporting is set by the onBusy
// callback in runExport.
void ReportPageShell::exportAs(ReportFormat format)
{
    if (m_state != LoadState::data || m_exporting)
        return;
    fireAndForget(runExport(format, exportWrite(format)));
}

QCoro::Task<void> ReportPageShell::runExport(ReportFormat format, ExportWrite write)
{
    // The page can be destroyed while the file is written; self shows that afterwards, before the
    // code below touches a member.
    QPointer<ReportPageShell> self(this);
    ScreenWrite writeOptions;
    writeOptions.context = QStringLiteral("ReportPageShell.export (%1, %2)").arg(m_look.title, nameOf(format));
    writeOptions.errorTextFor = exportFailureText;
    writeOptions.onBusy = [this](bool busy) {
        m_exporting = busy;
        refreshButtons();
    };
    auto writing = runWork(std::move(write));
    auto running = runScreenWriteFor(this, std::move(writeOptions), std::move(writing));
    const std::optional<QString> exported = co_await std::move(running);
    if (!self)
        co_return;
    if (exported) {
        ExportSnackBarOptions options;
        if (exportOffersView()) {
            // navigate is copied out so the snack bar's action doesn't reach back into the page,
            // which may be gone when it is clicked.
            std::function<void(const QString&)> navigate = m_deps.navigate;
            options.onView = [navigate] {
                if (navigate)
                    navigate(QStringLiteral("/documents"));
            };
        }
        showExportSnackBar(this, exportedSnackText(format), std::move(options));
    }
    // Emitted with or without an exported file, so a listener must not take it as success.
    Q_EMIT exportFinished();
}

} // namespace tallyra
