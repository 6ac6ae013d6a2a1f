/*
 * Lays out a captioned form and routes each refusal to the label that shows it. The constructor
 * creates m_form and m_formError, which the methods that add fields rely on, and the order of
 * those calls is the order on screen. Each captioned field is registered in m_fields under its
 * key, and a line field also gets a label in m_errors; that second map decides whether a message
 * appears under its field or under the form. Errors have to be cleared before a new round of
 * checks, because the labels still showing decide which refusal counts as the first.
 */
#include "categories/presentation/category_form_dialog.h"

#include "categories/domain/number_text.h"
#include "core/error.h"
#include "design_system/components/field_length.h"
#include "design_system/components/form_dialog_parts.h"
#include "design_system/feedback/refusal_in_view.h"
#include "design_system/theme/styling.h"
#include "platform/clock.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tallyra {

namespace {

constexpr int kFormWidth = 500;
constexpr int kFieldGap = 12;

QLabel* smallLabel(const QString& objectName, TextTone tone, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    setTextRole(label, TextRole::bodySmall);
    setTextTone(label, tone);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Text made only of blanks gives none, just as an untouched field does, while " abc " gives "abc".
std::optional<QString> trimmedOrNone(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// The test is on presence, not on the number: a stored 0 still shows as text.
QString decimalFieldText(const std::optional<double>& value)
{
    return value ? decimalText(*value) : QString();
}

CategoryFormDialog::CategoryFormDialog(const QString& title, std::shared_ptr<const Clock> clock, QWidget* parent)
    : QDialog(parent), m_clock(std::move(clock))
{
    setWindowModality(Qt::WindowModal);

    const FormDialogFrame frame = addFormDialogFrame(this, title, kFormWidth);
    m_form = new QVBoxLayout(frame.content);
    m_form->setContentsMargins(0, 0, 0, 0);
    m_form->setSpacing(kFieldGap);

    m_formError = smallLabel(QStringLiteral("formError"), TextTone::error, this);
    m_formError->hide();
    frame.outer->addWidget(m_formError);

    const FormDialogActions actions = addFormDialogActions(this, frame.outer);
    // save() is pure virtual here; the call happens at click time, when the subclass is fully
    // built, so it reaches the subclass's version.
    connect(actions.confirm, &QPushButton::clicked, this, [this] { this->save(); });

    // The cap is 85 % of the primary screen's usable height, so 1000 gives 850; 720 stands only
    // when there is no screen to ask.
    int maxHeight = 720;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        maxHeight = int(screen->availableGeometry().height() * 0.85);
    setMaximumHeight(maxHeight);
}

// The field must already have its parent, since the caption is created under the same one. The
// returned block lets the caller append a note or an error label below the field.
QVBoxLayout* CategoryFormDialog::addFieldBlock(const QString& key, const QString& label, QWidget* field)
{
    auto* block = new QVBoxLayout;
    block->setSpacing(4);
    auto* caption = new QLabel(label, field->parentWidget());
    setTextRole(caption, TextRole::labelLarge);
    caption->setBuddy(field);
    block->addWidget(caption);
    field->setObjectName(key + QStringLiteral("Field"));
    block->addWidget(field);
    m_form->addLayout(block);
    m_fields.insert(key, field);
    return block;
}

QLineEdit* CategoryFormDialog::addLineField(const QString& key, const QString& label, const QString& text,
                                            const QString& note)
{
    auto* content = m_form->parentWidget();
    auto* field = new QLineEdit(text, content);
    limitFieldLength(field, kLineTextMaxLength);
    QVBoxLayout* block = addFieldBlock(key, label, field);
    if (!note.isEmpty()) {
        auto* noteLabel = smallLabel(key + QStringLiteral("Note"), TextTone::muted, content);
        noteLabel->setText(note);
        block->addWidget(noteLabel);
    }
    auto* error = smallLabel(key + QStringLiteral("Error"), TextTone::error, content);
    error->hide();
    block->addWidget(error);
    // This entry is what makes later refusals for the key appear here instead of under the form.
    m_errors.insert(key, error);
    return field;
}

QLineEdit* CategoryFormDialog::addNumberField(const QString& key, const QString& label, const QString& text,
                                              const QString& note)
{
    QLineEdit* field = addLineField(key, label, text, note);
    // The hint only guides input methods such as on-screen keyboards; other characters can still
    // be typed, so the text has to be parsed on saving.
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return field;
}

CategoryFormDialog::LeadingFields CategoryFormDialog::addLeadingFields(const QString& nombre,
                                                                       const std::optional<QString>& descripcion,
                                                                       const std::optional<QString>& codigoAfip)
{
    LeadingFields made;
    made.nombre = addLineField(QStringLiteral("nombre"), QStringLiteral("Nombre *"), nombre);
    made.descripcion =
        addTwoLineField(QStringLiteral("descripcion"), QStringLiteral("Descripción"), descripcion.value_or(QString()));
    made.codigoAfip =
        addLineField(QStringLiteral("codigoAfip"), QStringLiteral("Código AFIP"), codigoAfip.value_or(QString()));
    made.nombre->setFocus();
    return made;
}

// No error label is registered for this key, so a refusal for it goes to m_formError. The height
// is two text lines plus 16: a line spacing of 18 gives 52.
QPlainTextEdit* CategoryFormDialog::addTwoLineField(const QString& key, const QString& label, const QString& text)
{
    auto* field = new QPlainTextEdit(text, m_form->parentWidget());
    field->setTabChangesFocus(true);
    limitFieldLength(field, kNotesMaxLength);
    field->setFixedHeight(QFontMetrics(field->font()).lineSpacing() * 2 + 16);
    addFieldBlock(key, label, field);
    return field;
}

// Call it after the fields: the stretch that follows the switch takes the spare height, and a
// field added later would land below it.
QCheckBox* CategoryFormDialog::addActivaSwitch(bool on)
{
    auto* toggle = new QCheckBox(QStringLiteral("Activa"), m_form->parentWidget());
    toggle->setObjectName(QStringLiteral("activaSwitch"));
    toggle->setChecked(on);
    m_form->addWidget(toggle);
    m_form->addStretch(1);
    return toggle;
}

void CategoryFormDialog::clearErrors()
{
    for (auto it = m_errors.cbegin(); it != m_errors.cend(); ++it) {
        it.value()->clear();
        it.value()->hide();
        setFieldError(m_fields.value(it.key()), false);
    }
    m_formError->clear();
    m_formError->hide();
}

// Whether this refusal is the first must be settled before its label is shown, or the label would
// count itself. isHidden() reads the explicit hide, so the test also works while the dialog is not
// on screen.
void CategoryFormDialog::showFieldError(const QString& key, const QString& message)
{
    // A check's first refusal, in the form's order, is the one brought into sight.
    const bool first = m_formError->isHidden()
        && std::none_of(m_errors.cbegin(), m_errors.cend(), [](const QLabel* shown) { return !shown->isHidden(); });
    QLabel* error = m_errors.value(key);
    // A key without an error label, the empty key included, ends under the form, where a later
    // message replaces an earlier one.
    if (!error) {
        m_formError->setText(message);
        m_formError->show();
        return;
    }
    error->setText(message);
    error->show();
    setFieldError(m_fields.value(key), true);
    if (first)
        bringRefusalIntoView(m_fields.value(key), error);
}

bool CategoryFormDialog::requireNombre(const QLineEdit* nombre)
{
    if (!nombre->text().trimmed().isEmpty())
        return true;
    showFieldError(QStringLiteral("nombre"), QStringLiteral("Requerido"));
    return false;
}

// From "orden must be >= 0" the text before the first space is "orden", which the map turns into a
// field key. A name absent from the map gives an empty key, so showFieldError() puts the message
// under the form.
void CategoryFormDialog::showRuleRefusal(const Error& refusal, const QHash<QString, QString>& fieldOfRule)
{
    // Every rule's message starts with the name of the field it refuses.
    const QString ruleField = refusal.message().section(QLatin1Char(' '), 0, 0);
    showFieldError(fieldOfRule.value(ruleField), refusal.message());
}

QString CategoryFormDialog::fieldErrorText(const QString& key) const
{
    const QLabel* error = m_errors.value(key);
    return error && !error->isHidden() ? error->text() : QString();
}

QString CategoryFormDialog::formErrorText() const
{
    return m_formError->isHidden() ? QString() : m_formError->text();
}

QDateTime CategoryFormDialog::nowUtc() const
{
    return m_clock ? m_clock->nowUtc() : QDateTime::currentDateTimeUtc();
}

} // namespace tallyra
