#include "shared/presentation/phone_country_field.h"

#include "shared/domain/cuit.h"
#include "shared/presentation/input_text_roles.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>

#include <algorithm>

namespace tallyra {

namespace {

const CountryDialingConfig& detectCountry(const std::optional<PhoneNumber>& value)
{
    if (value) {
        const QList<CountryDialingConfig>& all = CountryDialingConfig::all();
        if (const std::optional<CountryDialingConfig> found = CountryDialingConfig::fromDigits(value->digits())) {
            for (const CountryDialingConfig& country : all) {
                if (country == *found)
                    return country;
            }
        }
    }
    return CountryDialingConfig::argentina();
}

// The local number of the initial value, or empty when it is not a number of that country.
QString extractLocal(const std::optional<PhoneNumber>& value, const CountryDialingConfig& country)
{
    if (!value)
        return {};
    const QString prefix = country.dialCode() + country.mobilePrefix();
    const QString& digits = value->digits();
    if (digits.startsWith(prefix) && digits.size() == prefix.size() + country.localDigits())
        return digits.mid(prefix.size());
    return {};
}

// Whether an installed font draws flag emoji; without one the flags are empty boxes.
bool flagsDrawable()
{
    static const bool drawable = [] {
        const QStringList families = QFontDatabase::families();
        return std::any_of(families.begin(), families.end(),
                           [](const QString& family) { return family.contains(QStringLiteral("Emoji"), Qt::CaseInsensitive); });
    }();
    return drawable;
}

// The field shows a red outline while its error shows (the theme matches the property).
void showFieldError(QWidget* field, bool error)
{
    if (field->property("brivantError").toBool() == error)
        return;
    field->setProperty("brivantError", error);
    field->style()->unpolish(field);
    field->style()->polish(field);
    field->update();
}

} // namespace

QString PhoneCountryField::countryItemText(const CountryDialingConfig& country)
{
    // Without an emoji font the two-letter code stands in for the flag.
    const QString mark = flagsDrawable() ? country.flag() : country.isoCode();
    return mark + QLatin1Char(' ') + country.fullDialPrefix();
}

PhoneCountryField::PhoneCountryField(const std::optional<PhoneNumber>& initialValue, bool enabled, QWidget* parent)
    : QWidget(parent), m_country(detectCountry(initialValue))
{
    // The country selector: a compact drop-down in an outlined, rounded chip, which shows the focus
    // as the other fields do (thicker, in the focus colour).
    auto* chip = new QFrame(this);
    chip->setObjectName(QStringLiteral("phoneCountryChip"));
    chip->setFixedWidth(140);
    m_countries = new QComboBox(chip);
    m_countries->setObjectName(QStringLiteral("phoneCountryCombo"));
    m_countries->setStyleSheet(QStringLiteral(
        "#phoneCountryCombo { border: 1px solid palette(mid); border-radius: 12px; background: transparent;"
        " padding: 6px 28px 6px 10px; }"
        " #phoneCountryCombo:focus { border: 2px solid palette(highlight); padding: 5px 27px 5px 9px; }"));
    m_countries->setMaxVisibleItems(10); // about 260 px of list
    const QList<CountryDialingConfig>& all = CountryDialingConfig::all();
    for (int i = 0; i < all.size(); ++i) {
        const CountryDialingConfig& country = all.at(i);
        m_countries->addItem(countryItemText(country), country.isoCode());
        m_countries->setItemData(i, country.name(), Qt::ToolTipRole);
        if (country == m_country)
            m_countries->setCurrentIndex(i);
    }
    auto* chipLayout = new QHBoxLayout(chip);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    chipLayout->addWidget(m_countries);

    auto* label = new QLabel(QStringLiteral("Teléfono"), this);
    label->setObjectName(QStringLiteral("phoneLabel"));
    m_number = new QLineEdit(this);
    m_number->setObjectName(QStringLiteral("phoneNumberEdit"));
    m_number->setPlaceholderText(m_country.example());
    m_number->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_number->setText(extractLocal(initialValue, m_country));
    label->setBuddy(m_number);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("phoneErrorLabel"));
    m_error->setWordWrap(true);
    m_error->setMaximumHeight(2 * m_error->fontMetrics().lineSpacing());
    markAsErrorText(m_error);
    m_error->setVisible(false);

    // The selector sits level with the number field; the label and the message belong to the field.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    grid->addWidget(label, 0, 1);
    grid->addWidget(chip, 1, 0);
    grid->addWidget(m_number, 1, 1);
    grid->addWidget(m_error, 2, 1);
    grid->setColumnStretch(1, 1);

    setEnabled(enabled);
    // The initial value is kept as given, even when its number is not shown.
    m_value = initialValue;

    connect(m_countries, &QComboBox::activated, this, &PhoneCountryField::onCountryChosen);
    connect(m_number, &QLineEdit::textEdited, this, &PhoneCountryField::onNumberEdited);
}

void PhoneCountryField::focusInEvent(QFocusEvent* event)
{
    // Focusing the field (a refused number is pointed at) puts the cursor in the number. Not a
    // focus proxy: Tab would then jump from the field before straight into the number, past the
    // country.
    m_number->setFocus(event->reason());
}

bool PhoneCountryField::isValid() const
{
    return m_value.has_value() || Cuit::asciiDigitsOnly(m_number->text()).isEmpty();
}

bool PhoneCountryField::validate()
{
    const bool valid = isValid();
    m_error->setText(valid ? QString() : invalidNumberMessage());
    m_error->setVisible(!valid);
    showFieldError(m_number, !valid);
    return valid;
}

void PhoneCountryField::showUnreadable(const QString& storedText)
{
    m_number->setText(storedText);
    m_value.reset();
    m_error->setText(invalidNumberMessage());
    m_error->setVisible(true);
    showFieldError(m_number, true);
}

QString PhoneCountryField::numberText() const
{
    return m_number->text();
}

QString PhoneCountryField::errorText() const
{
    return m_error->text();
}

QString PhoneCountryField::invalidNumberMessage()
{
    return QStringLiteral("Ingresá un número de celular válido");
}

void PhoneCountryField::onCountryChosen(int index)
{
    const QList<CountryDialingConfig>& all = CountryDialingConfig::all();
    if (index < 0 || index >= all.size())
        return;
    m_country = all.at(index);
    m_number->setPlaceholderText(m_country.example());
    updateValue();
}

void PhoneCountryField::onNumberEdited(const QString& text)
{
    // Only digits are taken; a pasted "11 1234-5678" keeps its digits.
    const QString digits = Cuit::asciiDigitsOnly(text);
    if (digits != text) {
        const int cursor = m_number->cursorPosition();
        const int removedBeforeCursor = cursor - int(Cuit::asciiDigitsOnly(text.left(cursor)).size());
        m_number->setText(digits);
        m_number->setCursorPosition(cursor - removedBeforeCursor);
    }
    updateValue();
}

void PhoneCountryField::updateValue()
{
    const QString digits = Cuit::asciiDigitsOnly(m_number->text());
    m_value = digits.isEmpty()
        ? std::nullopt
        : PhoneNumber::tryParse(m_country.dialCode() + m_country.mobilePrefix() + digits);
    Q_EMIT valueChanged();
}

} // namespace tallyra
