/*
 * Builds the frame and the rows that the client dialogs share, and finds the first refused field
 * after a check. beginClientDialog sets up the window and returns the scrolling column; the add
 * functions then append their rows to that column in the order they are called and store each
 * input and message label in a ClientFormFields. The widgets belong to the column's content
 * widget, so the struct merely borrows them and its pointers end with the dialog.
 * bringFirstRefusalIntoView reads the same struct, which therefore has to be filled by then.
 */
#include "client/presentation/client_form.h"

#include "client/domain/client_tipo.h"
#include "client/presentation/create_client_dialog.h"
#include "client/presentation/dialog_parts.h"
#include "design_system/components/field_length.h"
#include "design_system/feedback/refusal_in_view.h"
#include "design_system/theme/styling.h"
#include "shared/presentation/phone_country_field.h"

#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tallyra {

QVBoxLayout* beginClientDialog(QDialog* dialog, QVBoxLayout* outer, const QString& title, int width, int height)
{
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMaximumWidth(width);
    int maxHeight = height;
    // On a screen with 1000 usable pixels the cap is 850: a requested height of 700 opens at 700
    // and can be stretched to 850, while 900 opens at 850. With no screen, the requested height is
    // itself the cap.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        maxHeight = int(screen->availableGeometry().height() * 0.85);
    dialog->setMaximumHeight(maxHeight);
    dialog->resize(width, std::min(height, maxHeight));

    outer->setContentsMargins(24, 20, 24, 16);
    outer->setSpacing(12);
    auto* heading = new QLabel(title, dialog);
    setTextRole(heading, TextRole::titleLarge);
    outer->addWidget(heading);

    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Long texts wrap or are cut; the form never scrolls sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(0, 0, 8, 0);
    form->setSpacing(6);
    // The content already has its layout here, as QScrollArea needs: a layout added after
    // setWidget would leave the content unsized and invisible.
    scroll->setWidget(content);
    keepFocusedFieldInView(scroll);
    // The stretch gives the spare height to the scroll area, so rows that a dialog adds to the
    // outer layout afterwards, such as its buttons, stay in sight below it.
    outer->addWidget(scroll, 1);
    return form;
}

void addIdentityFields(ClientFormFields& fields, QVBoxLayout* form, const QString& nameCaption,
                       const QString& cuitCaption, const QString& categoriaCaption)
{
    // The column was installed on the content widget, so its parentWidget is that widget. A layout
    // not yet set on a widget would give null here and leave the fields without a parent.
    QWidget* content = form->parentWidget();
    form->addWidget(fieldCaption(nameCaption, content));
    fields.businessName = new QLineEdit(content);
    fields.businessName->setObjectName(QStringLiteral("businessNameField"));
    limitFieldLength(fields.businessName, kLineTextMaxLength);
    form->addWidget(fields.businessName);
    fields.businessNameError = fieldErrorLabel(QStringLiteral("businessNameError"), content);
    form->addWidget(fields.businessNameError);

    auto* pair = new QHBoxLayout;
    pair->setSpacing(12);
    auto* cuitColumn = new QVBoxLayout;
    cuitColumn->addWidget(fieldCaption(cuitCaption, content));
    QLineEdit* cuit = new QLineEdit(content);
    fields.cuit = cuit;
    cuit->setObjectName(QStringLiteral("cuitField"));
    cuit->setPlaceholderText(QStringLiteral("XX-XXXXXXXX-X"));
    cuit->setInputMethodHints(Qt::ImhDigitsOnly);
    // textEdited fires for the user's typing and not for setText, so writing the masked text back
    // does not call this again. The comparison matters because setText moves the cursor to the
    // end: text that already fits the mask is left alone, and an edit in the middle keeps its
    // place.
    QObject::connect(cuit, &QLineEdit::textEdited, cuit, [cuit](const QString& text) {
        const QString masked = maskCuitText(text);
        if (masked != text)
            cuit->setText(masked);
    });
    cuitColumn->addWidget(cuit);
    fields.cuitError = fieldErrorLabel(QStringLiteral("cuitError"), content);
    cuitColumn->addWidget(fields.cuitError);
    cuitColumn->addStretch(1);
    auto* categoriaColumn = new QVBoxLayout;
    categoriaColumn->addWidget(fieldCaption(categoriaCaption, content));
    fields.categoria = new QComboBox(content);
    fields.categoria->setObjectName(QStringLiteral("categoriaCombo"));
    // Long categoría names must not squeeze the CUIT column: both halves stay equal.
    fields.categoria->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // With this size policy the width follows the eight-character minimum and not the longest
    // item, whatever is filled in later.
    fields.categoria->setMinimumContentsLength(8);
    categoriaColumn->addWidget(fields.categoria);
    // When the message under the CUIT appears, its column grows; the stretch takes up the
    // difference here, so the drop-down stays level with the CUIT field.
    categoriaColumn->addStretch(1);
    pair->addLayout(cuitColumn, 1);
    pair->addLayout(categoriaColumn, 1);
    form->addLayout(pair);
}

