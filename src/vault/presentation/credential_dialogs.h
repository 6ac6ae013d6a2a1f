#pragma once

#include "design_system/feedback/modal_overlay.h"
#include "vault/domain/credential.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace tallyra {

class CredentialService;
class RevealButton;

// One secret of the credential dialog: masked until revealed, copyable either way.
// Children (prefixed with the row's name): "Value", "Reveal", "Copy".
class SecretFieldRow final : public QWidget {
    Q_OBJECT
public:
    SecretFieldRow(const QString& name, const QString& caption, SecretText value, QWidget* parent);
    // A shown value is overwritten when the row goes.
    ~SecretFieldRow() override;
    bool isMasked() const { return m_masked; }
    QString shownText() const;

Q_SIGNALS:
    void copyRequested();

private:
    void refresh();

    SecretText m_value;
    bool m_masked = true;
    QLabel* m_shown;
    QToolButton* m_reveal;
};

// One credential, opened: username and password masked, notes, and "Cerrar", "Editar", "Eliminar".
// Its result tells what was chosen. Children: "usernameRow", "passwordRow", "credentialNotes",
// "closeButton", "editButton", "deleteButton".
class CredentialActionsDialog final : public ModalOverlay {
    Q_OBJECT
public:
    enum Choice { closed = 0, edit = 2, remove = 3 };

    CredentialActionsDialog(QWidget* context, const Credential& credential);
    ~CredentialActionsDialog() override;

Q_SIGNALS:
    // The user asked to copy `value`; `field` is "usuario" or "contraseña".
    void copyRequested(const SecretText& value, const QString& field);

private:
    QLabel* m_notes = nullptr;
};

// What the form saves through.
struct CredentialFormDeps {
    std::shared_ptr<CredentialService> credentials;
};

// "Nueva credencial" / "Editar credencial". Children: "systemField", "labelField",
// "usernameField", "passwordField", "passwordReveal", "notesField", "<field>Error",
// "cancelButton", "saveButton".
class CredentialFormDialog final : public ModalOverlay {
    Q_OBJECT
public:
    CredentialFormDialog(QWidget* context, QString clientId, std::optional<Credential> editing,
                         CredentialFormDeps deps, QStringList knownSystems);
    // The secret fields are overwritten when the form goes.
    ~CredentialFormDialog() override;
    void submit();
    QString fieldError(const QString& field) const;
    // The suggestions the system field offers for what it holds now.
    QStringList systemSuggestions() const;

private:
    static QCoro::Task<void> run(QPointer<CredentialFormDialog> self, CredentialFormDeps deps, CredentialDraft draft,
                                 std::optional<Credential> editing);
    void setSaving(bool saving);

    QString m_clientId;
    std::optional<Credential> m_editing;
    CredentialFormDeps m_deps;
    QStringList m_knownSystems;
    QLineEdit* m_system;
    QLineEdit* m_label;
    QLineEdit* m_username;
    QLineEdit* m_password;
    QPlainTextEdit* m_notes;
    // The opened notes as given to the editor, which may share this buffer.
    QString m_notesGiven;
    QPushButton* m_cancel;
    QPushButton* m_save;
    bool m_saving = false;
};

// The systems of `known` that contain `typed` in any letter case, in their order; all of them
// for an empty text.
QStringList matchingSystems(const QStringList& known, const QString& typed);

// "Eliminar credencial": true when confirmed.
QCoro::Task<bool> confirmCredentialDelete(QWidget* context, const QString& system);

} // namespace tallyra
