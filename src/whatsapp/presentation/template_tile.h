#pragma once

#include "design_system/components/pill.h"
#include "whatsapp/domain/message_template.h"
#include "shared/application/cached_future.h"

#include <QFrame>

#include <functional>

class QVBoxLayout;

namespace tallyra {

// The pill of a status: its variant, and whether it is outlined (paused, disabled).
PillVariant templateStatusPillVariant(const TemplateStatus& status);
bool templateStatusPillOutlined(const TemplateStatus& status);
// "UTILITY · es_AR", with " · v2" when the version is shown.
QString templateTileSubtitle(const MessageTemplate& messageTemplate, bool withVersion);

// How the catalogue's rows look where they are shown.
struct TemplateTileStyle {
    // The templates list: "Editar y reenviar" at the row's end. The settings panel: beside the
    // name, the version in the subtitle, and a delete icon at the end.
    bool settingsPanel = false;
};

// What a row leads to.
struct TemplateTileActions {
    std::function<void(const MessageTemplate&)> open;
    std::function<void(const MessageTemplate&)> resubmit;
    std::function<void(const MessageTemplate&)> remove;
};

// One template of the catalogue: its name and status pill, category and language, the reason of
// a rejection, and "Editar y reenviar" for a rejected one. Clicking the row opens the template.
// Children: "templateTileName", "templateStatusBadge" (a Pill), "templateTileSubtitle",
// "templateTileReason", "templateTileResubmit", "templateTileDelete".
class TemplateTile final : public QFrame {
    Q_OBJECT
public:
    TemplateTile(MessageTemplate messageTemplate, TemplateTileStyle style, TemplateTileActions actions,
                 QWidget* parent = nullptr);

    const MessageTemplate& messageTemplate() const { return m_template; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    MessageTemplate m_template;
    TemplateTileActions m_actions;
};

struct TemplateCatalogueViewOptions {
    QString emptyTitle;
    TemplateTileStyle style;
    TemplateTileActions actions;
    // Room left under the last row (for a button floating over the list).
    int bottomSpace = 0;
};

// The catalogue as a list of tiles that follows the shared list: a spinner while it loads, the
// centred "Error al cargar templates: …" when it failed, the empty state without templates.
// Children: "templateCatalogueLoading", "templateCatalogueError", "templateCatalogueEmpty",
// "templateCatalogueList".
class TemplateCatalogueView final : public QWidget {
    Q_OBJECT
public:
    enum class Shown { loading, failed, empty, list };

    TemplateCatalogueView(CachedFuture<QList<MessageTemplate>>& templates, TemplateCatalogueViewOptions options,
                          QWidget* parent = nullptr);

    Shown shown() const { return m_shown; }
    QList<TemplateTile*> tiles() const;

Q_SIGNALS:
    // A load has ended and is shown.
    void settled();

private:
    static QCoro::Task<void> load(QPointer<TemplateCatalogueView> self);
    void showBody(QWidget* body, Shown shown);
    void showTemplates(const QList<MessageTemplate>& templates);

    CachedFuture<QList<MessageTemplate>>& m_templates;
    TemplateCatalogueViewOptions m_options;
    QVBoxLayout* m_layout;
    QWidget* m_body = nullptr;
    Shown m_shown = Shown::loading;
    quint64 m_loads = 0;
};

} // namespace tallyra
