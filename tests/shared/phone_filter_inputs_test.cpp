/*
 * Exercises two form widgets by acting on their child controls, found by object name, as a user
 * would. The phone field combines a country selector and a number edit into an optional
 * PhoneNumber, and shows an error only once validate() has been called. The filter card shows or
 * hides a controls widget with its check box and announces the changes a user makes. Each harness
 * builds the widget, looks up its children and offers the gestures the tests repeat.
 */
#include "shared/domain/cuit.h"
#include "shared/presentation/filter_card.h"
#include "shared/presentation/phone_country_field.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace tallyra {
namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Members are initialised in declaration order, so field must stay first: the two lookups after it
// search its children. Both pointers belong to the field and live as long as it does.
struct PhoneHarness {
    PhoneCountryField field;
    QComboBox* countries = field.findChild<QComboBox*>(QStringLiteral("phoneCountryCombo"));
    QLineEdit* number = field.findChild<QLineEdit*>(QStringLiteral("phoneNumberEdit"));

    explicit PhoneHarness(std::optional<PhoneNumber> initial = std::nullopt, bool enabled = true)
        : field(initial, enabled)
    {
    }
    // Setting the index from code does not emit activated, which Qt reserves for a user's choice,
    // so the signal is sent by hand after the index has changed.
    void chooseCountry(int index)
    {
        countries->setCurrentIndex(index);
        Q_EMIT countries->activated(index);
    }
    // Select-all and Backspace empty the edit first, so the new text replaces the old. The keys
    // are sent one by one, which lets the edit's own input filtering act on each character;
    // setText would not pass through a validator. An empty text just clears the field.
    void typeNumber(const QString& text)
    {
        number->selectAll();
        QTest::keyClick(number, Qt::Key_Backspace);
        QTest::keyClicks(number, text);
    }
    // An empty string stands for no value, which lets the tables below express both outcomes in
    // one column.
    QString digits() const { return field.value() ? field.value()->digits() : QString(); }
};

TEST(PhoneCountryFieldTest, EmptyFieldStartsOnArgentina)
{
    PhoneHarness h;
    EXPECT_EQ(h.field.country().isoCode(), s("AR"));
    EXPECT_EQ(h.countries->currentText(), PhoneCountryField::countryItemText(h.field.country()));
    // The flag where a font draws it, otherwise the two-letter code: never an empty box.
    EXPECT_TRUE(h.countries->currentText() == h.field.country().flag() + s(" +54")
                || h.countries->currentText() == s("AR +54"))
        << h.countries->currentText().toStdString();
    // One entry for each country in the dialing table; the tests below use a table position as the
    // selector index.
    EXPECT_EQ(h.countries->count(), 19);
    EXPECT_TRUE(h.number->text().isEmpty());
    EXPECT_EQ(h.number->placeholderText(), s("11 1234-5678"));
    EXPECT_EQ(h.field.findChild<QLabel*>(QStringLiteral("phoneLabel"))->text(), s("Teléfono"));
    EXPECT_FALSE(h.field.value());
    EXPECT_TRUE(h.field.validate());
    EXPECT_TRUE(h.field.errorText().isEmpty());
}

