/*
 * Builds the settings tab around the shared template list and runs the deletion of a template. A
 * tile's delete icon leads to deletePressed, which starts the coroutine runDelete: it asks, calls
 * the deletion service, invalidates the shared list and reports the outcome. The panel can be
 * destroyed during either wait, so the coroutine reaches it through a QPointer that it tests after
 * each one. Sync failures take another path, from the sync button through describeSyncError to a
 * message that stays until it is acknowledged.
 */
#include "whatsapp/presentation/templates_settings_panel.h"

#include "design_system/components/glyphs.h"
#include "whatsapp/presentation/whatsapp_error_text.h"
#include "core/error.h"
#include "design_system/feedback/confirm_dialog.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "shared/application/cached_future.h"
#include "shared/logging/fire_and_forget.h"
#include "whatsapp/application/template_deletion_service.h"
#include "whatsapp/domain/meta_api_errors.h"
#include "whatsapp/presentation/template_editor_page.h"
#include "whatsapp/presentation/template_snack_bars.h"
#include "whatsapp/presentation/template_sync_action.h"
#include "whatsapp/presentation/template_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

// Picks the text by rethrowing the stored exception and letting the catch clauses sort it by type.
// The pointer must hold an exception, since rethrowing a null one is undefined. Clauses are tried
// from top to bottom, so a type derived from another one caught here must stand above its base to
// get its own text.
QString describeSyncError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NetworkUnavailableError&) {
        return QStringLiteral("Sin conexión a internet. Revisá tu red e intentá de nuevo.");
    } catch (const NetworkTimeoutError&) {
        return QStringLiteral("La sincronización tardó demasiado. Probá de nuevo en unos segundos.");
    } catch (const GenericMetaError& meta) {
        // The code is the one detail of the error that reaches the user: code 100 reads "Meta
        // devolvió un error (código 100)."
        return QStringLiteral("Meta devolvió un error (código %1). Si persiste, revisá los logs.").arg(meta.code());
    } catch (const MissingPermissionError&) {
        return QStringLiteral("Tu access token no tiene permiso para gestionar templates. En Meta Business Manager "
                              "generá un token de Usuario del Sistema con el permiso \"whatsapp_business_management\" "
                              "y guardalo en Datos → Access Token.");
    } catch (const InvalidWabaIdError&) {
        return QStringLiteral("El WABA ID es inválido. Verificalo en Meta Business Manager → WhatsApp → cuenta de "
                              "WhatsApp Business y guardalo en Datos.");
    } catch (const InvalidAccessTokenError&) {
        return QStringLiteral("El access token venció o es inválido. Generá uno nuevo en Meta Business Manager y "
                              "guardalo en Datos.");
    } catch (...) {
        // Inside the handler current_exception() is the error just rethrown, so a kind without its
        // own text gets the same wording as on the templates list page.
        return QStringLiteral("Error al sincronizar: ") + whatsAppErrorText(std::current_exception());
    }
}

TemplatesSettingsPanel::TemplatesSettingsPanel(TemplatesSettingsPanelDeps deps, QWidget* parent)
    : QWidget(parent), m_deps(std::move(deps)), m_newButton(new QPushButton(QStringLiteral("Nuevo template")))
{
    setObjectName(QStringLiteral("templatesSettingsPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Templates de WhatsApp"));
    title->setObjectName(QStringLiteral("templatesPanelTitle"));
    setTextRole(title, TextRole::titleMedium);
    header->addWidget(title);
    header->addStretch(1);
    TemplateSyncButtonDeps sync;
    sync.loadCredentials = m_deps.loadCredentials;
    sync.sync = m_deps.sync;
    sync.templates = m_deps.templates;
    sync.texts.notConnected = QStringLiteral("WhatsApp no está conectado. Conectalo en Ajustes → WhatsApp.");
    sync.texts.showFailure = [](QWidget* context, const std::exception_ptr& error) {
        showTemplateFailureUntilOk(context, describeSyncError(error));
    };
    sync.context = QStringLiteral("TemplatesSettingsPanel.sync");
    m_sync = new TemplateSyncButton(QStringLiteral("Sincronizar"), QStringLiteral("templatesPanelSync"),
                                    QStringLiteral("templatesPanelSyncSpinner"), std::move(sync));
    header->addWidget(m_sync);
    m_newButton->setObjectName(QStringLiteral("templatesPanelNew"));
    setButtonVariant(m_newButton, ButtonVariant::filled);
    header->addWidget(m_newButton);
    // Title, sync button and new button have no parent until this call, which hands them to the
    // panel through its layout.
    layout->addLayout(header);

    TemplateCatalogueViewOptions options;
    options.emptyTitle = QStringLiteral("Todavía no hay templates.");
    // This style gives the rows their delete icon, which is why remove is set below; the templates
    // list page leaves both alone.
    options.style.settingsPanel = true;
    options.actions.open = [this](const MessageTemplate& t) { m_deps.open(TemplateEditorPage::routeForId(t.id())); };
    options.actions.resubmit = [this](const MessageTemplate& t) {
        m_deps.open(TemplateEditorPage::routeForIdForceDraft(t.id()));
    };
    options.actions.remove = [this](const MessageTemplate& t) { deletePressed(t); };
    // The view keeps a reference to the list, so deps.templates must not be null and the list must
    // outlive the panel.
    m_catalogue = new TemplateCatalogueView(*m_deps.templates, std::move(options));
    layout->addWidget(m_catalogue, 1);

    connect(m_newButton, &QPushButton::clicked, this, [this] { m_deps.open(QStringLiteral("/templates/new")); });
    // The signal comes from a shared object. With the panel as context, Qt drops the connection
    // when the panel is destroyed, so the lambda never runs on a dead one.
    connect(ThemeSignals::instance(), &ThemeSignals::changed, this, [this] { refreshIcons(); });
    refreshIcons();
}

