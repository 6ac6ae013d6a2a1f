/*
 * Offers an available update and then follows its installation in a second dialog. UpdateModal
 * shows the version and notes, can run a backup first for a mandatory update, and on "Actualizar
 * ahora" closes before calling startRun. UpdateProgressDialog listens to the shared UpdateStatus
 * and rebuilds its body on each change of state or info; its retry button puts the status back to
 * idle and starts the run again. Both are meant to be opened through the show functions at the
 * end, which tie their deletion to closing.
 */
#include "onboarding/presentation/update_dialogs.h"

#include "design_system/components/glyphs.h"
#include "design_system/feedback/window_closing.h"
#include "core/error.h"
#include "design_system/feedback/feedback_dialog.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "onboarding/application/update_status.h"
#include "onboarding/presentation/terms_screen_parts.h"
#include "shared/logging/fire_and_forget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// Width in pixels of the modal's title, lead and notes; the progress dialog derives its narrower
// body from it.
constexpr int contentWidth = 480;

QPushButton* iconButton(const QString& text, Glyph glyph, ButtonVariant variant, const QColor& tint, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    setButtonVariant(button, variant);
    button->setIcon(glyphIcon(glyph, tint));
    return button;
}

QLabel* wrappedLabel(const QString& text, const QString& name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

// An icon beside one line of text.
QWidget* iconLine(Glyph icon, int size, const QColor& color, const QString& text, const QString& name, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(glyphLabel(icon, size, color, row));
    auto* label = new QLabel(text, row);
    // The given name belongs to the row, and the label gets it with "Text" added:
    // "updateModalBackupDone" holds "updateModalBackupDoneText". A search for a QLabel by the
    // row's name finds nothing.
    label->setObjectName(name + QStringLiteral("Text"));
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    return row;
}

} // namespace

// The second base argument decides whether the overlay can be dismissed, so it is the opposite of
// mandatory. The base is initialised first, while info still holds its value; it is moved into
// m_info afterwards.
UpdateModal::UpdateModal(QWidget* context, UpdateInfo info, UpdateDialogSources sources)
    : ModalOverlay(context, !info.mandatory, 40, 24, 12, true)
    , m_info(std::move(info))
    , m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("updateModal"));
    const Theme& theme = Theme::current();
    OverlayCard* box = card();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(14);

    const QString title = m_info.mandatory ? QStringLiteral("Actualización requerida")
                                           : QStringLiteral("Actualización disponible: ") + m_info.version;
    setAccessibleName(title);
    auto* heading = wrappedLabel(title, QStringLiteral("updateModalTitle"), box);
    setTextRole(heading, TextRole::headlineSmall);
    heading->setFixedWidth(contentWidth);
    column->addWidget(heading);

    const QString lead = m_info.mandatory
        ? QStringLiteral("La versión %1 es obligatoria. Actualizá ahora para continuar usando la aplicación.").arg(m_info.version)
        : QStringLiteral("Hay una nueva versión disponible. Podés actualizar ahora o cerrar y continuar usando la app.");
    auto* leadLabel = wrappedLabel(lead, QStringLiteral("updateModalLead"), box);
    leadLabel->setFixedWidth(contentWidth);
    column->addWidget(leadLabel);

    if (!m_info.releaseNotesMd.isEmpty()) {
        auto* notes = new QTextBrowser(box);
        notes->setObjectName(QStringLiteral("updateModalNotes"));
        notes->setReadOnly(true);
        notes->setOpenLinks(false);
        notes->setMarkdown(m_info.releaseNotesMd);
        // Always on, so the scroll bar's width can be subtracted below whether or not the notes
        // overflow.
        notes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        notes->setFixedWidth(contentWidth);
        // As tall as the notes need, never more than 240.
        notes->document()->setTextWidth(contentWidth - notes->verticalScrollBar()->sizeHint().width() - 8);
        // The height depends on the text width set just above, so the order matters. With a
        // 1-pixel frame, a document of 100 gives 100 + 2 + 8 = 110 and is used as is; one of 20
        // gives 30 and is raised to 48; one of 300 gives 310 and is cut to 240, where it scrolls.
        const int wanted = static_cast<int>(notes->document()->size().height()) + 2 * notes->frameWidth() + 8;
        notes->setFixedHeight(std::min(240, std::max(48, wanted)));
        column->addWidget(notes);
    }

    m_backupDoneRow = iconLine(Glyph::checkCircleFilled, 18, theme.tokens().success,
                               QStringLiteral("Backup completado."), QStringLiteral("updateModalBackupDone"), box);
    // Built hidden and shown by doBackup, so the row needs no insertion into the layout later.
    m_backupDoneRow->hide();
    column->addWidget(m_backupDoneRow);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    const QColor primary = theme.scheme().primary;
    // The left button depends on the kind of update: a mandatory one gets the backup and no way to
    // close, an optional one gets "Cerrar" and no backup.
    if (m_info.mandatory) {
        auto* backup = iconButton(QStringLiteral("Hacer backup primero"), Glyph::backup, ButtonVariant::outlined,
                                  primary, box);
        backup->setObjectName(QStringLiteral("updateModalBackup"));
        connect(backup, &QPushButton::clicked, this, [this] { fireAndForget(doBackup(this)); });
        buttons->addWidget(backup);
    } else {
        auto* close = new QPushButton(QStringLiteral("Cerrar"), box);
        close->setObjectName(QStringLiteral("updateModalClose"));
        setButtonVariant(close, ButtonVariant::text);
        connect(close, &QPushButton::clicked, this, [this] { finish(QDialog::Rejected); });
        buttons->addWidget(close);
    }
    auto* update = iconButton(QStringLiteral("Actualizar ahora"), Glyph::installDesktop, ButtonVariant::filled,
                              theme.scheme().onPrimary, box);
    update->setObjectName(QStringLiteral("updateModalUpdate"));
    // Enter starts the update, whichever button stands beside it.
    update->setDefault(true);
    connect(update, &QPushButton::clicked, this, &UpdateModal::startUpdate);
    buttons->addWidget(update);
    column->addLayout(buttons);
}

