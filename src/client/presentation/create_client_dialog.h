#pragma once

#include "client/domain/client.h"
#include "client/presentation/client_form.h"
#include "client/presentation/padron_lookup.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace tallyra {

class ArcaVerifyRow;
class CategoriaProviders;
class ClientConsentService;
class ClientService;
class PhoneCountryField;

// What the new-client dialog works with.
struct CreateClientDialogDeps {
    // Creates the client and reads the holder of a duplicate CUIT.
    std::shared_ptr<ClientService> clientService;
    std::shared_ptr<ClientConsentService> consentService;
    CategoriaProviders* categorias = nullptr;
    PadronLookupServiceSource padronLookup;
    // Goes to an app location ("/clients/12").
    std::function<void(const QString&)> navigate;
};

// Validators of one text: a message, or none when valid.
std::optional<QString> validateDialogCuit(const QString& text);
std::optional<QString> validateDialogEmail(const QString& text);
// The CUIT as typed so far with its separators: "##-########-#", digits only, at most 11.
QString maskCuitText(const QString& text);

// "CUIT ya cargado": names the client that already has the CUIT and offers its page.
// Children: "duplicateCuitText", "duplicateCuitBajaNote" (status baja only), "duplicateCuitCancel",
// "duplicateCuitOpen".
class DuplicateCuitDialog final : public QDialog {
    Q_OBJECT
public:
    DuplicateCuitDialog(const Client& existing, std::function<void()> onOpen, std::function<void()> onCancel,
                        QWidget* parent);
};

// Finds the client holding a CUIT, `excludeId` left out.
using CuitHolderLookup =
    std::function<QCoro::Task<std::optional<Client>>(Cuit cuit, std::optional<qint64> excludeId)>;

// True when another client (other than `excludeId`) has the CUIT; the user was then shown
// DuplicateCuitDialog, whose "Abrir ficha" also closes `caller` and goes to that client.
QCoro::Task<bool> checkCuitDuplicate(QPointer<QDialog> caller, std::optional<Cuit> cuit, CuitHolderLookup findHolder,
                                     std::function<void(const QString&)> navigate,
                                     std::optional<qint64> excludeId = std::nullopt);

// After the store refused a CUIT that another client holds: DuplicateCuitDialog for that client
// ("cliente #" and the id when the refusal carries no name), as checkCuitDuplicate shows it.
QCoro::Task<void> showStoreDuplicate(QPointer<QDialog> caller, qint64 existingId, std::optional<QString> existingName,
                                     std::function<void(const QString&)> navigate);

// The modal "Nuevo cliente". Accepted with the new client's id; rejected without a result.
// Children by object name: "businessNameField", "cuitField", "categoriaCombo", "subcategoriaCombo",
// "tipoCombo", "phoneField", "emailField", "addressField", "notesField", "consentCombo", the error
// labels "businessNameError", "cuitError", "emailError", the line "dialogError", the buttons
// "cancelButton", "createButton", and the registry row (ArcaVerifyRow).
class CreateClientDialog final : public QDialog {
    Q_OBJECT
public:
    explicit CreateClientDialog(CreateClientDialogDeps deps, QWidget* parent = nullptr);

    std::optional<qint64> createdClientId() const { return m_createdId; }
    // The text form of a consent grant that failed after the client was created.
    const std::optional<QString>& consentFailure() const { return m_consentFailure; }
    bool isSaving() const { return m_saving; }
    bool isVerifying() const { return m_verifying; }

    // What "Crear cliente" runs; a call while saving does nothing.
    QCoro::Task<void> submit();
    // What the registry row's button runs.
    QCoro::Task<void> verifyEnArca();

private:
    void loadCategorias();
    void onCategoriaChosen();
    void refreshSubcategorias();
    void refreshVerifyRow();
    bool validateForm();
    void setSaving(bool saving);
    void setErrorText(const std::optional<QString>& text);

    // How the steps of a creation ended, when none of them failed.
    struct CreateOutcome {
        enum class Kind { duplicate, cuitTaken, created };
        Kind kind = Kind::duplicate;
        qint64 id = 0;
        std::optional<QString> consentFailure;
    };
    // The duplicate check, the creation and the consent; a failure of the first two escapes.
    QCoro::Task<CreateOutcome> createSteps(std::optional<Cuit> cuit, qint64 categoriaId);
    std::optional<qint64> chosenCategoriaId() const;
    std::optional<qint64> chosenSubcategoriaId() const;

    CreateClientDialogDeps m_deps;

    ClientFormFields m_fields;
    QComboBox* m_consent = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_create = nullptr;
    ArcaVerifyRow* m_verifyRow = nullptr;

    bool m_saving = false;
    bool m_verifying = false;
    std::optional<PadronRecord> m_lookupResult;
    std::optional<QString> m_lookupError; // the ArcaError's user message
    std::optional<qint64> m_createdId;
    std::optional<QString> m_consentFailure;
    quint64 m_subcategoriaRequest = 0;
};

} // namespace tallyra