// Each country, chosen in the selector with its example number typed, gives a number of that
// country; the same number as initial value shows that country and its local digits again.
TEST(PhoneCountryFieldTest, EveryCountryGivesItsNumberAndReadsItBack)
{
    const QList<CountryDialingConfig>& all = CountryDialingConfig::all();
    for (int i = 0; i < all.size(); ++i) {
        const CountryDialingConfig& country = all.at(i);
        // The example is written for people, with blanks and dashes, so it is reduced to its
        // digits for comparison: 11 1234-5678 becomes 1112345678.
        const QString local = Cuit::asciiDigitsOnly(country.example());
        PhoneHarness h;
        h.chooseCountry(i);
        EXPECT_EQ(h.countries->itemText(i), PhoneCountryField::countryItemText(country));
        EXPECT_TRUE(h.countries->itemText(i).endsWith(s(" +") + country.dialCode()));
        EXPECT_EQ(h.number->placeholderText(), country.example());
        h.typeNumber(country.example()); // blanks and dashes are dropped as typed
        EXPECT_EQ(h.number->text(), local) << country.isoCode().toStdString();
        ASSERT_TRUE(h.field.value()) << country.isoCode().toStdString();
        EXPECT_EQ(h.digits(), country.dialCode() + local);
        EXPECT_EQ(h.field.value()->country(), country);
        EXPECT_TRUE(h.field.validate());

        // A second field is built from the first one's value. It must split the full digits back
        // into the country and the local part, so the dial code does not appear in the edit.
        PhoneHarness reopened(h.field.value());
        EXPECT_EQ(reopened.field.country(), country);
        EXPECT_EQ(reopened.countries->currentIndex(), i);
        EXPECT_EQ(reopened.number->text(), local);
        EXPECT_EQ(reopened.field.value(), h.field.value());
    }
}

TEST(PhoneCountryFieldTest, TypedDigitsAndTheirValue)
{
    // The empty row is valid although it has no value: the phone is optional, and only a number
    // that was begun and does not fit is an error. In the third row the leading 9 is typed but
    // dropped from the value, so both spellings give 541112345678.
    const struct {
        const char* typed;
        const char* digits; // "" : no value
        bool valid;
    } cases[] = {
        {"1112345678", "541112345678", true},
        {"11 1234-5678", "541112345678", true}, // pasted with separators
        {"91112345678", "541112345678", true},  // with the mobile 9
        {"1234567", "", false},                 // too short
        {"111234567890", "", false},            // too long
        {"", "", true},
    };
    for (const auto& c : cases) {
        PhoneHarness h;
        QSignalSpy changes(&h.field, &PhoneCountryField::valueChanged);
        h.typeNumber(s(c.typed));
        EXPECT_EQ(h.digits(), s(c.digits)) << c.typed;
        // Nothing is typed for the empty row, so no change signal is required there.
        if (*c.typed) {
            EXPECT_GE(changes.count(), 1) << c.typed;
        }
        // Nothing is shown until the form validates.
        EXPECT_TRUE(h.field.errorText().isEmpty()) << c.typed;
        // validate() is what puts up the message, so the check that no error is shown has to run
        // before it.
        EXPECT_EQ(h.field.validate(), c.valid) << c.typed;
        EXPECT_EQ(h.field.errorText(), c.valid ? QString() : s("Ingresá un número de celular válido")) << c.typed;
    }
}

TEST(PhoneCountryFieldTest, ClearingAnInvalidNumberMakesTheFieldValidAgain)
{
    // The initial value is parsed from the international form, but the edit shows just the ten
    // local digits.
    PhoneHarness h(PhoneNumber::parse(s("+54 11 1234-5678")));
    EXPECT_EQ(h.number->text(), s("1112345678"));
    h.typeNumber(s("12345"));
    EXPECT_FALSE(h.field.value());
    EXPECT_FALSE(h.field.validate());
    // The field itself is outlined in the error colour, not only its message.
    EXPECT_TRUE(h.number->property("brivantError").toBool());
    h.typeNumber({});
    EXPECT_FALSE(h.field.value());
    EXPECT_TRUE(h.field.validate());
    EXPECT_TRUE(h.field.errorText().isEmpty());
    EXPECT_FALSE(h.number->property("brivantError").toBool());
}

TEST(PhoneCountryFieldTest, ChangingTheCountryRecomputesTheValue)
{
    PhoneHarness h;
    // These ten digits fit both Argentina and Colombia, so switching the country changes nothing
    // but the dial code: 543123456789 becomes 573123456789.
    h.typeNumber(s("3123456789"));
    EXPECT_EQ(h.digits(), s("543123456789"));
    // The spy is attached after the typing, so its count covers the change of country alone.
    QSignalSpy changes(&h.field, &PhoneCountryField::valueChanged);
    // The position is looked up from a full Colombian number instead of being written out, and
    // converted because indexOf returns a wider type than the selector's int index.
    h.chooseCountry(int(CountryDialingConfig::all().indexOf(*CountryDialingConfig::fromDigits(s("573123456789")))));
    EXPECT_EQ(h.field.country().isoCode(), s("CO"));
    EXPECT_EQ(h.digits(), s("573123456789"));
    EXPECT_EQ(changes.count(), 1);
    // Uruguay wants eight local digits: the same digits are no number there.
    h.chooseCountry(17);
    EXPECT_EQ(h.field.country().isoCode(), s("UY"));
    EXPECT_FALSE(h.field.value());
}

