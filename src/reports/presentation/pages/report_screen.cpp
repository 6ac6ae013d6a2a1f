/*
 * Builds the frame a report page sits in and drives its two flows, loading and exporting. A load
 * goes from beginLoad, which hands out a number and shows the spinner, to showContent or
 * showFailure; each of the three sets the load state, swaps the body and refreshes the export
 * buttons. An export goes from exportAs, which asks the page for its work, to runExport, which
 * awaits it and tells the end. refreshButtons reads the load state and the exporting flag, so both
 * are set before it is called.
 */
#include "reports/presentation/pages/report_screen.h"

#include "design_system/components/glyphs.h"
#include "design_system/components/retire_widget.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/snack_bars.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/logger.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

const Logger& log()
{
    static const Logger logger = Logger::get(QStringLiteral("tallyra.reports.screen"));
    return logger;
}

// The export, with the user's cancelling as an answer (true, logged as `cancelledNote`) instead of
// a failure.
QCoro::Task<bool> exportUnlessCancelled(std::function<QCoro::Task<QString>()> work, QString cancelledNote)
{
    try {
        // Called inside the try, so a cancelling thrown by the call itself is caught as well as
        // one thrown while awaiting. Other exceptions pass on to the caller.
        auto writing = work();
        co_await std::move(writing);
    } catch (const ExportCancelledError&) {
        log().info(cancelledNote);
        co_return true;
    }
    co_return false;
}

} // namespace

ReportScreen::ReportScreen(ReportScreensDeps deps, const QString& objectName, const QString& title,
                           const QList<ReportFormat>& formats, ExportButtonsLook look, QWidget* parent)
    : QWidget(parent), m_deps(std::move(deps)), m_formats(formats)
{
    setObjectName(objectName);
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_outer->setSpacing(0);
    m_appBar = new QHBoxLayout;
    m_appBar->setContentsMargins(8, 8, 16, 8);
    m_appBar->setSpacing(12);
    auto* back = new QToolButton(this);
    back->setObjectName(QStringLiteral("reportBack"));
    back->setToolTip(QStringLiteral("Volver"));
    back->setAccessibleName(QStringLiteral("Volver"));
    back->setIcon(glyphIcon(Glyph::arrowBack, Theme::current().scheme().onSurface));
    back->setIconSize(QSize(20, 20));
    back->setAutoRaise(true);
    connect(back, &QToolButton::clicked, this, [this] {
        // A true answer from goBack ends the click; with goBack unset or answering false, the
        // arrow falls back to the reports route.
        if (m_deps.goBack && m_deps.goBack())
            return;
        if (m_deps.navigate)
            m_deps.navigate(QStringLiteral("/reports"));
    });
    m_appBar->addWidget(back);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("reportTitle"));
    setTextRole(heading, TextRole::titleLarge);
    m_appBar->addWidget(heading);
    m_appBar->addStretch(1);
    m_buttons = new ReportExportButtons(formats, look, this);
    m_appBar->addWidget(m_buttons);
    m_outer->addLayout(m_appBar);

    auto* bodyHost = new QWidget(this);
    bodyHost->setObjectName(QStringLiteral("reportBody"));
    m_bodyLayout = new QVBoxLayout(bodyHost);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_outer->addWidget(makeDivider(Qt::Horizontal, this));
    m_outer->addWidget(bodyHost, 1);
    setBody(centredSpinner(QStringLiteral("reportSpinner"), bodyHost));
}

ReportScreen::~ReportScreen() = default;

QHBoxLayout* ReportScreen::controlsRow()
{
    if (!m_controls) {
        auto* host = new QWidget(this);
        host->setObjectName(QStringLiteral("reportControls"));
        m_controls = new QHBoxLayout(host);
        m_controls->setContentsMargins(16, 8, 16, 8);
        m_controls->setSpacing(16);
        // Item 0 is the app bar and item 1 the divider, so the row goes between them and moves the
        // divider and the body down by one.
        m_outer->insertWidget(1, host);
    }
    return m_controls;
}

