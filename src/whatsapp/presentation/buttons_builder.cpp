/*
 * Lets the user edit the list of buttons of a message template, one card per button, while the
 * list itself stays with the owner. An edit starts as a signal in a card, which calls its action
 * with its current index. The builder then applies the matching ButtonEdits function to a copy of
 * its list and passes the result to the change callback. Nothing on screen follows from that
 * alone: the owner has to call setContent with the new list, which adds or drops cards at the end
 * and redraws the remaining ones in place.
 */
#include "whatsapp/presentation/buttons_builder.h"

#include "design_system/components/form_dialog_parts.h"
#include "design_system/components/glyphs.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "whatsapp/domain/template_validators.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// The order has to match that of the enum. The drop-down gets its rows from this array, a chosen
// row is looked up in it, and display() selects a row by the enum's numeric value.
constexpr TemplateButtonKind kKinds[] = {TemplateButtonKind::quickReply, TemplateButtonKind::callToActionUrl,
                                         TemplateButtonKind::phoneNumber};

// The edits share this check: with an index outside the list they return it unchanged instead of
// reaching past its end.
bool validIndex(const QList<TemplateButton>& buttons, qsizetype index)
{
    return index >= 0 && index < buttons.size();
}

// Sets the text only when it differs, so that the field being typed in keeps its cursor.
void showValue(QLineEdit* field, const QString& value, bool readOnly)
{
    // setText does not emit textEdited, so filling a field from here cannot come back as a user
    // edit.
    if (field->text() != value)
        field->setText(value);
    field->setReadOnly(readOnly);
}

} // namespace

// The inverse of templateButtonKindFromCode, which searches by calling this function, so a code is
// written in one place only.
QString templateButtonKindCode(TemplateButtonKind kind)
{
    switch (kind) {
    case TemplateButtonKind::quickReply:
        return QStringLiteral("QUICK_REPLY");
    case TemplateButtonKind::callToActionUrl:
        return QStringLiteral("URL");
    case TemplateButtonKind::phoneNumber:
        return QStringLiteral("PHONE_NUMBER");
    }
    // Reached only when the value is none of the three enumerators, for instance after a cast from
    // a number.
    return QStringLiteral("QUICK_REPLY");
}

// The text of a kind's row in the drop-down; it is for display and is not read back, since rows
// are matched by position.
QString templateButtonKindLabel(TemplateButtonKind kind)
{
    switch (kind) {
    case TemplateButtonKind::quickReply:
        return QStringLiteral("Respuesta rápida");
    case TemplateButtonKind::callToActionUrl:
        return QStringLiteral("CTA - URL");
    case TemplateButtonKind::phoneNumber:
        return QStringLiteral("CTA - Teléfono");
    }
    return QStringLiteral("Respuesta rápida");
}

// Compares the code with that of each kind, exactly and with regard to case: "URL" gives
// callToActionUrl, while "url" matches nothing and falls through to quickReply.
TemplateButtonKind templateButtonKindFromCode(const QString& code)
{
    for (const TemplateButtonKind kind : kKinds) {
        if (templateButtonKindCode(kind) == code)
            return kind;
    }
    return TemplateButtonKind::quickReply;
}

// The list comes by value, as in the other edits, so the caller's list stays as it was and the
// changed copy is returned.
QList<TemplateButton> ButtonEdits::withKind(QList<TemplateButton> buttons, qsizetype index, TemplateButtonKind kind)
{
    if (validIndex(buttons, index))
        buttons[index] = TemplateButton(templateButtonKindCode(kind), buttons.at(index).text());
    return buttons;
}

// Passes only the text to copyWith, unlike withKind, which builds a fresh button.
QList<TemplateButton> ButtonEdits::withText(QList<TemplateButton> buttons, qsizetype index, const QString& text)
{
    if (validIndex(buttons, index))
        buttons[index] = buttons.at(index).copyWith({.text = text});
    return buttons;
}

QList<TemplateButton> ButtonEdits::withUrl(QList<TemplateButton> buttons, qsizetype index, const QString& url)
{
    // Clearing the phone number in the same step keeps a button from carrying both targets. The
    // kind code is not touched here.
    if (validIndex(buttons, index))
        buttons[index] = buttons.at(index).copyWith({.url = url, .clearPhoneNumber = true});
    return buttons;
}

QList<TemplateButton> ButtonEdits::withPhoneNumber(QList<TemplateButton> buttons, qsizetype index,
                                                   const QString& phone)
{
    if (validIndex(buttons, index))
        buttons[index] = buttons.at(index).copyWith({.phoneNumber = phone, .clearUrl = true});
    return buttons;
}

// The buttons after the removed one move down by one, so an index taken before the call may
// afterwards mean another button. The cards get their new indexes from the next display().
QList<TemplateButton> ButtonEdits::without(QList<TemplateButton> buttons, qsizetype index)
{
    if (validIndex(buttons, index))
        buttons.removeAt(index);
    return buttons;
}

