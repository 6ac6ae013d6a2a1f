#pragma once

#include "client/domain/client.h"
#include "whatsapp/presentation/client_chat_tab.h"
#include "whatsapp/presentation/whatsapp_consent_section.h"

#include <QFrame>
#include <QPointer>

#include <functional>

class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tallyra {

class ElidedTextLabel;

struct FloatingChatPanelDeps {
    ChatTabDeps chat;
    ConsentSectionDeps consent;
};

// The client's WhatsApp chat over the client page, anchored to the bottom-right corner of its
// parent: a round launcher, or the open card with the header, the consent actions behind the
// settings toggle and the chat tab. Draws nothing for a client without a phone number.
// Children: "chatLauncher", "chatCard", "chatHeaderName", "chatHeaderConsent", "chatSettings",
// "chatClose"; the consent section and the chat tab are built on first need.
class FloatingChatPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMargin = 16;
    static constexpr int kLauncherSize = 56;
    static constexpr QSize kCardSize{420, 620};

    FloatingChatPanel(Client client, std::function<void()> onConsentChanged, FloatingChatPanelDeps deps,
                      QWidget* parent);

    // The client as reloaded by the page: the header and the consent section follow it; another
    // client starts the panel afresh (closed, settings hidden).
    void setClient(Client client);

    bool expanded() const { return m_expanded; }
    bool settingsShown() const { return m_settingsShown; }
    void setExpanded(bool expanded);
    void setSettingsShown(bool shown);

    WhatsAppConsentSection* consentSection() const { return m_consent; }
    ClientChatTab* chatTab() const { return m_chatTab; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildLauncher();
    QWidget* buildCard();
    void rebuildForClient();
    void updateHeader();
    void updateIcons();
    void place();
    void fadeIn(QWidget* widget);

    Client m_client;
    std::function<void()> m_onConsentChanged;
    FloatingChatPanelDeps m_deps;
    bool m_expanded = false;
    bool m_settingsShown = false;
    QStackedWidget* m_stack = nullptr;
    QToolButton* m_launcher = nullptr;
    QFrame* m_card = nullptr;
    QVBoxLayout* m_cardLayout = nullptr;
    ElidedTextLabel* m_name = nullptr;
    QLabel* m_consentLabel = nullptr;
    QToolButton* m_settings = nullptr;
    QToolButton* m_close = nullptr;
    QFrame* m_settingsBand = nullptr;
    QPointer<WhatsAppConsentSection> m_consent;
    QPointer<ClientChatTab> m_chatTab;
};

} // namespace tallyra