void addSubcategoriaField(ClientFormFields& fields, QVBoxLayout* form)
{
    // Caption and drop-down sit in one box so that showing or hiding that box moves both together
    // and leaves no orphaned caption.
    fields.subcategoriaBox = new QWidget(form->parentWidget());
    fields.subcategoriaBox->setObjectName(QStringLiteral("subcategoriaBox"));
    auto* layout = new QVBoxLayout(fields.subcategoriaBox);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(fieldCaption(QStringLiteral("Subcategoría (opcional)"), fields.subcategoriaBox));
    fields.subcategoria = new QComboBox(fields.subcategoriaBox);
    fields.subcategoria->setObjectName(QStringLiteral("subcategoriaCombo"));
    layout->addWidget(fields.subcategoria);
    fields.subcategoriaBox->hide();
    form->addWidget(fields.subcategoriaBox);
}

void addTipoField(ClientFormFields& fields, QVBoxLayout* form, const QString& help)
{
    QWidget* content = form->parentWidget();
    form->addWidget(fieldCaption(QStringLiteral("Tipo de cliente"), content));
    fields.tipo = new QComboBox(content);
    fields.tipo->setObjectName(QStringLiteral("tipoCombo"));
    // The enum value goes along as item data, so the choice can be read without relying on the
    // row's position. The first item added to an empty combo becomes current, which makes
    // recurring the preselected kind.
    fields.tipo->addItem(labelOf(ClientTipo::recurring), int(ClientTipo::recurring));
    fields.tipo->addItem(labelOf(ClientTipo::oneTime), int(ClientTipo::oneTime));
    form->addWidget(fields.tipo);
    auto* line = new QLabel(help, content);
    setTextRole(line, TextRole::bodySmall);
    setTextTone(line, TextTone::muted);
    line->setWordWrap(true);
    form->addWidget(line);
}

void addContactFields(ClientFormFields& fields, QVBoxLayout* form, const std::optional<PhoneNumber>& phone)
{
    QWidget* content = form->parentWidget();
    fields.phone = new PhoneCountryField(phone, true, content);
    fields.phone->setObjectName(QStringLiteral("phoneField"));
    form->addWidget(fields.phone);

    form->addWidget(fieldCaption(QStringLiteral("Email"), content));
    fields.email = new QLineEdit(content);
    fields.email->setObjectName(QStringLiteral("emailField"));
    fields.email->setPlaceholderText(QStringLiteral("nombre@dominio.com"));
    fields.email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    limitFieldLength(fields.email, kLineTextMaxLength);
    form->addWidget(fields.email);
    fields.emailError = fieldErrorLabel(QStringLiteral("emailError"), content);
    form->addWidget(fields.emailError);

    form->addWidget(fieldCaption(QStringLiteral("Dirección"), content));
    fields.address = new QLineEdit(content);
    fields.address->setObjectName(QStringLiteral("addressField"));
    limitFieldLength(fields.address, kLineTextMaxLength);
    form->addWidget(fields.address);
    fields.addressError = fieldErrorLabel(QStringLiteral("addressError"), content);
    form->addWidget(fields.addressError);
}

void addNotesField(ClientFormFields& fields, QVBoxLayout* form)
{
    QWidget* content = form->parentWidget();
    form->addWidget(fieldCaption(QStringLiteral("Notas"), content));
    fields.notes = new QPlainTextEdit(content);
    fields.notes->setObjectName(QStringLiteral("notesField"));
    // Tab goes on to the next field; a tab in the notes would only show as a gap.
    fields.notes->setTabChangesFocus(true);
    limitFieldLength(fields.notes, kNotesMaxLength);
    // Two text lines plus 16 pixels for the frame and margins: a line spacing of 17 gives 17 * 2 +
    // 16 = 50. The height is fixed from the font in use at this moment; longer notes scroll inside
    // the field.
    fields.notes->setFixedHeight(QFontMetrics(fields.notes->font()).lineSpacing() * 2 + 16);
    form->addWidget(fields.notes);
    fields.notesError = fieldErrorLabel(QStringLiteral("notesError"), content);
    form->addWidget(fields.notesError);
}

void bringFirstRefusalIntoView(const ClientFormFields& fields)
{
    // The order has to follow the rows on screen, because the search stops at the first match. A
    // field that gains a message needs a row here. The drop-downs have no message and are absent.
    const std::pair<QWidget*, QLabel*> inOrder[] = {
        {fields.businessName, fields.businessNameError},
        {fields.cuit, fields.cuitError},
        {fields.phone, nullptr},
        {fields.email, fields.emailError},
        {fields.address, fields.addressError},
        {fields.notes, fields.notesError},
    };
    // isHidden looks at the label's own state, while isVisible would also be false whenever a
    // parent is not shown. A null label marks the phone row, so fields.phone must exist by then.
    // If both CUIT and e-mail are refused, the CUIT is brought up and the e-mail waits for the
    // next check.
    for (const auto& [field, message] : inOrder) {
        // The phone field holds its message.
        const bool refused = message ? !message->isHidden() : !fields.phone->errorText().isEmpty();
        if (refused) {
            bringRefusalIntoView(field, message);
            return;
        }
    }
}

} // namespace tallyra
