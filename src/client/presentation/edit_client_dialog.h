#pragma once

#include "client/domain/client.h"
#include "client/domain/errors.h"
#include "client/presentation/client_form.h"
#include "client/presentation/client_page_context.h"

#include <QCoro/QCoroTask>
#include <QDialog>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tallyra {

class PhoneCountryField;

// "Editar cliente": every field of a client the user owns. "Guardar" checks the fields, refuses a
// CUIT another client holds, asks before a change of kind or categoría ends services and before
// a baja unlinks secondary accounts, then saves everything in one transaction and accepts.
// A stored CUIT, phone or e-mail that no longer parses is shown as stored, with its error; left
// as it is it stays stored, cleared it is removed. A text field the user did not touch is saved
// as it was stored (however long, whatever its spaces and line ends), never as the field shows it.
// Children: "businessNameField", "businessNameError", "cuitField", "cuitError", "categoriaCombo",
// "subcategoriaBox" with "subcategoriaCombo", "tipoCombo", "phoneField", "emailField", "emailError",
// "addressField", "addressError", "statusCombo", "notesField", "notesError", "consentCombo",
// "dialogError", "cancelButton", "saveButton".
class EditClientDialog final : public QDialog {
    Q_OBJECT
public:
    EditClientDialog(ClientPageDeps deps, Client client, QList<Service> services, QWidget* parent = nullptr);

    bool isSaving() const { return m_saving; }
    // What "Guardar" runs; a call while saving does nothing.
    QCoro::Task<void> save();

private:
    enum class Outcome { stopped, cuitTaken, saved };

    QCoro::Task<Outcome> saveSteps();
    QCoro::Task<void> fillCategorias();
    QCoro::Task<void> fillSubcategorias(quint64 request);
    void onCategoriaChosen(int index);
    bool validateForm();
    void setSaving(bool saving);
    void setErrorText(const std::optional<QString>& text);
    std::optional<qint64> chosenSubcategoriaId() const;
    // The field still holds the unreadable stored text it opened with.
    bool keepsStored(const QString& now, const std::optional<QString>& unreadable) const;
    // The texts to store: the stored one where the field still shows what it opened with.
    QString businessNameToSave() const;
    QString addressToSave() const;
    QString notesToSave() const;
    // Marks the field a length refusal names; the refusal's sentence.
    QString markTooLong(const ClientTextTooLongException& refusal);

    ClientPageDeps m_deps;
    Client m_client;
    QList<Service> m_services;
    // Texts of stored values that no longer parse, as the fields opened with them.
    std::optional<QString> m_unreadableCuit;
    std::optional<QString> m_unreadablePhone;
    std::optional<QString> m_unreadableEmail;
    // The texts as the fields opened with them (a line edit cuts, a text edit turns CR LF into LF).
    QString m_shownName;
    QString m_shownEmail;
    QString m_shownAddress;
    QString m_shownNotes;
    qint64 m_categoriaId;
    std::optional<qint64> m_subcategoriaId;
    quint64 m_subcategoriaRequest = 0;
    bool m_saving = false;

    ClientFormFields m_fields;
    QComboBox* m_status = nullptr;
    QComboBox* m_consent = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace tallyra