QList<TemplateButton> ButtonEdits::withNewButton(QList<TemplateButton> buttons)
{
    // At the limit the list comes back unchanged, with no sign to the caller that nothing was
    // added.
    if (buttons.size() < TemplateButtonsValidator::maxButtons)
        buttons.append(TemplateButton(templateButtonKindCode(TemplateButtonKind::quickReply), QString()));
    return buttons;
}

// Builds the widgets once; display() later fills them and can do so many times for different
// buttons. The inputs are created without a parent and get the card as theirs when they are added
// to its layout. The signal handlers read m_index when they run, not when they are connected, so a
// reused card reports its present position.
ButtonRowCard::ButtonRowCard(Actions actions, QWidget* parent)
    : QFrame(parent), m_actions(std::move(actions)), m_kind(new QComboBox), m_delete(new QToolButton),
      m_text(new QLineEdit), m_urlCaption(fieldCaption(QStringLiteral("URL"), this)), m_url(new QLineEdit),
      m_phoneCaption(fieldCaption(QStringLiteral("Número de teléfono"), this)), m_phone(new QLineEdit)
{
    setObjectName(QStringLiteral("buttonRowCard"));
    setCard(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(6);

    column->addWidget(fieldCaption(QStringLiteral("Tipo de botón"), this));
    auto* top = new QHBoxLayout;
    m_kind->setObjectName(QStringLiteral("buttonKind"));
    m_kind->setAccessibleName(QStringLiteral("Tipo de botón"));
    // Row n stands for kKinds[n]; the handler of activated below relies on this.
    for (const TemplateButtonKind kind : kKinds)
        m_kind->addItem(templateButtonKindLabel(kind));
    top->addWidget(m_kind, 1);
    m_delete->setObjectName(QStringLiteral("buttonDelete"));
    m_delete->setToolTip(QStringLiteral("Eliminar botón"));
    m_delete->setAccessibleName(QStringLiteral("Eliminar botón"));
    m_delete->setAutoRaise(true);
    m_delete->setCursor(Qt::PointingHandCursor);
    top->addWidget(m_delete);
    column->addLayout(top);

    column->addWidget(fieldCaption(QStringLiteral("Texto del botón"), this));
    m_text->setObjectName(QStringLiteral("buttonText"));
    m_text->setAccessibleName(QStringLiteral("Texto del botón"));
    column->addWidget(m_text);
    m_url->setObjectName(QStringLiteral("buttonUrl"));
    m_url->setAccessibleName(QStringLiteral("URL"));
    m_url->setPlaceholderText(QStringLiteral("https://..."));
    column->addWidget(m_urlCaption);
    column->addWidget(m_url);
    m_phone->setObjectName(QStringLiteral("buttonPhone"));
    m_phone->setAccessibleName(QStringLiteral("Número de teléfono"));
    m_phone->setPlaceholderText(QStringLiteral("+549..."));
    column->addWidget(m_phoneCaption);
    column->addWidget(m_phone);

    // activated comes from a choice by the user, not from setCurrentIndex, so display() cannot set
    // off a kind change. The range check protects the array lookup.
    connect(m_kind, &QComboBox::activated, this, [this](int row) {
        if (m_actions.kindChosen && row >= 0 && row < int(std::size(kKinds)))
            m_actions.kindChosen(m_index, kKinds[row]);
    });
    connect(m_text, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_actions.textEdited)
            m_actions.textEdited(m_index, text);
    });
    connect(m_url, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_actions.urlEdited)
            m_actions.urlEdited(m_index, text);
    });
    connect(m_phone, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_actions.phoneEdited)
            m_actions.phoneEdited(m_index, text);
    });
    // This handler may lead to setContent dropping this very card, which is why the card is
    // deleted later and not at once.
    connect(m_delete, &QToolButton::clicked, this, [this] {
        if (m_actions.removed)
            m_actions.removed(m_index);
    });
    refreshIcons();
}

// Makes the card show another button or another state of the same one. The index has to be stored
// along with the values, because the next edit is reported under it.
void ButtonRowCard::display(qsizetype index, const TemplateButton& button, bool readOnly)
{
    m_index = index;
    const TemplateButtonKind kind = templateButtonKindFromCode(button.type());
    {
        // Holds back the signals of the drop-down while its row is set from code.
        const QSignalBlocker blocker(m_kind);
        // The enum value serves as the row number: phoneNumber is 2, the third row, "CTA -
        // Teléfono".
        m_kind->setCurrentIndex(static_cast<int>(kind));
    }
    m_kind->setEnabled(!readOnly);
    m_delete->setVisible(!readOnly);
    showValue(m_text, button.text(), readOnly);
    const bool url = kind == TemplateButtonKind::callToActionUrl;
    const bool phone = kind == TemplateButtonKind::phoneNumber;
    // Both fields are filled whatever the kind, with an empty text for a missing value, so a
    // hidden field keeps nothing from the button shown before.
    showValue(m_url, button.url().value_or(QString()), readOnly);
    showValue(m_phone, button.phoneNumber().value_or(QString()), readOnly);
    m_urlCaption->setVisible(url);
    m_url->setVisible(url);
    m_phoneCaption->setVisible(phone);
    m_phone->setVisible(phone);
}

