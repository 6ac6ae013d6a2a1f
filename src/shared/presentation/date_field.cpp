/*
 * Lets the user type a day or pick it from a calendar, and can keep showing the current day until
 * they do. The value in m_date is held apart from the text, so an unreadable text leaves the last
 * good day in place. m_following asks for today and m_chosen records that the user has acted,
 * which outranks it until setDate clears both. dateChanged is emitted for typed and picked days,
 * not for those set by setDate or by following today.
 */
#include "shared/presentation/date_field.h"

#include "design_system/components/form_dialog_parts.h"
#include "design_system/components/glyphs.h"
#include "platform/studio_day.h"
#include "shared/domain/date_functions.h"
#include "shared/domain/format_exception.h"
#include "shared/domain/local_day_range.h"
#include "shared/presentation/default_clock.h"
#include "shared/presentation/input_text_roles.h"

#include <QAction>
#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// Turns the parser's exception into an empty result, because a half-typed text is a normal state
// here and not an error.
std::optional<QDateTime> readDisplayDate(const QString& text)
{
    try {
        return parseDateFromDisplay(text);
    } catch (const FormatException&) {
        return std::nullopt;
    }
}

// In the text colour, so it follows the theme; drawn at whatever pixel ratio it is painted.
QIcon pickerIcon(const QPalette& palette)
{
    return glyphIcon(Glyph::calendarToday, palette.color(QPalette::Text));
}

} // namespace

DateField::DateField(const std::optional<QDateTime>& initialDate, const QString& label, const Clock* clock,
                     QWidget* parent)
    : QWidget(parent), m_clock(clockOrSystem(clock)), m_date(initialDate)
{
    m_label = new QLabel(label, this);
    m_label->setObjectName(QStringLiteral("dateFieldLabel"));

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("dateFieldEdit"));
    m_edit->setPlaceholderText(QStringLiteral("DD-MM-YYYY"));
    if (m_date)
        m_edit->setText(formatDateForDisplay(*m_date));
    m_label->setBuddy(m_edit);

    m_pickerAction = m_edit->addAction(pickerIcon(palette()), QLineEdit::TrailingPosition);
    m_pickerAction->setObjectName(QStringLiteral("dateFieldPickerAction"));
    m_pickerAction->setToolTip(QStringLiteral("Seleccionar fecha"));
    m_pickerAction->setText(QStringLiteral("Seleccionar fecha"));

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("dateFieldError"));
    m_error->setWordWrap(true);
    markAsErrorText(m_error);
    m_error->setVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_label);
    layout->addWidget(m_edit);
    layout->addWidget(m_error);

    // textEdited, not textChanged: a day set from the calendar must not be announced twice.
    connect(m_edit, &QLineEdit::textEdited, this, &DateField::onTextEdited);
    connect(m_edit, &QLineEdit::editingFinished, this, &DateField::onEditingFinished);
    connect(m_pickerAction, &QAction::triggered, this, [this] { openPicker(); });

    m_midnight = new QTimer(this);
    m_midnight->setSingleShot(true);
    m_midnight->setTimerType(Qt::PreciseTimer);
    connect(m_midnight, &QTimer::timeout, this, [this] {
        // The timer is not stopped when the user edits, so it may still fire then; returning
        // without arming it again ends the cycle.
        if (!m_following || m_chosen)
            return;
        showToday();
        armMidnight();
    });
}

std::optional<QDateTime> DateField::date() const
{
    // Asks the clock instead of m_date, so the answer is right even in the moments after midnight
    // before the timer has fired.
    if (m_following && !m_chosen)
        return studioDayValueOf(m_clock.nowUtc());
    return m_date;
}

QString DateField::text() const
{
    return m_edit->text();
}

QString DateField::errorText() const
{
    return m_error->text();
}

bool DateField::hasValidText() const
{
    // An empty text counts as valid: the field may be left without a day.
    return m_edit->text().isEmpty() || readDisplayDate(m_edit->text()).has_value();
}

QString DateField::invalidDateMessage()
{
    return QStringLiteral("Fecha inválida: usá el formato DD-MM-YYYY");
}