bool TemplatesSettingsPanel::isSyncing() const
{
    return m_sync->isSyncing();
}

void TemplatesSettingsPanel::syncPressed()
{
    m_sync->press();
}

void TemplatesSettingsPanel::deletePressed(const MessageTemplate& messageTemplate)
{
    // The template is passed by value and the panel as a QPointer, so both live in the coroutine's
    // frame. The reference received here may belong to a tile that is gone before the deletion
    // ends.
    fireAndForget(runDelete(this, messageTemplate));
}

// Static, so there is no hidden "this" that could dangle across a co_await; the panel is reached
// through self alone. The steps are the question, the deletion, the reload of the list, the snack
// bar and the signal.
QCoro::Task<void> TemplatesSettingsPanel::runDelete(QPointer<TemplatesSettingsPanel> self,
                                                    MessageTemplate messageTemplate)
{
    Confirmation question;
    question.objectName = QStringLiteral("deleteTemplateConfirm");
    question.title = QStringLiteral("Eliminar template");
    // The metaId decides the wording alone: with one, the question names Meta and the local
    // storage, without one just the local storage. Both cases go on to the same deleteEverywhere
    // call.
    question.text = messageTemplate.metaId()
        ? QStringLiteral("Se eliminará ") + quoted(messageTemplate.name())
            + QStringLiteral(" tanto de Meta como del almacenamiento local. Después podrás crear otro con el mismo "
                             "nombre.")
        : QStringLiteral("Se eliminará ") + quoted(messageTemplate.name())
            + QStringLiteral(" del almacenamiento local. No fue enviado a Meta.");
    question.confirmLabel = QStringLiteral("Eliminar");
    question.confirmVariant = ButtonVariant::danger;
    auto asking = askConfirmation(self, question);
    const bool yes = co_await std::move(asking);
    // Tested before the answer is looked at: if the panel went while the question was open,
    // nothing is deleted, even after a yes.
    if (!self)
        co_return;
    if (!yes) {
        // A refusal is signalled too, so whoever waits for deleteSettled is not left hanging.
        Q_EMIT self->deleteSettled();
        co_return;
    }
    // The list is reloaded even when the panel went meanwhile: the catalogue changed.
    CachedFuture<QList<MessageTemplate>>* templates = self->m_deps.templates;
    // The service held here: the panel may go while the deletion runs, and the deletion finishes.
    const std::shared_ptr<TemplateDeletionService> deletion = self->m_deps.deletion;
    auto deleting = deletion->deleteEverywhere(messageTemplate);
    // An error of the deletion comes back as deleted.failure, which is null on success. The
    // monostate stands for a result without a value.
    auto running = runScreenRead(QStringLiteral("TemplatesSettingsPanel.delete"), std::move(deleting));
    const ScreenRead<std::monostate> deleted = co_await std::move(running);
    if (const std::exception_ptr failure = deleted.failure) {
        if (self)
            showTemplateSnackBar(self, QStringLiteral("Error al eliminar: ") + whatsAppErrorText(failure),
                                 SnackBarKind::error, std::chrono::seconds(8));
    } else {
        // Reached on success alone; after a failure the cached list stays as it was. The pointer
        // was taken from the panel before the wait, so this works without the panel, but the list
        // itself must still exist.
        templates->invalidate();
        if (self)
            showTemplateSnackBar(self, QStringLiteral("Template ") + quoted(messageTemplate.name())
                                           + QStringLiteral(" eliminado."));
    }
    // Emitted after success and failure alike, once the snack bar has been requested. The panel
    // may have gone during the deletion, and then there is nobody to signal for.
    if (self)
        Q_EMIT self->deleteSettled();
}

void TemplatesSettingsPanel::refreshIcons()
{
    m_newButton->setIcon(glyphIcon(Glyph::add, Theme::current().scheme().onPrimary));
}

} // namespace tallyra
