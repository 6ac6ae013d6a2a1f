#pragma once

#include "client/presentation/client_page_context.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QStackedWidget;
class QTabBar;

namespace tallyra {

// The screen of one client ("/clients/:id", query "tab"): loads the client, its assignments,
// the catalogue services and its ledger, then shows them under five tabs. The tabs are built once
// per client; every later load of the same client is handed to them (ClientPageTab), which update
// their models and labels in place, so what the user typed, scrolled, selected or opened stays.
// Another client gets tabs of its own. Only the first load shows the spinner; a later load that
// fails says so above the tabs and leaves them as they were.
// Children: "clientPageLoading", "clientPageError" (ErrorState), "clientPageReloadError" with
// "clientPageReloadRetry", "clientPageBack", "clientPageTabs" (QTabBar), "clientPageTabContents"
// (QStackedWidget).
class ClientPage final : public QWidget {
    Q_OBJECT
public:
    enum Tab { datos = 0, servicios = 1, cuentaCorriente = 2, credenciales = 3, documentos = 4 };

    // Optional builders of tabs that live elsewhere; none shows a titled placeholder.
    struct TabFactories {
        ClientTabFactory datos;
        ClientTabFactory cuentaCorriente;
        ClientTabFactory credenciales;
        // Over the tabs, bottom-right (none: nothing).
        ClientOverlayFactory overlay;
    };

    ClientPage(ClientPageDeps deps, qint64 clientId, std::optional<QString> tab, TabFactories factories = {},
               QWidget* parent = nullptr);
    ~ClientPage() override;

    // "servicios" 1, "cuenta-corriente" 2, "credenciales" 3, "documentos" 4 (exact); else 0.
    static int tabIndexFor(const std::optional<QString>& tab);

    // A new address for the page that stays shown: a new id reloads, a new "tab" moves the tab.
    void setRoute(qint64 clientId, std::optional<QString> tab);
    // Loads everything again and hands it to the tabs (the tabs' "changed" callback, and every
    // change of the tables the page shows).
    void refresh();

    int currentTab() const { return m_tabIndex; }
    qint64 clientId() const { return m_clientId; }
    // The last successful load, none while loading or after a failure.
    const std::optional<ClientPageData>& data() const { return m_data; }

Q_SIGNALS:
    // A load finished (successfully or not).
    void loaded(bool ok);

private:
    QCoro::Task<void> load(quint64 generation, qint64 clientId);
    void showLoading();
    void showError();
    // Builds the tabs over the first load of a client.
    void buildView();
    // Hands a later load of the same client to the tabs and the labels.
    void updateView();
    // The client's tabs go (another client, or none yet).
    void dropView();
    void updateOverlay(const ClientTabContext& context);
    ClientTabContext tabContext();
    void selectTab(int index);

    ClientPageDeps m_deps;
    TabFactories m_factories;
    qint64 m_clientId;
    std::optional<QString> m_tab;
    int m_tabIndex = 0;
    quint64 m_generation = 0;
    std::optional<ClientPageData> m_data;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_error = nullptr;
    // The client's tabs, built with its first load; none before it.
    QWidget* m_view = nullptr;
    QWidget* m_reloadError = nullptr;
    QTabBar* m_tabBar = nullptr;
    QStackedWidget* m_tabContents = nullptr;
    // The tabs that take each later load.
    QList<QPointer<QWidget>> m_pageTabs;
    QPointer<QWidget> m_overlay;
};

} // namespace tallyra