// The colour is drawn into the icon, so the icon has to be made again when the theme changes; the
// builder calls this for its cards.
void ButtonRowCard::refreshIcons()
{
    m_delete->setIcon(glyphIcon(Glyph::deleteOutline, Theme::current().scheme().error));
}

// Starts with an empty, editable list through setContent, so the add button has its proper
// visibility before the owner supplies any content.
ButtonsBuilder::ButtonsBuilder(std::function<void(const QList<TemplateButton>&)> onChanged, QWidget* parent)
    : QWidget(parent), m_onChanged(std::move(onChanged)), m_cardsLayout(new QVBoxLayout),
      m_add(new QPushButton(QStringLiteral("Agregar botón")))
{
    setObjectName(QStringLiteral("buttonsBuilder"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_cardsLayout->setSpacing(8);
    column->addLayout(m_cardsLayout);
    m_add->setObjectName(QStringLiteral("addButtonButton"));
    setButtonVariant(m_add, ButtonVariant::outlined);
    column->addWidget(m_add, 0, Qt::AlignLeft);
    connect(m_add, &QPushButton::clicked, this, [this] {
        // Checked here as well as in withNewButton, so that at the limit no unchanged list is
        // reported as a change.
        if (m_buttons.size() < TemplateButtonsValidator::maxButtons)
            hand(ButtonEdits::withNewButton(m_buttons));
    });
    connect(ThemeSignals::instance(), &ThemeSignals::changed, this, [this] { refreshIcons(); });
    refreshIcons();
    setContent({}, false);
}

// Brings the cards in line with the list: first their number, then their contents. Cards are
// matched to buttons by position alone.
void ButtonsBuilder::setContent(const QList<TemplateButton>& buttons, bool readOnly)
{
    m_buttons = buttons;
    m_readOnly = readOnly;
    // Surplus cards go from the end, whichever button was deleted. Removing button 0 of three
    // leaves two buttons: the third card goes, and the first two are redrawn with what were
    // buttons 1 and 2.
    while (m_cards.size() > buttons.size()) {
        ButtonRowCard* card = m_cards.takeLast();
        m_cardsLayout->removeWidget(card);
        // Deletion waits for the event loop, so the card is hidden now to vanish at once.
        card->hide();
        // It may be in its own delete button's click handler.
        card->deleteLater();
    }
    while (m_cards.size() < buttons.size()) {
        // The actions read m_buttons when they are called, so an edit starts from the list last
        // given to setContent, not from the one present when the card was made.
        ButtonRowCard::Actions actions;
        actions.kindChosen = [this](qsizetype i, TemplateButtonKind kind) {
            hand(ButtonEdits::withKind(m_buttons, i, kind));
        };
        actions.textEdited = [this](qsizetype i, const QString& text) { hand(ButtonEdits::withText(m_buttons, i, text)); };
        actions.urlEdited = [this](qsizetype i, const QString& url) { hand(ButtonEdits::withUrl(m_buttons, i, url)); };
        actions.phoneEdited = [this](qsizetype i, const QString& phone) {
            hand(ButtonEdits::withPhoneNumber(m_buttons, i, phone));
        };
        actions.removed = [this](qsizetype i) { hand(ButtonEdits::without(m_buttons, i)); };
        auto* card = new ButtonRowCard(std::move(actions), this);
        m_cardsLayout->addWidget(card);
        card->show();
        m_cards.append(card);
    }
    // Runs over old and new cards alike, since a removal can change the index and contents of
    // cards that stay.
    for (qsizetype i = 0; i < buttons.size(); ++i)
        m_cards.at(i)->display(i, buttons.at(i), readOnly);
    m_add->setVisible(!readOnly && buttons.size() < TemplateButtonsValidator::maxButtons);
}

// Leaves m_buttons alone: it changes only in setContent. Until the owner answers with the new
// list, further edits start from the old one. Without a callback the edit is dropped.
void ButtonsBuilder::hand(const QList<TemplateButton>& buttons)
{
    if (m_onChanged)
        m_onChanged(buttons);
}

void ButtonsBuilder::refreshIcons()
{
    m_add->setIcon(glyphIcon(Glyph::add, Theme::current().scheme().primary));
    for (ButtonRowCard* card : std::as_const(m_cards))
        card->refreshIcons();
}

} // namespace tallyra
