/*
 * Puts a check of the template's status in front of a WhatsApp send. A click starts the coroutine
 * check(), which marks the button busy, awaits the status loader and then takes one of three ways:
 * a failure goes to onError, an approved template runs onSend, and any other status opens a dialog
 * with the words of blockedTemplateText(). The busy state spans the whole path, the open dialog
 * included, so a second click cannot start another check. After a wait the coroutine first asks
 * whether the widget still exists.
 */
#include "reports/presentation/widgets/report_whatsapp_button.h"

#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/feedback/dialog_await.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/start_inside.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "shared/logging/fire_and_forget.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallyra {

// An empty result means the send may go ahead; every other outcome carries a title and a text.
// Having no status at all counts as not registered and is kept apart from the draft case.
std::optional<BlockedTemplateText> blockedTemplateText(const std::optional<TemplateStatus>& status)
{
    const QString hint = QStringLiteral("Ajustes → WhatsApp → Templates");
    if (!status)
        return BlockedTemplateText{QStringLiteral("Template no registrado"),
                                   QStringLiteral("El template de WhatsApp aún no fue registrado con Meta. Abrí ") + hint
                                       + QStringLiteral(" para verificar el estado y reintentá en unos minutos.")};
    switch (status->kind()) {
    case TemplateStatus::Kind::approved:
        return std::nullopt;
    case TemplateStatus::Kind::disabled:
        return BlockedTemplateText{QStringLiteral("Template deshabilitado"),
                                   QStringLiteral("El template fue deshabilitado. Revisá el estado en ") + hint
                                       + QStringLiteral(".")};
    case TemplateStatus::Kind::paused:
        return BlockedTemplateText{QStringLiteral("Template pausado"),
                                   QStringLiteral("Meta pausó el template. Revisá el estado en ") + hint
                                       + QStringLiteral(".")};
    case TemplateStatus::Kind::rejected: {
        // Builds the end of the sentence: an empty reason gives "Meta rechazó el template.", the
        // reason "Falta ejemplo" gives "Meta rechazó el template: Falta ejemplo".
        const QString reason = status->reason().isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + status->reason();
        return BlockedTemplateText{QStringLiteral("Template rechazado"),
                                   QStringLiteral("Meta rechazó el template") + reason
                                       + QStringLiteral("  Editá el template en ") + hint
                                       + QStringLiteral(" y reenvíalo.")};
    }
    case TemplateStatus::Kind::pending:
        return BlockedTemplateText{
            QStringLiteral("Pendiente de aprobación"),
            QStringLiteral("El template está esperando revisión de Meta. Esto puede tardar entre 15 minutos y 24 "
                           "horas. Podés revisar el estado en ")
                + hint + QStringLiteral(".")};
    // Draft leaves the switch for the return below it, which also keeps the function returning a
    // value whichever way the switch ends.
    case TemplateStatus::Kind::draft:
        break;
    }
    return BlockedTemplateText{QStringLiteral("Borrador no enviado"),
                               QStringLiteral("El template aún no fue enviado a Meta para aprobación. Abrí ") + hint
                                   + QStringLiteral(" para enviarlo.")};
}

ReportWhatsAppButton::ReportWhatsAppButton(StatusLoader statusLoader, std::function<void()> onSend,
                                           std::function<void(std::exception_ptr)> onError, QWidget* parent)
    : QWidget(parent)
    , m_statusLoader(std::move(statusLoader))
    , m_onSend(std::move(onSend))
    , m_onError(std::move(onError))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_spinner = new Spinner(18, 2, this);
    m_spinner->setObjectName(QStringLiteral("reportWhatsAppSpinner"));
    m_spinner->hide();
    m_button = new QPushButton(glyphIcon(Glyph::send, Theme::current().scheme().onSecondaryContainer),
                               QStringLiteral("WhatsApp"), this);
    m_button->setObjectName(QStringLiteral("reportWhatsAppButton"));
    m_button->setIconSize(QSize(18, 18));
    setButtonVariant(m_button, ButtonVariant::tonal);
    m_button->setEnabled(bool(m_onSend));
    layout->addWidget(m_spinner);
    layout->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (!m_busy)
            fireAndForget(check());
    });
}

// Leaving the busy state enables the button only when there is an onSend, so a button built
// without one stays disabled.
void ReportWhatsAppButton::setBusy(bool busy)
{
    m_busy = busy;
    m_spinner->setVisible(busy);
    m_button->setEnabled(bool(m_onSend) && !busy);
}

QCoro::Task<void> ReportWhatsAppButton::check()
{
    // The widget can be destroyed while the coroutine is suspended. The QPointer then turns null,
    // and no member may be touched after a co_await before it is tested.
    QPointer<ReportWhatsAppButton> self(this);
    setBusy(true);
    auto loading = startInside<std::optional<TemplateStatus>>(m_statusLoader);
    auto reading = runScreenRead(QStringLiteral("ReportWhatsAppButton.templateStatus"), std::move(loading));
    // A failed load is reported in read.failure, so the value is read only once that has been
    // ruled out.
    ScreenRead<std::optional<TemplateStatus>> read = co_await std::move(reading);
    if (!self)
        co_return;
    if (read.failure) {
        setBusy(false);
        if (m_onError)
            m_onError(read.failure);
        co_return;
    }
    const std::optional<TemplateStatus> status = std::move(*read.value);
    const auto blocked = blockedTemplateText(status);
    if (!blocked) {
        // onSend runs while the button is still busy, so it stays disabled until that call
        // returns.
        if (m_onSend)
            m_onSend();
        setBusy(false);
        co_return;
    }
    // The dialog belongs to the top-level window, not to this widget, so it stays open if only the
    // button is destroyed.
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("blockedTemplateDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(blocked->title);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto* icon = new GlyphLabel(Glyph::warning, 28, Theme::current().tokens().warning, dialog);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = new QLabel(blocked->title, dialog);
    title->setObjectName(QStringLiteral("blockedTemplateTitle"));
    setTextRole(title, TextRole::titleLarge);
    layout->addWidget(title);
    auto* text = new QLabel(blocked->text, dialog);
    text->setObjectName(QStringLiteral("blockedTemplateText"));
    text->setWordWrap(true);
    text->setMinimumWidth(380);
    layout->addWidget(text);
    auto* ok = new QPushButton(QStringLiteral("Entendido"), dialog);
    ok->setObjectName(QStringLiteral("blockedTemplateOk"));
    setButtonVariant(ok, ButtonVariant::text);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
    // Has to come before the wait: the coroutine does not continue until that is over, so a later
    // signal would arrive with the dialog already finished.
    Q_EMIT blockedDialogShown(dialog);
    auto waiting = openAndWait(dialog);
    co_await std::move(waiting);
    if (self)
        setBusy(false);
}

} // namespace tallyra