// m_info and m_sources are still read after finish(). That works because showUpdateModal connects
// finished to deleteLater, which destroys the modal only after control is back in the event loop;
// deleting it directly on finish would break this.
void UpdateModal::startUpdate()
{
    // The dialog goes first; the progress dialog follows the run's first state.
    finish(QDialog::Accepted);
    if (m_sources.startRun)
        m_sources.startRun(m_info);
}

QCoro::Task<void> UpdateModal::doBackup(QPointer<UpdateModal> self)
{
    if (!self || !self->m_sources.backupNow)
        co_return;
    QWidget* context = self;
    // A copy held by the coroutine, so the function does not vanish with the modal while the
    // backup is running.
    std::function<QCoro::Task<QString>()> backupNow = self->m_sources.backupNow;
    ScreenWrite write;
    write.context = QStringLiteral("UpdateModal.backup");
    // The error dialog shows the text of the failure itself under the title set below.
    write.errorTextFor = [](const std::exception_ptr& failure) { return exceptionText(failure); };
    write.display = WriteErrorDisplay::errorDialog;
    write.errorTitle = QStringLiteral("Error al generar backup");
    auto backingUp = withLoadingOverlay(context, backupNow, QStringLiteral("Generando backup…"));
    auto running = runScreenWriteFor(self.data(), std::move(write), std::move(backingUp));
    const std::optional<QString> path = co_await std::move(running);
    // The modal may have been destroyed during the backup; nothing is shown or signalled then.
    if (!self)
        co_return;
    if (path) {
        // A record for backupDone() and nothing more: the update button works whether or not a
        // backup was made. It is set before the message opens, so it already holds while the user
        // reads the path.
        self->m_backupDone = true;
        self->m_backupDoneRow->show();
        auto telling = showSuccessDialog(self, QStringLiteral("Backup guardado en:"), QStringLiteral("Backup completo"), *path);
        co_await std::move(telling);
    }
    // Tested again because the success message was awaited too. The signal is sent on failure as
    // well, and on success only after that message has ended.
    if (self)
        Q_EMIT self->backupFinished();
}

// Not dismissible in any state, hence the fixed false. The constructor builds the first body
// itself, so the dialog is complete before it is opened, even if no signal ever comes.
UpdateProgressDialog::UpdateProgressDialog(QWidget* context, UpdateDialogSources sources)
    : ModalOverlay(context, false, 40, 24, 12, true)
    , m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("updateProgressDialog"));
    OverlayCard* box = card();
    box->setMinimumWidth(400);
    m_column = new QVBoxLayout(box);
    m_column->setContentsMargins(24, 24, 24, 24);
    m_column->setSpacing(16);
    m_title = wrappedLabel(QString(), QStringLiteral("updateProgressTitle"), box);
    setTextRole(m_title, TextRole::headlineSmall);
    m_column->addWidget(m_title);
    // Both signals matter: the state picks the body, while the info supplies the size text and
    // decides whether retry is enabled.
    if (m_sources.status) {
        connect(m_sources.status, &UpdateStatus::stateChanged, this, &UpdateProgressDialog::rebuild);
        connect(m_sources.status, &UpdateStatus::infoChanged, this, &UpdateProgressDialog::rebuild);
    }
    rebuild();
}

QString UpdateProgressDialog::sizeText(const std::optional<UpdateInfo>& info)
{
    if (!info)
        return QStringLiteral("— MB");
    // Decimal megabytes with one digit: 524 288 000 bytes give "524.3 MB", not 500.
    return QString::number(static_cast<double>(info->sizeBytes) / 1000000.0, 'f', 1) + QStringLiteral(" MB");
}

