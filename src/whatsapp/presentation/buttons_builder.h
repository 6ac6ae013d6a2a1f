#pragma once

#include "whatsapp/domain/message_template.h"

#include <QFrame>
#include <QList>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tallyra {

// The three kinds of button the builder offers.
enum class TemplateButtonKind { quickReply, callToActionUrl, phoneNumber };

// "QUICK_REPLY", "URL", "PHONE_NUMBER".
QString templateButtonKindCode(TemplateButtonKind kind);
// "Respuesta rápida", "CTA - URL", "CTA - Teléfono".
QString templateButtonKindLabel(TemplateButtonKind kind);
// The kind of a stored code; any other code (one the provider added) shows as a quick reply.
TemplateButtonKind templateButtonKindFromCode(const QString& code);

// The edits of the builder: each gives a copy of the list with one button replaced, removed or
// added. Nothing is checked here; the limits belong to the template validators.
namespace ButtonEdits {
// A new button of that kind keeping only the text (URL, phone number and payload go).
QList<TemplateButton> withKind(QList<TemplateButton> buttons, qsizetype index, TemplateButtonKind kind);
QList<TemplateButton> withText(QList<TemplateButton> buttons, qsizetype index, const QString& text);
// The URL replaces the phone number, and the phone number the URL.
QList<TemplateButton> withUrl(QList<TemplateButton> buttons, qsizetype index, const QString& url);
QList<TemplateButton> withPhoneNumber(QList<TemplateButton> buttons, qsizetype index, const QString& phone);
QList<TemplateButton> without(QList<TemplateButton> buttons, qsizetype index);
// An empty quick reply appended, unless the list already holds the most a template may have.
QList<TemplateButton> withNewButton(QList<TemplateButton> buttons);
} // namespace ButtonEdits

class ButtonRowCard;

// The buttons of a template: one card per button, then "Agregar botón" while there is room and
// the form is editable. Every change goes out at once as the whole new list; the editor draws
// the builder again with it. Cards are kept across redraws, so a field being typed in keeps its
// focus and cursor. Children: "buttonRowCard" (each), "addButtonButton".
class ButtonsBuilder final : public QWidget {
    Q_OBJECT
public:
    explicit ButtonsBuilder(std::function<void(const QList<TemplateButton>&)> onChanged, QWidget* parent = nullptr);

    void setContent(const QList<TemplateButton>& buttons, bool readOnly);
    QList<ButtonRowCard*> cards() const { return m_cards; }

private:
    void hand(const QList<TemplateButton>& buttons);
    void refreshIcons();

    std::function<void(const QList<TemplateButton>&)> m_onChanged;
    QList<TemplateButton> m_buttons;
    bool m_readOnly = false;
    QVBoxLayout* m_cardsLayout;
    QList<ButtonRowCard*> m_cards;
    QPushButton* m_add;
};

// One button of the builder: the kind drop-down ("Tipo de botón"), the delete icon ("Eliminar
// botón"), the text and, by kind, the URL or the phone number.
// Children: "buttonKind", "buttonDelete", "buttonText", "buttonUrl", "buttonPhone".
class ButtonRowCard final : public QFrame {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(qsizetype, TemplateButtonKind)> kindChosen;
        std::function<void(qsizetype, const QString&)> textEdited;
        std::function<void(qsizetype, const QString&)> urlEdited;
        std::function<void(qsizetype, const QString&)> phoneEdited;
        std::function<void(qsizetype)> removed;
    };

    explicit ButtonRowCard(Actions actions, QWidget* parent = nullptr);

    // Shows the button at `index`; a field already holding the value is left alone.
    void display(qsizetype index, const TemplateButton& button, bool readOnly);
    void refreshIcons();

    QComboBox* kindBox() const { return m_kind; }
    QLineEdit* textField() const { return m_text; }
    QLineEdit* urlField() const { return m_url; }
    QLineEdit* phoneField() const { return m_phone; }
    QToolButton* deleteButton() const { return m_delete; }

private:
    Actions m_actions;
    qsizetype m_index = 0;
    QComboBox* m_kind;
    QToolButton* m_delete;
    QLineEdit* m_text;
    QLabel* m_urlCaption;
    QLineEdit* m_url;
    QLabel* m_phoneCaption;
    QLineEdit* m_phone;
};

} // namespace tallyra