void DateField::setDate(const std::optional<QDateTime>& date)
{
    // A day set by the program ends the following of today and forgets the user's choice, so a
    // later followToday() takes effect again. setText does not raise textEdited, so nothing is
    // announced.
    m_following = false;
    m_midnight->stop();
    m_date = date;
    m_chosen = false;
    m_edit->setText(date ? formatDateForDisplay(*date) : QString());
    setError({});
}

void DateField::followToday()
{
    m_following = true;
    // A day the user has typed or picked stays; the wish to follow is only noted.
    if (m_chosen)
        return;
    showToday();
    armMidnight();
}

void DateField::showToday()
{
    m_date = studioDayValueOf(m_clock.nowUtc());
    m_edit->setText(formatDateForDisplay(*m_date));
    setError({});
}

void DateField::armMidnight()
{
    const QDateTime now = m_clock.nowUtc();
    // At 23:59:00 the wait is 60000 + 20 ms. The lower limit of 0 covers a clock that has already
    // passed the computed midnight. The timer is precise because a coarse one may be off by up to
    // 5 percent, which is many minutes over a wait of hours.
    const QDateTime next(studioDayOf(now).addDays(1), QTime(0, 0), Qt::LocalTime);
    // A few milliseconds past it; a timer that comes early finds the same day and is armed again.
    m_midnight->start(std::chrono::milliseconds(std::max<qint64>(now.msecsTo(next), 0) + 20));
}

void DateField::onTextEdited(const QString& text)
{
    // Set even when the text does not parse, so midnight cannot overwrite what is being typed.
    m_chosen = true;
    const std::optional<QDateTime> parsed = readDisplayDate(text);
    // No message while typing: an unfinished text leaves value and message as they are until
    // editing ends. Emptying the field removes the message, keeps m_date and emits nothing.
    if (!parsed) {
        if (text.isEmpty())
            setError({});
        return;
    }
    setError({});
    // Stored before the signal, so a slot that calls date() gets the new day.
    m_date = *parsed;
    Q_EMIT dateChanged(*parsed);
}

void DateField::onEditingFinished()
{
    // The value stays the last good day, so a text that disagrees with it must not pass unnoticed.
    setError(hasValidText() ? QString() : invalidDateMessage());
}

void DateField::setError(const QString& message)
{
    m_error->setText(message);
    m_error->setVisible(!message.isEmpty());
}

// Returns at once, with the dialog open; the pointer is good until the dialog closes, as it then
// deletes itself. The chosen day arrives later through pickDay().
QDialog* DateField::openPicker()
{
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("dateFieldPicker"));
    dialog->setWindowTitle(QStringLiteral("Seleccionar fecha"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);

    auto* calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("dateFieldCalendar"));
    calendar->setLocale(QLocale(QLocale::Spanish, QLocale::Argentina));
    calendar->setFirstDayOfWeek(Qt::Monday);
    // These limits bind the calendar alone; onTextEdited applies no range of its own to a typed
    // day.
    calendar->setMinimumDate(QDate(2000, 1, 1));
    calendar->setMaximumDate(QDate(2100, 1, 1));
    // "Today" is the user's calendar day, not the UTC one (late evening is already tomorrow in UTC).
    calendar->setSelectedDate(m_date ? m_date->toUTC().date() : studioToday(m_clock));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Aceptar"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Enter or a double click on a day accepts the dialog just as the button does.
    connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
    connect(dialog, &QDialog::accepted, this, [this, calendar] { pickDay(calendar->selectedDate()); });

    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(calendar);
    layout->addWidget(buttons);
    keepEnterForDefaultButton(dialog);
    dialog->open();
    return dialog;
}

void DateField::pickDay(const QDate& day)
{
    m_chosen = true;
    m_date = calendarDayValue(day);
    m_edit->setText(formatDateForDisplay(*m_date));
    setError({});
    Q_EMIT dateChanged(*m_date);
}

void DateField::changeEvent(QEvent* event)
{
    // The icon is drawn in a fixed colour taken from the palette, so it has to be made again when
    // the theme changes.
    if (event->type() == QEvent::PaletteChange && m_pickerAction)
        m_pickerAction->setIcon(pickerIcon(palette()));
    QWidget::changeEvent(event);
}

} // namespace tallyra
