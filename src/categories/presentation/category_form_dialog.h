#pragma once

#include <QDateTime>
#include <QDialog>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace tallyra {

class Clock;
class Error;

// What the categoría and subcategoría dialogs share: a title, a form 500 wide that scrolls when
// the window is short (fields 12 apart, a note and a hidden error line under each field), and
// "Cancelar" (rejects, as Escape does) and "Guardar" (runs save()).
// Children by object name, for a field keyed "nombre": "nombreField", "nombreNote", "nombreError";
// and "activaSwitch", "formError", "cancelButton", "saveButton".
class CategoryFormDialog : public QDialog {
    Q_OBJECT
public:
    // The message shown under the field keyed `key`, empty when none is.
    QString fieldErrorText(const QString& key) const;
    // The line under the form for a refusal no field owns, empty when hidden.
    QString formErrorText() const;

    // What "Guardar" runs: validates, builds the entity and accepts, or shows why not.
    virtual void save() = 0;

protected:
    CategoryFormDialog(const QString& title, std::shared_ptr<const Clock> clock, QWidget* parent);

    // The fields both dialogs open with: "Nombre *", "Descripción" (two lines) and "Código AFIP".
    struct LeadingFields {
        QLineEdit* nombre = nullptr;
        QPlainTextEdit* descripcion = nullptr;
        QLineEdit* codigoAfip = nullptr;
    };
    LeadingFields addLeadingFields(const QString& nombre, const std::optional<QString>& descripcion,
                                   const std::optional<QString>& codigoAfip);
    QLineEdit* addLineField(const QString& key, const QString& label, const QString& text,
                            const QString& note = {});
    // A field for a number, checked only on "Guardar".
    QLineEdit* addNumberField(const QString& key, const QString& label, const QString& text,
                              const QString& note = {});
    QPlainTextEdit* addTwoLineField(const QString& key, const QString& label, const QString& text);
    QCheckBox* addActivaSwitch(bool on);

    // Hides every error the last "Guardar" showed.
    void clearErrors();
    void showFieldError(const QString& key, const QString& message);
    // "Requerido" under a name that is empty or only blanks; true when the name is there.
    bool requireNombre(const QLineEdit* nombre);
    // A refusal of the entity's rules, under the field its message names ("orden must be >= 0, …"
    // under "orden"); `fieldOfRule` maps the rule's field name to a field key. Anything else goes
    // under the form.
    void showRuleRefusal(const Error& refusal, const QHash<QString, QString>& fieldOfRule);

    QDateTime nowUtc() const;

private:
    // The caption above `field`, named after `key`; the block takes what goes under the field.
    QVBoxLayout* addFieldBlock(const QString& key, const QString& label, QWidget* field);

    std::shared_ptr<const Clock> m_clock;
    QVBoxLayout* m_form = nullptr;
    QHash<QString, QWidget*> m_fields;
    QHash<QString, QLabel*> m_errors;
    QLabel* m_formError = nullptr;
};

// The text of an optional field, trimmed; none when that leaves nothing.
std::optional<QString> trimmedOrNone(const QString& text);
// How a stored rate or cap shows in its field: "21.0", or empty when absent.
QString decimalFieldText(const std::optional<double>& value);

} // namespace tallyra
