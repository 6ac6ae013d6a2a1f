#pragma once

#include "whatsapp/domain/message_template.h"
#include "whatsapp/domain/whatsapp_credentials.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QPushButton;

namespace tallyra {

template <typename T>
class CachedFuture;
class TemplateCatalogueView;
class TemplateSyncButton;
class TemplateSyncService;

struct TemplatesListPageDeps {
    // The shared catalogue list; the page reloads it after its own sync.
    CachedFuture<QList<MessageTemplate>>* templates = nullptr;
    std::function<QCoro::Task<WhatsAppCredentials>()> loadCredentials;
    std::shared_ptr<TemplateSyncService> sync;
    // Opens a location on top of this page (the editor's routes).
    std::function<void(const QString& location)> open;
};

// The template catalogue at "/templates": every template with its status, opened in the editor
// by a click, a rejected one reopened as a new draft by "Editar y reenviar", a new one started by
// "Nuevo template", and the statuses pulled from the provider by "Sincronizar templates".
// Children: "templatesListTitle", "templatesSyncButton", "templatesSyncSpinner",
// "templatesNewButton", "templateCatalogueView".
class TemplatesListPage final : public QWidget {
    Q_OBJECT
public:
    explicit TemplatesListPage(TemplatesListPageDeps deps, QWidget* parent = nullptr);

    bool isSyncing() const;
    TemplateCatalogueView* catalogue() const { return m_catalogue; }

    // "Sincronizar templates" (the tests drive it too).
    void syncPressed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeNewButton();
    void refreshIcons();

    TemplatesListPageDeps m_deps;
    TemplateSyncButton* m_sync;
    QPushButton* m_newButton;
    TemplateCatalogueView* m_catalogue;
};

} // namespace tallyra
