/*
 * Builds the pieces of the vault's forms (secret fields with an eye button, wrapped check boxes,
 * error lines, warning boxes, busy buttons) and awaits dialogs and tasks for them. A secret field
 * goes through fixed steps: secretField() reserves its room, secretText() takes the value out, and
 * wipeField() overwrites what is left. The builders hang their widgets on the given parent, so
 * Qt's object tree owns the results.
 */
#include "vault/presentation/vault_widgets.h"

#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/feedback/dialog_await.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"

#include <QCheckBox>
#include <QDialog>
#include <QPointer>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace tallyra {

RevealButton::RevealButton(QList<QLineEdit*> fields, QWidget* parent)
    : QToolButton(parent), m_fields(std::move(fields))
{
    setAutoRaise(true);
    // Reached by Tab only: a click on the eye leaves the focus in the field being typed in.
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QToolButton::clicked, this, [this] { setRevealed(!m_revealed); });
    // Brings the given fields to bullets and sets the first icon and tooltip, as m_revealed starts
    // false.
    refresh();
}

void RevealButton::setRevealed(bool revealed)
{
    m_revealed = revealed;
    refresh();
}

void RevealButton::refresh()
{
    for (QLineEdit* field : m_fields) {
        // Only a field going from plain text to bullets needs the wipe; one already hidden
        // displays bullets.
        if (!m_revealed && field->echoMode() == QLineEdit::Normal) {
            // The field shows a copy of its text; it is dropped by the change to bullets.
            QString shown = field->displayText();
            wipe(shown);
        }
        field->setEchoMode(m_revealed ? QLineEdit::Normal : QLineEdit::Password);
    }
    // Names what the next click does, not the present state: revealed fields offer "Ocultar".
    setToolTip(m_revealed ? QStringLiteral("Ocultar") : QStringLiteral("Mostrar"));
    setAccessibleName(toolTip());
    setIcon(glyphIcon(m_revealed ? Glyph::visibilityOff : Glyph::visibility,
                      Theme::current().scheme().onSurfaceVariant));
}

namespace {

// Forwards a click on the text to the check box it belongs to.
class CheckBoxText final : public QLabel {
public:
    CheckBoxText(const QString& text, QCheckBox* box, QWidget* parent) : QLabel(text, parent), m_box(box)
    {
        setWordWrap(true);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QLabel::mouseReleaseEvent(event);
        // toggle() would flip a disabled box too, hence the check. It emits toggled() but not
        // clicked(), so listeners need toggled() to notice a click on the text.
        if (m_box->isEnabled())
            m_box->toggle();
    }

private:
    QCheckBox* m_box;
};

} // namespace

// Returns the row, not the box: callers reach the box through findChild() with `name`. The box
// carries no text of its own, so the accessible name gives screen readers its label.
QWidget* wrappedCheckBox(const QString& name, const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* box = new QCheckBox(row);
    box->setObjectName(name);
    box->setAccessibleName(text);
    layout->addWidget(box, 0, Qt::AlignTop);
    auto* label = new CheckBoxText(text, box, row);
    label->setObjectName(name + QStringLiteral("Text"));
    layout->addWidget(label, 1);
    return row;
}

QLineEdit* secretField(const QString& name, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setEchoMode(QLineEdit::Password);
    // Nothing typed here may go to an input method's dictionary.
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                               | Qt::ImhNoAutoUppercase);
    reserveSecretRoom(field);
    return field;
}

// The text goes from 256 characters to 1 to 0: the selection covers positions 1 to 255, del()
// removes those, and backspace() takes the one space left before the cursor. Whatever the field
// held before is replaced.
void reserveSecretRoom(QLineEdit* field)
{
    // Emptied in place, the field keeps the room: typing then never moves its text, which would
    // leave each shorter copy behind in freed memory. In two steps: Qt drops the buffer of a text
    // removed whole.
    field->setText(QString(kSecretRoom, QLatin1Char(' ')));
    field->setSelection(1, kSecretRoom - 1);
    field->del();
    field->backspace();
}

SecretText secretText(const QLineEdit* field)
{
    // text() shares the field's own buffer: the only copy made is the secret's.
    const QString text = field->text();
    return SecretText::fromString(text);
}

void wipeField(QLineEdit* field)
{
    // Both share the field's buffers, so the wipes reach them.
    QString shown = field->displayText();
    wipe(shown);
    QString text = field->text();
    wipe(text);
    // Has to come last: emptying the field first would let go of the buffers before they are
    // overwritten. It also gives up the reserved room, so a field that stays in use needs
    // reserveSecretRoom() again.
    field->setText(QString());
}

