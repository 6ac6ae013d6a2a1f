#pragma once

#include "client/domain/client.h"
#include "whatsapp/domain/chat_message.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPlainTextEdit>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListView;
class QStackedWidget;
class QToolButton;

namespace tallyra {

class ChatHistoryModel;
class ChatService;
class Clock;
class Spinner;
struct WhatsAppCredentials;
template <typename T>
class CachedFuture;

// What the chat parts of the client page work with.
struct ChatTabDeps {
    // The free-text sends and the service window.
    std::shared_ptr<ChatService> service;
    // The studio's credentials as a send takes them, and each client's history (not owned).
    CachedFuture<WhatsAppCredentials>* credentials = nullptr;
    std::function<CachedFuture<QList<ChatMessage>>&(qint64 clientId)> history;
    std::shared_ptr<const Clock> clock;
    // When inbound messages were last fetched; nothing fetches them yet.
    std::optional<QDateTime> lastSyncTime;
};

// The text field of the composer: Enter submits, Shift+Enter breaks the line.
class ComposerField final : public QPlainTextEdit {
    Q_OBJECT
public:
    using QPlainTextEdit::QPlainTextEdit;

Q_SIGNALS:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Free text inside the 24-hour service window: the window line, the field and the send button.
// Children: "chatWindowLine", "chatInput", "chatSend", "chatSending".
class ChatComposer final : public QWidget {
    Q_OBJECT
public:
    ChatComposer(Client client, ChatTabDeps deps, QWidget* parent = nullptr);

    bool windowOpen() const { return m_windowOpen; }
    bool sending() const { return m_sending; }
    // Reads the last inbound time again and shows the window it gives.
    void refreshWindow();
    void send();

Q_SIGNALS:
    // A message left; the history was reloaded.
    void sent();
    // The window state shown changed (the first read or a later one).
    void windowRead();

private:
    QCoro::Task<void> readWindow();
    QCoro::Task<void> runSend(QString text);
    static QCoro::Task<void> warmCredentials(CachedFuture<WhatsAppCredentials>* credentials);
    void showWindow(std::optional<qint64> remainingMs);
    void updateControls();

    Client m_client;
    ChatTabDeps m_deps;
    bool m_windowOpen = false;
    bool m_sending = false;
    QLabel* m_windowLine;
    ComposerField* m_input;
    QToolButton* m_send;
    Spinner* m_spinner;
};

// One client's WhatsApp history as bubbles, the sync line and the composer.
// Children: "chatSyncLine", "chatHistoryStack", "chatHistoryLoading", "chatHistoryError",
// "chatHistoryEmpty", "chatHistoryList", "chatComposer".
class ClientChatTab final : public QWidget {
    Q_OBJECT
public:
    ClientChatTab(Client client, ChatTabDeps deps, QWidget* parent = nullptr);

    ChatComposer* composer() const { return m_composer; }
    QListView* list() const { return m_list; }
    ChatHistoryModel* model() const { return m_model; }

Q_SIGNALS:
    // The history area shows the answer of a read (messages, none or the failure).
    void historyShown();

private:
    QCoro::Task<void> loadHistory();
    void showMessages(const QList<ChatMessage>& messages);

    Client m_client;
    ChatTabDeps m_deps;
    quint64 m_generation = 0;
    QStackedWidget* m_stack;
    QListView* m_list;
    ChatHistoryModel* m_model;
    ChatComposer* m_composer;
};

} // namespace tallyra