// Replaces the whole body under a title label that stays. m_content is null only on the
// constructor's call, which is why that first build goes ahead without looking at the window.
void UpdateProgressDialog::rebuild()
{
    // Once built, it follows the run only while the window stays.
    if (m_content && windowClosing(this))
        return;
    // Without a status the run counts as idle, so the dialog closes itself soon after opening.
    const UpdateState state = m_sources.status ? m_sources.status->state() : UpdateState::idle;
    const std::optional<UpdateInfo> info = m_sources.status ? m_sources.status->info() : std::nullopt;
    if (m_content) {
        // Out of the dialog at once; deleted later, since its own button may be what got here.
        m_column->removeWidget(m_content);
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
        m_content = nullptr;
    }
    const Theme& theme = Theme::current();
    QWidget* box = card();
    auto* content = new QWidget(box);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    switch (state) {
    case UpdateState::downloading: {
        m_title->setText(QStringLiteral("Descargando actualización"));
        auto* bar = new QProgressBar(content);
        bar->setObjectName(QStringLiteral("updateProgressBar"));
        // An empty range turns the bar into a busy indicator, as there is no percentage to show.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(4);
        layout->addWidget(bar);
        // No amount downloaded is reported: the hyphen stands in its place.
        layout->addWidget(wrappedLabel(QStringLiteral("Descargando - / ") + sizeText(info),
                                       QStringLiteral("updateProgressText"), content));
        break;
    }
    case UpdateState::verifying: {
        m_title->setText(QStringLiteral("Verificando integridad"));
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(new Spinner(20, 2.5, content));
        row->addWidget(wrappedLabel(QStringLiteral("Verificando integridad..."), QStringLiteral("updateProgressText"), content), 1);
        layout->addLayout(row);
        break;
    }
    case UpdateState::ready:
        m_title->setText(QStringLiteral("Listo"));
        // Here and in the error case "updateProgressText" names the row, and its label is
        // "updateProgressTextText"; while downloading or verifying the label itself has that name.
        layout->addWidget(iconLine(Glyph::checkCircleFilled, 24, theme.tokens().success,
                                   QStringLiteral("Listo. Cerrando aplicación..."), QStringLiteral("updateProgressText"),
                                   content));
        break;
    case UpdateState::error: {
        m_title->setText(QStringLiteral("Error al actualizar"));
        layout->addWidget(iconLine(Glyph::error, 24, theme.scheme().error,
                                   QStringLiteral("Ocurrió un error durante la actualización. Verificá tu conexión a "
                                                  "internet e intentá de nuevo."),
                                   QStringLiteral("updateProgressText"), content));
        auto* retry = new QPushButton(QStringLiteral("Reintentar"), content);
        retry->setObjectName(QStringLiteral("updateProgressRetry"));
        setButtonVariant(retry, ButtonVariant::filled);
        // A run can't be started without the update's info; if it arrives later, infoChanged
        // rebuilds the body with the button enabled.
        retry->setEnabled(info.has_value());
        connect(retry, &QPushButton::clicked, this, [this] {
            // Read at the click, not when the button was built, and kept as a local copy so the
            // run gets the same info even if the status changes in the next call.
            const std::optional<UpdateInfo> pending = m_sources.status->info();
            if (!pending)
                return;
            // Going to idle can call rebuild() right here, which takes this button out of the
            // dialog and schedules the closing below. The dialog survives only if startRun moves
            // the state on before that timer fires.
            m_sources.status->setState(UpdateState::idle);
            m_sources.startRun(*pending);
        });
        layout->addWidget(retry, 0, Qt::AlignRight);
        break;
    }
    case UpdateState::idle:
    case UpdateState::available:
        m_title->setText(QStringLiteral("Actualizando"));
        // Closed after this frame, unless a new run takes over before it.
        if (!m_closing) {
            // Keeps one timer pending at a time: if stateChanged and infoChanged both arrive while
            // idle, the second rebuild does not schedule another close.
            m_closing = true;
            // The state is read again when the timer fires. After a retry that went from idle to
            // downloading the check fails and the dialog stays; if it is still idle, it closes.
            // Having this as context drops the timer if the dialog is destroyed first.
            QTimer::singleShot(0, this, [this] {
                m_closing = false;
                const UpdateState now = m_sources.status ? m_sources.status->state() : UpdateState::idle;
                if (now == UpdateState::idle || now == UpdateState::available)
                    finish(QDialog::Accepted);
            });
        }
        break;
    }
    // 480 - 80 = 400, the same for each state, so the card does not change width as the run
    // advances. With the 24-pixel margins the card needs 448, above its minimum of 400.
    content->setFixedWidth(contentWidth - 80);
    // Remembered so the next rebuild can remove it.
    m_content = content;
    m_column->addWidget(content);
}

UpdateModal* showUpdateModal(QWidget* context, const UpdateInfo& info, const UpdateDialogSources& sources)
{
    auto* dialog = new UpdateModal(context, info, sources);
    // finished comes with either result, so accepting and rejecting both delete the modal. open()
    // does not wait, so the caller gets a live pointer that is valid only until the modal closes;
    // keep it in a QPointer if it is needed longer.
    QObject::connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->open();
    return dialog;
}

UpdateProgressDialog* showUpdateProgressDialog(QWidget* context, const UpdateDialogSources& sources)
{
    auto* dialog = new UpdateProgressDialog(context, sources);
    // Same ownership as in showUpdateModal. The closing timer set by an idle status can't fire
    // before open(), since it needs the event loop to run.
    QObject::connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->open();
    return dialog;
}

} // namespace tallyra