TEST(PhoneCountryFieldTest, DisabledFieldTakesNoInput)
{
    PhoneHarness h(std::nullopt, false);
    EXPECT_FALSE(h.countries->isEnabled());
    EXPECT_FALSE(h.number->isEnabled());
}

// --- FilterCard -------------------------------------------------------------------------------

struct CardHarness {
    // The controls widget is created without a parent and handed to the card, which places it
    // inside its own container; from then on Qt's parent ownership deletes it. It is declared
    // before card because card's constructor needs it.
    QWidget* controls = new QWidget;
    FilterCard card;
    QCheckBox* check = card.findChild<QCheckBox*>(QStringLiteral("filterCardCheck"));
    // Declared after card, so the spy can connect to it and records nothing from construction.
    QSignalSpy changes{&card, &FilterCard::onChanged};

    CardHarness(bool on, std::optional<QString> summary) : card(QStringLiteral("Categoría"), on, controls, summary) {}
};

TEST(FilterCardTest, ControlsOnlyWhileOnAndSummaryOnlyWhenNotEmpty)
{
    // The two flags are independent: the summary stays visible while the card is off, and the
    // controls follow the switch alone. A missing summary and an empty one are both hidden.
    const struct {
        bool on;
        std::optional<QString> summary;
        bool controlsShown;
        bool summaryShown;
    } cases[] = {
        {false, s("Monotributo"), false, true},
        {true, s("Monotributo"), true, true},
        {true, QString(), true, false},
        {true, std::nullopt, true, false},
        {false, std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        CardHarness h(c.on, c.summary);
        EXPECT_EQ(h.card.controlsShown(), c.controlsShown);
        EXPECT_EQ(h.card.summaryShown(), c.summaryShown);
        EXPECT_EQ(h.card.summary(), c.summary.value_or(QString()));
        // Confirms that the card really took the widget into its container, and did not just keep
        // a pointer to it.
        EXPECT_EQ(h.card.controls()->parentWidget()->objectName(), s("filterCardControls"));
    }
}

TEST(FilterCardTest, TickingExpandsAndAnnouncesUntickingCollapses)
{
    // Three toggles follow: on and off through the check box, then on through the title. The
    // recorded arguments must therefore be true, false, true.
    CardHarness h(false, s("2 seleccionadas"));
    h.check->click();
    EXPECT_TRUE(h.card.isOn());
    EXPECT_TRUE(h.card.controlsShown());
    h.check->click();
    EXPECT_FALSE(h.card.controlsShown());
    // A click on the title toggles as well.
    QTest::mouseClick(h.card.findChild<QWidget*>(QStringLiteral("filterCardTitle")), Qt::LeftButton);
    EXPECT_TRUE(h.card.controlsShown());
    // ASSERT stops the test here if a signal is missing, since the indexing below needs three
    // entries.
    ASSERT_EQ(h.changes.count(), 3);
    EXPECT_EQ(h.changes[0].first().toBool(), true);
    EXPECT_EQ(h.changes[1].first().toBool(), false);
    EXPECT_EQ(h.changes[2].first().toBool(), true);

    // The host's own state is shown without being announced.
    h.card.setOn(false);
    // An empty summary hides the label again, and this call, like setOn before it, must leave the
    // signal count at three.
    h.card.setSummary(QString());
    EXPECT_FALSE(h.card.controlsShown());
    EXPECT_FALSE(h.card.summaryShown());
    EXPECT_EQ(h.changes.count(), 3);
}

} // namespace
} // namespace tallyra
