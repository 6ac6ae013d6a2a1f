#pragma once

#include "client/presentation/client_page_context.h"
#include "client/presentation/page_view_state.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QDialog;
class QStackedWidget;
class QTabBar;

namespace tallyra {

// The screen of one client ("/clients/:id", query "tab"): loads the client, its assignments,
// the catalogue services and its ledger, then shows them under five tabs. Every change made on
// a tab reloads the whole page; the selected tab survives the reload.
// Children: "clientPageLoading", "clientPageError" (ErrorState), "clientPageBack",
// "clientPageTabs" (QTabBar), "clientPageTabContents" (QStackedWidget).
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
    // Loads everything again (the tabs' "changed" callback).
    void refresh();
    // After a change of the tables the page shows (a write elsewhere): loads again unless the last
    // load started after it, as it does after the page's own writes. While a dialog of the page
    // is open the reload waits until it is closed: the dialog may be in the middle of a write,
    // and the reload replaces the tab it belongs to.
    void reloadIfStale();
    // Whether a change notice is waiting for an open dialog to close.
    bool isReloadHeld() const { return !m_heldBy.isNull(); }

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
    void showData();
    void selectTab(int index);
    void restoreFocus(QWidget* target);
    QDialog* openDialog() const;

    ClientPageDeps m_deps;
    TabFactories m_factories;
    qint64 m_clientId;
    std::optional<QString> m_tab;
    int m_tabIndex = 0;
    quint64 m_generation = 0;
    bool m_refocus = false;
    // Where the user was in the page a reload of the same client replaces.
    PageViewState m_keptView;
    // What is typed in the tabs' forms, kept across reloads of this client.
    std::shared_ptr<ClientPageDrafts> m_drafts = std::make_shared<ClientPageDrafts>();
    quint64 m_readVersion = 0;
    std::optional<ClientPageData> m_data;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_view = nullptr;
    QTabBar* m_tabBar = nullptr;
    QStackedWidget* m_tabContents = nullptr;
    QPointer<QWidget> m_overlay;
    // The open dialog a reload waits for.
    QPointer<QDialog> m_heldBy;
};

} // namespace tallyra
