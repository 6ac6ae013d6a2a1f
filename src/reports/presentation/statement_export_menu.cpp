/*
 * Lets the user export one client's statement or send its balance by WhatsApp from a single
 * button. Choosing a format opens the range dialog; its result goes to exportWith, which builds
 * the statement, shows a PDF preview if asked, and writes the file. Sending skips the dialog and
 * hands over to sendStatementMessage. These steps are coroutines that the menu's actions start
 * without waiting, so the widget can be destroyed during any await. Each one therefore holds a
 * QPointer to the menu and tests it before touching members again.
 */
#include "reports/presentation/statement_export_menu.h"

#include "client/application/client_service.h"
#include "design_system/components/form_dialog_parts.h"
#include "design_system/components/glyphs.h"
#include "design_system/feedback/dialog_await.h"
#include "design_system/feedback/snack_bars.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "platform/clock.h"
#include "reports/application/client_statement_service.h"
#include "reports/presentation/report_cut_off.h"
#include "reports/export/statement_pdfs.h"
#include "reports/presentation/statement_export.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/logger.h"
#include "shared/presentation/pdf_preview.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

namespace tallyra {

namespace {

const Logger& log()
{
    static const Logger logger = Logger::get(QStringLiteral("tallyra.reports.statement_menu"));
    return logger;
}

// Midnight UTC stands for the calendar day, and exportWith reads the upper end back in UTC.
// 15/03/2025 becomes 2025-03-15 00:00 UTC and comes back as the 15th; read as local time three
// hours behind UTC it would be the 14th.
QDateTime utcDay(const QDate& day)
{
    return QDateTime(day, QTime(0, 0), QTimeZone::utc());
}

// A day picker over [first, last], opened at `shown`; none when cancelled.
std::optional<QDate> pickDayIn(QWidget* parent, const QDate& first, const QDate& last, const QDate& shown)
{
    // Lives on the stack: exec() blocks in its own event loop, and the calendar is read before the
    // dialog destroys its children on return.
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Elegí una fecha"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* calendar = new QCalendarWidget(&dialog);
    calendar->setMinimumDate(first);
    calendar->setMaximumDate(last);
    calendar->setSelectedDate(shown);
    layout->addWidget(calendar);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    buttons->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    keepEnterForDefaultButton(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return calendar->selectedDate();
}

} // namespace

// Both ends start as handed over by nobody, "Sin fecha", and stay optional. The preview button is
// created only when previewAllowed is set, so refresh() has to test for it.
ExportRangeDialog::ExportRangeDialog(bool previewAllowed, QDate today, QWidget* parent)
    : QDialog(parent), m_today(today)
{
    setObjectName(QStringLiteral("exportRangeDialog"));
    setWindowTitle(QStringLiteral("Exportar extracto"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Exportar extracto"), this);
    setTextRole(title, TextRole::titleLarge);
    layout->addWidget(title);
    layout->addWidget(new QLabel(QStringLiteral("Rango de fechas (opcional):"), this));
    const QColor muted = Theme::current().tokens().textMuted;
    // Builds one line of the range, filling the member pointers through its reference parameters.
    // The click handlers outlive the constructor, so they capture only `this` and a copy of
    // `first`, never those references.
    auto row = [&](const char* name, const char* clearName, QPushButton*& button, QPushButton*& clear, bool first) {
        auto* line = new QHBoxLayout;
        button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(name));
        setButtonVariant(button, ButtonVariant::text);
        connect(button, &QPushButton::clicked, this, [this, first] { pickDay(first); });
        line->addWidget(button);
        clear = new QPushButton(this);
        clear->setObjectName(QString::fromLatin1(clearName));
        clear->setIcon(glyphIcon(Glyph::close, muted));
        clear->setToolTip(QStringLiteral("Limpiar"));
        clear->setFlat(true);
        connect(clear, &QPushButton::clicked, this, [this, first] {
            if (first)
                setFrom(std::nullopt);
            else
                setTo(std::nullopt);
        });
        line->addWidget(clear);
        line->addStretch(1);
        layout->addLayout(line);
    };
    row("desde_button", "desde_clear", m_desde, m_desdeClear, true);
    row("hasta_button", "hasta_clear", m_hasta, m_hastaClear, false);
    m_error = new QLabel(QStringLiteral("\"Desde\" no puede ser posterior a \"Hasta\"."), this);
    m_error->setObjectName(QStringLiteral("range_error_text"));
    setTextTone(m_error, TextTone::error);
    layout->addWidget(m_error);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    setButtonVariant(cancel, ButtonVariant::text);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(cancel);
    // The result must be stored before accept(), because accept() emits accepted() and exportAs
    // copies the result in its handler for that signal. The buttons hold copies of this lambda,
    // which captures only `this`.
    auto finish = [this](bool preview) {
        m_result = ExportRange{m_from ? std::optional<QDateTime>(utcDay(*m_from)) : std::nullopt, preview,
                               m_to ? std::optional<QDateTime>(utcDay(*m_to)) : std::nullopt};
        accept();
    };
    if (previewAllowed) {
        m_preview = new QPushButton(QStringLiteral("Vista previa"), this);
        m_preview->setObjectName(QStringLiteral("vista_previa_button"));
        connect(m_preview, &QPushButton::clicked, this, [finish] { finish(true); });
        actions->addWidget(m_preview);
    }
    m_accept = new QPushButton(QStringLiteral("Aceptar"), this);
    m_accept->setObjectName(QStringLiteral("aceptar_button"));
    setButtonVariant(m_accept, ButtonVariant::filled);
    connect(m_accept, &QPushButton::clicked, this, [finish] { finish(false); });
    actions->addWidget(m_accept);
    layout->addLayout(actions);
    // Enter exports (or, with "Desde" after "Hasta", does nothing beside the message): never a
    // date chip, "Vista previa" or "Cancelar".
    m_accept->setDefault(true);
    keepEnterForDefaultButton(this);
    // Comes last because it writes to both date buttons, their clear buttons, the error label and
    // the accept button, which must all exist by then.
    refresh();
}

// Takes the day without checking it against the other end; refresh() shows the error and disables
// the buttons if the order is wrong. No value clears the end.
void ExportRangeDialog::setFrom(std::optional<QDate> day)
{
    m_from = day;
    refresh();
}

void ExportRangeDialog::setTo(std::optional<QDate> day)
{
    m_to = day;
    refresh();
}

// Each end limits the other's calendar. With "Hasta" at 10/03/2025, "Desde" offers 01/01/2000 to
// 10/03/2025 and opens on the 10th unless it already has a day. "Hasta" runs from "Desde", or from
// the origin without one, up to today.
void ExportRangeDialog::pickDay(bool first)
{
    const QDate origin(2000, 1, 1);
    std::optional<QDate> day;
    if (first) {
        const QDate last = m_to.value_or(m_today);
        day = pickDayIn(this, origin, last, m_from.value_or(last));
    } else {
        day = pickDayIn(this, m_from.value_or(origin), m_today, m_to.value_or(m_today));
    }
    // Cancelling the calendar keeps the day as it was; only the clear button removes it.
    if (!day)
        return;
    if (first)
        setFrom(day);
    else
        setTo(day);
}

void ExportRangeDialog::refresh()
{
    const auto text = [](const std::optional<QDate>& day) {
        return day ? day->toString(QStringLiteral("dd/MM/yyyy")) : QStringLiteral("Sin fecha");
    };
    m_desde->setText(QStringLiteral("Desde: ") + text(m_from));
    m_hasta->setText(QStringLiteral("Hasta: ") + text(m_to));
    m_desdeClear->setVisible(m_from.has_value());
    m_hastaClear->setVisible(m_to.has_value());
    // Two equal days are a valid range of one day, and an open end never conflicts with the other.
    const bool wrong = m_from && m_to && *m_from > *m_to;
    m_error->setVisible(wrong);
    m_accept->setEnabled(!wrong);
    if (m_preview)
        m_preview->setEnabled(!wrong);
}

StatementExportMenu::StatementExportMenu(ReportScreensDeps deps, qint64 clientId, std::function<void()> viewDocuments,
                                         QWidget* parent)
    : QWidget(parent), m_deps(std::move(deps)), m_clientId(clientId), m_viewDocuments(std::move(viewDocuments))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_button = new QPushButton(QStringLiteral("Exportar"), this);
    m_button->setObjectName(QStringLiteral("statementExportMenu"));
    setButtonVariant(m_button, ButtonVariant::outlined);
    // Owned by the button, so it goes away with it.
    auto* menu = new QMenu(m_button);
    auto add = [this, menu](const QString& text, ReportFormat format) {
        QAction* action = menu->addAction(text);
        // The export's task is not awaited here; the handler returns at the export's first
        // suspension and the window keeps responding.
        connect(action, &QAction::triggered, this, [this, format] { fireAndForget(exportAs(format)); });
    };
    add(QStringLiteral("PDF"), ReportFormat::pdf);
    add(QStringLiteral("CSV"), ReportFormat::csv);
    add(QStringLiteral("Excel (xlsx)"), ReportFormat::xlsx);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Enviar por WhatsApp")), &QAction::triggered, this,
            [this] { fireAndForget(sendByWhatsApp()); });
    m_button->setMenu(menu);
    layout->addWidget(m_button);
}

// Asks for the range and passes it on. Only PDF gets the preview button, as the preview draws a
// PDF.
QCoro::Task<void> StatementExportMenu::exportAs(ReportFormat format)
{
    QPointer<StatementExportMenu> self(this);
    const QDate today = studioToday(m_deps.clock.get());
    auto* dialog = new ExportRangeDialog(format == ReportFormat::pdf, today, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<ExportRangeDialog> guarded(dialog);
    std::optional<ExportRange> range;
    // Copies the range out while the dialog still exists, since it deletes itself on closing.
    // `range` lives in this coroutine's frame, which stays suspended while the dialog is open.
    connect(dialog, &QDialog::accepted, this, [guarded, &range] {
        if (guarded)
            range = guarded->result();
    });
    // Emitted before the wait, because nothing below openAndWait runs until the dialog has closed.
    Q_EMIT rangeDialogShown(dialog);
    auto waiting = openAndWait(dialog);
    co_await std::move(waiting);
    // An empty range means the dialog was cancelled. That ends the export quietly, without
    // finished().
    if (!self || !range)
        co_return;
    auto exporting = exportWith(format, *range);
    co_await std::move(exporting);
}

// Runs one export from reading the client to the closing snack bar. Failures in between are
// caught, logged and shown once, after the try block.
QCoro::Task<void> StatementExportMenu::exportWith(ReportFormat format, ExportRange range)
{
    QPointer<StatementExportMenu> self(this);
    // A second call during an export returns at once, without finished(). The flag is needed
    // beside the disabled button because a call can arrive from a range dialog and not from a
    // click.
    if (m_running)
        co_return;
    m_running = true;
    m_button->setEnabled(false);
    // Copies in the frame keep the services and the id usable after an await, even if the menu is
    // gone. An export without a preview still writes its file in that case.
    ReportScreensDeps deps = m_deps;
    const qint64 clientId = m_clientId;
    std::exception_ptr failure;
    bool written = false;
    try {
        auto reading = deps.clients->getClient(clientId);
        const Client client = co_await std::move(reading);
        StatementRequest request = statementOfDay(studioToday(deps.clock.get()), clientId, client.businessName());
        // An absent "Desde" is passed on as such, while the last day is replaced only when "Hasta"
        // was chosen; otherwise it stays as statementOfDay set it for today.
        request.from = range.from;
        if (range.to)
            request.lastDay = range.to->toUTC().date();
        auto building = deps.statements->getStatement(request);
        const ClientStatement statement = co_await std::move(building);
        auto loading = deps.studioSettings();
        const StudioSettings settings = co_await std::move(loading);
        bool go = true;
        if (range.preview) {
            // A long statement takes a while to draw: off the UI thread.
            auto bytes = std::make_shared<QByteArray>();
            // The pool thread fills the shared buffer, and it is read only after the await, so the
            // two threads never use it at once. The statement and settings are captured as copies.
            auto rendering = detail::renderOffThread(
                [bytes, statement, settings, exporter = statementExporter(ReportFormat::pdf, deps.clock)] {
                    *bytes = exporter->render(statement, settings);
                });
            const detail::OffThreadOutcome rendered = co_await std::move(rendering);
            if (rendered.failure)
                std::rethrow_exception(rendered.failure);
            const QByteArray pdf = *bytes;
            // Needed before window() is called and a dialog is opened: the menu may have closed
            // while the PDF was drawn.
            if (!self)
                co_return;
            auto* preview = new QDialog(window());
            preview->setAttribute(Qt::WA_DeleteOnClose);
            preview->setObjectName(QStringLiteral("statementPreview"));
            preview->setWindowTitle(QStringLiteral("Vista previa — ") + client.businessName());
            auto* layout = new QVBoxLayout(preview);
            auto* bar = new QHBoxLayout;
            auto* close = new QPushButton(glyphIcon(Glyph::close, Theme::current().scheme().onSurface), QString(),
                                          preview);
            close->setObjectName(QStringLiteral("previewClose"));
            close->setToolTip(QStringLiteral("Cerrar"));
            close->setFlat(true);
            connect(close, &QPushButton::clicked, preview, &QDialog::reject);
            bar->addWidget(close);
            auto* title = new QLabel(QStringLiteral("Vista previa — ") + client.businessName(), preview);
            setTextRole(title, TextRole::titleMedium);
            bar->addWidget(title, 1);
            auto* ok = new QPushButton(QStringLiteral("Aceptar"), preview);
            ok->setObjectName(QStringLiteral("previewAccept"));
            setButtonVariant(ok, ButtonVariant::filled);
            connect(ok, &QPushButton::clicked, preview, &QDialog::accept);
            ok->setDefault(true);
            keepEnterForDefaultButton(preview);
            bar->addWidget(ok);
            layout->addLayout(bar);
            PdfPreview* view = makePdfPreview(preview);
            view->load(pdf);
            layout->addWidget(view->widget(), 1);
            // Nine tenths of the window, multiplied before dividing to keep the integer arithmetic
            // exact enough: 1280 by 800 gives 1152 by 720.
            const QSize area = window()->size();
            preview->resize(area.width() * 9 / 10, area.height() * 9 / 10);
            Q_EMIT previewShown(preview);
            auto answer = openAndWait(preview);
            // Anything but "Aceptar" leaves go false: no file is written and no snack bar appears,
            // yet the button is released and finished() is emitted.
            go = co_await std::move(answer) == QDialog::Accepted;
        }
        if (go) {
            // The file is rendered again from the same statement and settings as the preview, so
            // both show the same data even if the client's account has changed meanwhile.
            auto writing = writeReportExport<ClientStatement>(deps, statementExporter(format, deps.clock), statement,
                                                              statementExportJob(statement, format,
                                                                                 QStringLiteral("client_statement")),
                                                              settings);
            co_await std::move(writing);
            written = true;
        }
    } catch (...) {
        // Logged here, before the check on the menu, so that a failure leaves a trace even when
        // nobody is left to see the snack bar.
        failure = std::current_exception();
        log().warning(QStringLiteral("The statement of client %1 could not be exported").arg(clientId), failure);
    }
    if (!self)
        co_return;
    // Reached after success, failure or a declined preview. The returns that skip it happen only
    // once the menu is gone, so the button cannot stay disabled; a new early return must keep to
    // that.
    m_running = false;
    m_button->setEnabled(true);
    if (failure) {
        showErrorSnackBar(this, exportFailureText(failure));
    } else if (written) {
        ExportSnackBarOptions options;
        options.onView = m_viewDocuments;
        showExportSnackBar(this, exportedSnackText(format), std::move(options));
    }
    Q_EMIT finished();
}

// Passes no statement, so the balance sent is that of the whole account as of today, whatever
// range was last exported. It does not take m_running, so a send can run beside an export.
QCoro::Task<void> StatementExportMenu::sendByWhatsApp()
{
    QPointer<StatementExportMenu> self(this);
    auto sending = sendStatementMessage(m_deps, m_clientId, std::nullopt);
    const StatementSendOutcome outcome = co_await std::move(sending);
    if (!self)
        co_return;
    // Refusals such as a missing phone or consent arrive as ordinary outcomes and are shown as
    // errors; the success bar is kept for a message that was sent.
    if (outcome.sent)
        showSuccessSnackBar(this, outcome.message);
    else
        showErrorSnackBar(this, outcome.message);
    Q_EMIT finished();
}

} // namespace tallyra