quint64 ReportScreen::beginLoad()
{
    m_state = LoadState::loading;
    // The parent is read from the old body before setBody retires it, so the spinner gets the same
    // host widget.
    setBody(centredSpinner(QStringLiteral("reportSpinner"), m_body ? m_body->parentWidget() : nullptr));
    refreshButtons();
    // Counting up makes the numbers given out earlier stale for isCurrentLoad: once load 2 has
    // begun, an answer for load 1 is dropped.
    return ++m_loads;
}

void ReportScreen::showContent(QWidget* content)
{
    m_state = LoadState::data;
    setBody(content);
    refreshButtons();
    Q_EMIT loadSettled();
}

void ReportScreen::showFailure(const QString& text)
{
    m_state = LoadState::error;
    setBody(reportErrorText(text, m_body ? m_body->parentWidget() : nullptr));
    refreshButtons();
    Q_EMIT loadSettled();
}

// Takes the old body out before adding the new one, so the layout holds one body at a time. The
// first call, from the constructor, finds m_body null and just adds.
void ReportScreen::setBody(QWidget* body)
{
    if (m_body) {
        m_bodyLayout->removeWidget(m_body);
        retireWidget(m_body);
    }
    m_body = body;
    m_bodyLayout->addWidget(body);
}

void ReportScreen::refreshButtons()
{
    m_buttons->setExporting(m_exporting);
    if (m_state != LoadState::data) {
        m_buttons->setActions({}, {}, {});
        return;
    }
    auto action = [this](ReportFormat format) -> ReportExportButtons::Action {
        if (!m_formats.contains(format))
            return {};
        return [this, format] { exportAs(format); };
    };
    m_buttons->setActions(action(ReportFormat::pdf), action(ReportFormat::csv), action(ReportFormat::xlsx));
}

void ReportScreen::exportAs(ReportFormat format)
{
    if (m_state != LoadState::data || m_exporting || !m_formats.contains(format))
        return;
    // Asked for before the flag is set, so an empty work returns with m_exporting and the buttons
    // untouched.
    ExportWork work = exportWork(format);
    if (!work)
        return;
    // Set before the coroutine starts, so a second call made meanwhile is turned away by the check
    // above.
    m_exporting = true;
    refreshButtons();
    fireAndForget(runExport(format, std::move(work)));
}

QCoro::Task<void> ReportScreen::runExport(ReportFormat format, ExportWork work)
{
    // The screen may be destroyed during the wait; the guard is then null and the coroutine ends
    // without touching a member.
    QPointer<ReportScreen> self(this);
    ScreenWrite write;
    write.context = QStringLiteral("%1.export %2").arg(objectName(), nameOf(format));
    write.errorTextFor = exportFailureText;
    write.onBusy = [this](bool busy) {
        m_exporting = busy;
        refreshButtons();
    };
    const QString cancelledNote = QStringLiteral("A %1 export of %2 was cancelled").arg(nameOf(format), objectName());
    auto exporting = exportUnlessCancelled(std::move(work), cancelledNote);
    auto running = runScreenWriteFor(this, std::move(write), std::move(exporting));
    // No value means the export failed, true that the user cancelled it, and false that the file
    // was written.
    const std::optional<bool> cancelled = co_await std::move(running);
    if (!self)
        co_return;
    // A cancelled export leaves no file and nothing to tell; a failure was told.
    if (cancelled && !*cancelled) {
        ExportSnackBarOptions options;
        // Copied so that the snack bar's action holds no pointer to this screen.
        std::function<void(const QString&)> navigate = m_deps.navigate;
        options.onView = [navigate] {
            if (navigate)
                navigate(QStringLiteral("/documents"));
        };
        showExportSnackBar(this, exportedSnackText(format), std::move(options));
    }
    // Reached after a success, a cancelling or a failure, as long as the screen still lives.
    Q_EMIT exportFinished();
}

} // namespace tallyra
