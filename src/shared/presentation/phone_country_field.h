#pragma once

#include "shared/domain/country_dialing_config.h"
#include "shared/domain/phone_number.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace tallyra {

// A client's mobile number: a selector of the 19 countries (flag and dial prefix) beside a
// digits-only field for the local number. Its value is a PhoneNumber, or none while the field
// is empty or its digits do not form a number of the chosen country. Like a form field it
// checks itself only when the host validates the form.
class PhoneCountryField : public QWidget {
    Q_OBJECT

public:
    explicit PhoneCountryField(const std::optional<PhoneNumber>& initialValue = std::nullopt, bool enabled = true,
                               QWidget* parent = nullptr);

    std::optional<PhoneNumber> value() const { return m_value; }
    const CountryDialingConfig& country() const { return m_country; }

    // The form's check: an empty field or a number passes; digits that form no number show
    // invalidNumberMessage() under the field. The message stays until the next check.
    bool validate();
    // The check without showing anything.
    bool isValid() const;
    QString errorText() const;

    // A stored number that no longer parses: its text in the field with the error under it, the
    // value none, so the user sees it and can correct or clear it.
    void showUnreadable(const QString& storedText);
    // The text of the number field as it stands.
    QString numberText() const;

    static QString invalidNumberMessage();
    // A country's item in the selector: its flag (or its two-letter code where no font draws
    // flags), a blank and its full dial prefix.
    static QString countryItemText(const CountryDialingConfig& country);

Q_SIGNALS:
    // After every edit of the number and every change of country; read value().
    void valueChanged();

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    void onCountryChosen(int index);
    void onNumberEdited(const QString& text);
    void updateValue();

    CountryDialingConfig m_country;
    std::optional<PhoneNumber> m_value;
    QComboBox* m_countries = nullptr;
    QLineEdit* m_number = nullptr;
    QLabel* m_error = nullptr;
};

} // namespace tallyra