void wipeLabel(QLabel* label, const QString& replacement)
{
    QString shown = label->text();
    // Overwritten before setText(), which would otherwise release the old text as it stands.
    wipe(shown);
    label->setText(replacement);
}

// `reveal` may be null. The field and the button are moved under the new row, whatever parent they
// had.
QWidget* fieldRow(QWidget* field, RevealButton* reveal, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    field->setParent(row);
    layout->addWidget(field, 1);
    if (reveal) {
        reveal->setParent(row);
    } else {
        // An unseen twin of the eye button holds its room at whatever size the theme gives it.
        reveal = new RevealButton({}, row);
        reveal->setObjectName(QStringLiteral("revealRoom"));
        QSizePolicy policy = reveal->sizePolicy();
        // A hidden widget normally takes no space in a layout; this keeps the twin's width
        // reserved after hide().
        policy.setRetainSizeWhenHidden(true);
        reveal->setSizePolicy(policy);
        reveal->hide();
    }
    layout->addWidget(reveal);
    return row;
}

QLabel* headingLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    setTextRole(label, TextRole::titleLarge);
    label->setWordWrap(true);
    return label;
}

QLabel* errorLine(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    setTextRole(label, TextRole::bodySmall);
    setTextTone(label, TextTone::error);
    label->hide();
    return label;
}

// An empty text hides the line, so the same call both shows an error and clears it.
void showErrorLine(QLabel* line, const QString& text)
{
    line->setText(text);
    line->setVisible(!text.isEmpty());
}

QWidget* warningBox(const QString& text, QWidget* parent)
{
    const ColorScheme& scheme = Theme::current().scheme();
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("vaultWarningBox"));
    // The selectors go by object name, so the background stays on this frame and off other widgets
    // inside it; renaming the box without the sheet loses the style. The colours are those of the
    // scheme at build time.
    box->setStyleSheet(QStringLiteral("#vaultWarningBox { background: %1; border-radius: 8px; } "
                                      "#vaultWarningBox QLabel { color: %2; }")
                           .arg(cssColor(scheme.errorContainer), cssColor(scheme.onErrorContainer)));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    auto* icon = new GlyphLabel(Glyph::warning, 20, scheme.onErrorContainer, box);
    icon->setFixedSize(20, 20);
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* label = new QLabel(text, box);
    label->setObjectName(QStringLiteral("vaultWarningText"));
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    return box;
}

// C++ forbids co_await inside a catch handler. Handing the exception back as a value lets the
// caller await further work before dealing with it; the exception_ptr keeps the exception alive
// meanwhile.
QCoro::Task<Attempt> captureFailure(QCoro::Task<void> task)
{
    Attempt attempt;
    try {
        co_await std::move(task);
    } catch (...) {
        attempt.failure = std::current_exception();
    }
    co_return attempt;
}

QCoro::Task<bool> acceptedBy(QDialog* dialog)
{
    // The dialog can be destroyed during the wait, for instance along with its parent; the guard
    // then turns null and no deletion is asked for. The result is held apart from the dialog, so
    // it stays usable.
    QPointer<QDialog> guard = dialog;
    auto waiting = openAndWait(dialog);
    const int result = co_await std::move(waiting);
    if (guard)
        guard->deleteLater();
    // Rejecting, closing or any other result code counts as not accepted.
    co_return result == QDialog::Accepted;
}

void setButtonBusy(QPushButton* button, bool busy)
{
    // The bar's presence is the busy flag. A second busy call finds it and only centres it again,
    // so the saved label is not overwritten by the empty one; an idle call without a bar does
    // nothing.
    auto* progress = button->findChild<QProgressBar*>(QStringLiteral("buttonBusy"), Qt::FindDirectChildrenOnly);
    if (busy) {
        if (!progress) {
            button->setProperty("idleText", button->text());
            // Fixes the width while the label is still there, so the button does not shrink once
            // the text is gone.
            button->setMinimumWidth(button->sizeHint().width());
            progress = new QProgressBar(button);
            progress->setObjectName(QStringLiteral("buttonBusy"));
            // An equal minimum and maximum of 0 makes Qt show a moving bar without a percentage.
            progress->setRange(0, 0);
            progress->setTextVisible(false);
            progress->setFixedSize(28, 4);
        }
        button->setText(QString());
        // Centred by hand, as no layout holds the bar: in a button 120 by 32 it lands at x = (120
        // - 28) / 2 = 46 and y = (32 - 4) / 2 = 14.
        progress->move((button->width() - progress->width()) / 2, (button->height() - progress->height()) / 2);
        progress->show();
    } else if (progress) {
        button->setText(button->property("idleText").toString());
        // Deleted at once rather than later, so the next call does not find it and take the button
        // for busy.
        delete progress;
    }
}

} // namespace tallyra
