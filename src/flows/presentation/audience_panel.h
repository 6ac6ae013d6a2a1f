#pragma once

#include "flows/domain/audience.h"
#include "flows/presentation/flow_screens.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>

class QLabel;
class QRadioButton;

namespace tallyra {

class Spinner;

// The live number of clients an audience holds this month. Children: "counterSpinner",
// "counterIcon", "counterText".
class AudienceCounter final : public QWidget {
    Q_OBJECT
public:
    enum class Shown { counting, error, count };

    AudienceCounter(FlowScreensState* state, const Audience& audience, QWidget* parent = nullptr);

    void setAudience(const Audience& audience);
    Shown shown() const { return m_shown; }
    QString text() const;

private:
    void watch();
    void render();

    QPointer<FlowScreensState> m_state;
    Audience m_audience;
    QPointer<CachedFuture<qint64>> m_count;
    QMetaObject::Connection m_connection;
    Spinner* m_spinner;
    QLabel* m_icon;
    QLabel* m_text;
    Shown m_shown = Shown::counting;
};

// The filter cards of a flow's audience (categoría, tipo, estado, servicio, subcategoría, saldo)
// and the live counter under them. It stores nothing: each choice hands a new audience to the
// callback, and the host hands it back with setAudience. Children: "card_<key>" FilterCards,
// "hint_<key>", "<key>_<value>" chips ("estado_active", "servicio_7", "modo_activos"),
// "saldo_<condition>" radio buttons, "noServices", "audienceCounter".
class GuidedAudienceFiltersPanel final : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<void(const Audience&)>;

    GuidedAudienceFiltersPanel(const Audience& audience, Callback onChanged, AudiencePanelSources sources,
                               FlowScreensState* state, QWidget* parent = nullptr);

    const Audience& audience() const { return m_audience; }
    const QSet<QString>& openCards() const { return m_open; }
    AudienceCounter* counter() const { return m_counter; }
    // Ticks or unticks a card as its tick box does.
    void setCardOpen(const QString& key, bool open);

public Q_SLOTS:
    void setAudience(const Audience& audience);

private:
    void openCardsWithSelections(const Audience& audience);
    bool subcategoriasShown() const;
    void emitAudience(const Audience& audience);
    void emitFilter(const ClientsListFilter& filter);
    void rebuild();
    QWidget* buildCard(const QString& key, QWidget* parent);

    Audience m_audience;
    Callback m_onChanged;
    AudiencePanelSources m_sources;
    QSet<QString> m_open;
    QWidget* m_content = nullptr;
    AudienceCounter* m_counter = nullptr;
};

// Whether each account of a group gets its own message or only the principal, with the group's
// consolidated balance. Shown only while account groups are on. Children: "mode_all",
// "mode_principalsAndUngrouped".
class RecipientModeSelector final : public QWidget {
    Q_OBJECT
public:
    RecipientModeSelector(RecipientMode mode, std::function<void(RecipientMode)> onChanged,
                          FeatureSwitchNotifier* groupsSwitch, QWidget* parent = nullptr);

    void setMode(RecipientMode mode);
    bool isShown() const;

private:
    void refresh();

    RecipientMode m_mode;
    std::function<void(RecipientMode)> m_onChanged;
    QPointer<FeatureSwitchNotifier> m_groupsSwitch;
    QWidget* m_card;
    QRadioButton* m_all;
    QRadioButton* m_principals;
};

} // namespace tallyra
