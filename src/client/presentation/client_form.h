#pragma once

#include "shared/domain/phone_number.h"

#include <QString>

#include <optional>

class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class QWidget;

namespace tallyra {

class PhoneCountryField;

// The client fields the new-client and edit-client dialogs share. Object names: "businessNameField",
// "businessNameError", "cuitField", "cuitError", "categoriaCombo", "subcategoriaBox" with
// "subcategoriaCombo", "tipoCombo", "phoneField", "emailField", "emailError", "addressField", "addressError", "notesField",
// "notesError".
struct ClientFormFields {
    QLineEdit* businessName = nullptr;
    QLabel* businessNameError = nullptr;
    QLineEdit* cuit = nullptr;
    QLabel* cuitError = nullptr;
    QComboBox* categoria = nullptr;
    QWidget* subcategoriaBox = nullptr;
    QComboBox* subcategoria = nullptr;
    QComboBox* tipo = nullptr;
    PhoneCountryField* phone = nullptr;
    QLineEdit* email = nullptr;
    QLabel* emailError = nullptr;
    QLineEdit* address = nullptr;
    QLabel* addressError = nullptr;
    QPlainTextEdit* notes = nullptr;
    QLabel* notesError = nullptr;
};

// A client dialog's frame: window-modal, `width` wide and at most 85 % of the screen high, the
// title, and a scrolling column for the fields, which this returns. `outer` is the dialog's layout.
QVBoxLayout* beginClientDialog(QDialog* dialog, QVBoxLayout* outer, const QString& title, int width, int height);

// The business name, then the CUIT (masked as it is typed) beside the categoría.
void addIdentityFields(ClientFormFields& fields, QVBoxLayout* form, const QString& nameCaption,
                       const QString& cuitCaption, const QString& categoriaCaption);
// The subcategoría drop-down in its box, hidden until a categoría with subcategorías fills it.
void addSubcategoriaField(ClientFormFields& fields, QVBoxLayout* form);
// The kind ("Recurrente", "Único") with its explanatory line.
void addTipoField(ClientFormFields& fields, QVBoxLayout* form, const QString& help);
// Phone, e-mail and address.
void addContactFields(ClientFormFields& fields, QVBoxLayout* form, const std::optional<PhoneNumber>& phone);
void addNotesField(ClientFormFields& fields, QVBoxLayout* form);
// After a failed check: the first field of the form, in its order, with a message under it is
// brought into sight and focused.
void bringFirstRefusalIntoView(const ClientFormFields& fields);

} // namespace tallyra
