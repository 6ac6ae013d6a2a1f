#pragma once

#include "client/domain/clients_list_filter.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>

namespace tallyra {

template <typename T>
class CachedFuture;
class Categoria;
class FeatureSwitchNotifier;
class Service;
class Subcategoria;

// The lists the panel offers, watched while it is shown (none: an empty list). Not owned.
struct GuidedFiltersSources {
    CachedFuture<QList<Categoria>>* categorias = nullptr;
    CachedFuture<QList<Subcategoria>>* subcategorias = nullptr;
    CachedFuture<QList<Service>>* services = nullptr;
    // Whether subcategorías are on; while loading, failed or absent the facet is shown.
    FeatureSwitchNotifier* subcategoriasSwitch = nullptr;
};

using ClientsListFilterCallback = std::function<void(const ClientsListFilter&)>;
using ClientsListFiltersPanelFactory =
    std::function<QWidget*(const ClientsListFilter&, ClientsListFilterCallback, QWidget*)>;

// The facet filters of the clients list: a toggle chip per facet opens its card, the card's
// chips choose the values, closing a card clears its facet. It never filters by itself: each
// choice hands a new filter to the callback.
// Children: "toggle_<key>" chips, "card_<key>" FilterCards, "hint_<key>" hints,
// "<key>_<value>" value chips ("tipo_recurring", "estado_baja", "servicio_7", "modo_activos"),
// "noServices". Keys: categoria, subcategoria, tipo, estado, servicio.
class GuidedClientsListFiltersPanel final : public QWidget {
    Q_OBJECT
public:
    GuidedClientsListFiltersPanel(const ClientsListFilter& filter, ClientsListFilterCallback onChanged,
                                  GuidedFiltersSources sources, QWidget* parent = nullptr);
    ~GuidedClientsListFiltersPanel() override;

    const ClientsListFilter& filter() const { return m_filter; }
    // The facet keys whose card is open.
    const QSet<QString>& openCards() const { return m_open; }

    // Never shorter than its wrapped rows need at the current width: a host short of room
    // would otherwise squeeze the chips.
    QSize minimumSizeHint() const override;

public Q_SLOTS:
    // The host's current filter; cards of facets with a selection open, none closes.
    void setFilter(const ClientsListFilter& filter);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void watchSources();
    void openCardsWithSelections(const ClientsListFilter& filter);
    bool subcategoriasShown() const;
    void change(const ClientsListFilter& filter);
    void toggleCard(const QString& key);
    void rebuild();
    QWidget* buildCardBody(const QString& key, QWidget* parent);

    ClientsListFilter m_filter;
    ClientsListFilterCallback m_onChanged;
    GuidedFiltersSources m_sources;
    QSet<QString> m_open;
    QWidget* m_content = nullptr;
};

// Builds the panel for the clients list page and keeps it on the page's current filter (a
// "Limpiar filtros" of the list reaches the panel too).
ClientsListFiltersPanelFactory guidedFiltersPanelFactory(GuidedFiltersSources sources);

} // namespace tallyra
