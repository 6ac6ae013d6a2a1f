#pragma once

#include "whatsapp/domain/message_template.h"
#include "whatsapp/domain/whatsapp_credentials.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>

class QPushButton;

namespace tallyra {

template <typename T>
class CachedFuture;
class TemplateCatalogueView;
class TemplateSyncButton;
class TemplateDeletionService;
class TemplateSyncService;

struct TemplatesSettingsPanelDeps {
    CachedFuture<QList<MessageTemplate>>* templates = nullptr;
    std::function<QCoro::Task<WhatsAppCredentials>()> loadCredentials;
    std::shared_ptr<TemplateSyncService> sync;
    // Deletion at the provider and locally.
    std::shared_ptr<TemplateDeletionService> deletion;
    // Opens a location on top of the settings (the editor's routes).
    std::function<void(const QString& location)> open;
};

// The text of a failed sync of the settings panel, by the error's kind.
QString describeSyncError(const std::exception_ptr& error);

// The "Templates" tab of the WhatsApp settings: the catalogue with each status, the full sync,
// the editor for a new, an existing or a rejected template, and deletion at the provider and
// locally after a question.
// Children: "templatesPanelTitle", "templatesPanelSync", "templatesPanelSyncSpinner",
// "templatesPanelNew", "templateCatalogueView"; the question "deleteTemplateConfirm".
class TemplatesSettingsPanel final : public QWidget {
    Q_OBJECT
public:
    explicit TemplatesSettingsPanel(TemplatesSettingsPanelDeps deps, QWidget* parent = nullptr);

    bool isSyncing() const;
    TemplateCatalogueView* catalogue() const { return m_catalogue; }

    // "Sincronizar" and a tile's delete icon (the tests drive them too).
    void syncPressed();
    void deletePressed(const MessageTemplate& messageTemplate);

Q_SIGNALS:
    // A deletion has ended (done, refused or failed).
    void deleteSettled();

private:
    static QCoro::Task<void> runDelete(QPointer<TemplatesSettingsPanel> self, MessageTemplate messageTemplate);
    void refreshIcons();

    TemplatesSettingsPanelDeps m_deps;
    TemplateSyncButton* m_sync;
    QPushButton* m_newButton;
    TemplateCatalogueView* m_catalogue;
};

} // namespace tallyra
