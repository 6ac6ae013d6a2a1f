#pragma once

#include "vault/domain/credential.h"
#include "vault/presentation/vault_dialogs.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class QListView;
class QStackedWidget;
class QStandardItemModel;

namespace tallyra {

class CredentialService;
class SecretClipboard;

struct CredentialsTabDeps {
    VaultDialogDeps dialogs;
    // Reads, writes and records the views and copies in the audit trail.
    std::shared_ptr<CredentialService> credentials;
    // Lives for the whole run: a clearing still runs after the tab has gone.
    SecretClipboard* clipboard = nullptr;
};

// The "Credenciales" tab of the client page: a set-up prompt without a vault, an unlock prompt
// while it is locked, the client's logins while it is open. Secrets stay masked until revealed in
// one credential's dialog; opening it and copying a value are recorded in the audit trail.
// Children: "setupGate", "unlockGate" (with "forgotButton" after three failures), "credentialList",
// "credentialsLoading", "credentialsError", "credentialsEmpty", "addButton", "newButton".
class CredentialsTab final : public QWidget {
    Q_OBJECT
public:
    CredentialsTab(QString clientId, CredentialsTabDeps deps, QWidget* parent = nullptr);

    // Reads the client's credentials again.
    void reload();
    const QList<Credential>& credentials() const { return m_credentials; }
    QListView* list() const { return m_list; }
    // What clicking row `index` does: records the view, opens the credential's dialog, then runs
    // the chosen edit or delete.
    void openCredential(int index);
    void openCreateForm();

Q_SIGNALS:
    // A read, dialog or write finished (for tests and screenshots).
    void settled();

private:
    void follow();
    void dropSecrets();
    QWidget* setupGate();
    QWidget* unlockGate();
    QWidget* listBody();
    void showList();
    static QCoro::Task<void> load(QPointer<CredentialsTab> self, quint64 generation);
    static QCoro::Task<void> runGate(QPointer<CredentialsTab> self, int which);
    static QCoro::Task<void> runCredential(QPointer<CredentialsTab> self, Credential credential);
    static QCoro::Task<void> removeCredential(QPointer<CredentialsTab> self, qint64 id, QString system);
    static QCoro::Task<void> copy(QPointer<CredentialsTab> self, CredentialsTabDeps deps, Credential credential,
                                  SecretText value, QString field);
    static QCoro::Task<void> runForm(QPointer<CredentialsTab> self, std::optional<Credential> editing);
    static QCoro::Task<void> recordView(std::shared_ptr<CredentialService> credentials, Credential credential);

    QString m_clientId;
    CredentialsTabDeps m_deps;
    QStackedWidget* m_body;
    QWidget* m_gate = nullptr;
    QWidget* m_listPage = nullptr;
    QStackedWidget* m_listStates = nullptr;
    QListView* m_list = nullptr;
    QStandardItemModel* m_model = nullptr;
    QList<Credential> m_credentials;
    quint64 m_loadGeneration = 0;
};

} // namespace tallyra
