/*
 * Turns a click on a preset chip, or two days picked in a dialog, into a from/to range. Both ways
 * end in choose, which stores the bounds, relabels the range button and then emits the two
 * signals. setBounds is the silent part of that path, which a host can also call with bounds of
 * its own. Today is asked of the clock at the click or at the opening of the picker, so a bar left
 * open past midnight does not work from an old day.
 */
#include "shared/presentation/date_preset_bar.h"

#include "design_system/components/form_dialog_parts.h"
#include "design_system/components/glyphs.h"
#include "platform/studio_day.h"
#include "shared/domain/local_day_range.h"
#include "shared/presentation/default_clock.h"
#include "shared/presentation/flow_layout.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

QString boundText(const std::optional<QDateTime>& bound)
{
    // The day is read in UTC because the bounds are written in UTC: 00:00 UTC on 5 March is still
    // 4 March at UTC-3, so a local reading would show the day before. A bound that is set but
    // invalid reads as missing.
    return bound && bound->isValid() ? bound->toUTC().date().toString(QStringLiteral("dd/MM/yyyy"))
                                     : QStringLiteral("…");
}

QCalendarWidget* rangeCalendar(const QString& objectName, const QDate& minimum, const QDate& maximum,
                               const QDate& selected, QWidget* parent)
{
    auto* calendar = new QCalendarWidget(parent);
    calendar->setObjectName(objectName);
    calendar->setLocale(QLocale(QLocale::Spanish, QLocale::Argentina));
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setMinimumDate(minimum);
    calendar->setMaximumDate(maximum);
    // The calendar keeps its selection within its limits, so a stored day before the minimum opens
    // on the minimum itself.
    calendar->setSelectedDate(selected);
    return calendar;
}

} // namespace

DatePresetBar::DatePresetBar(const std::optional<QDateTime>& lower, const std::optional<QDateTime>& upper,
                             const Clock* clock, QWidget* parent)
    : QWidget(parent), m_clock(clockOrSystem(clock)), m_lower(lower), m_upper(upper)
{
    auto* layout = new FlowLayout(8, 4, this);
    layout->addWidget(addChip(QStringLiteral("presetToday"), QStringLiteral("Hoy"), Preset::today));
    layout->addWidget(addChip(QStringLiteral("presetThisWeek"), QStringLiteral("Esta semana"), Preset::thisWeek));
    layout->addWidget(addChip(QStringLiteral("presetThisMonth"), QStringLiteral("Este mes"), Preset::thisMonth));

    m_rangeButton = new QPushButton(this);
    m_rangeButton->setObjectName(QStringLiteral("customRangeButton"));
    m_rangeButton->setIcon(glyphIcon(Glyph::calendarToday, palette().color(QPalette::ButtonText)));
    m_rangeButton->setIconSize(QSize(14, 14));
    // The starting bounds are shown without any signal, since the caller supplied them.
    m_rangeButton->setText(rangeLabel(m_lower, m_upper));
    connect(m_rangeButton, &QPushButton::clicked, this, [this] { openRangePicker(); });
    layout->addWidget(m_rangeButton);
}

QPushButton* DatePresetBar::addChip(const QString& objectName, const QString& text, Preset preset)
{
    // A chip that triggers, never shown as selected.
    auto* chip = new QPushButton(text, this);
    chip->setObjectName(objectName);
    chip->setCheckable(false);
    chip->setProperty("role", QStringLiteral("chip"));
    // The preset is captured by value because the handler outlives this call.
    connect(chip, &QPushButton::clicked, this, [this, preset] { applyPreset(preset); });
    return chip;
}

void DatePresetBar::setBounds(const std::optional<QDateTime>& lower, const std::optional<QDateTime>& upper)
{
    m_lower = lower;
    m_upper = upper;
    m_rangeButton->setText(rangeLabel(m_lower, m_upper));
}

QString DatePresetBar::rangeLabel(const std::optional<QDateTime>& lower, const std::optional<QDateTime>& upper)
{
    // Only a range with both ends missing gets the generic text; with just the upper one set the
    // label reads "… → 05/03/2024".
    if (!lower && !upper)
        return QStringLiteral("Rango personalizado");
    return boundText(lower) + QStringLiteral(" → ") + boundText(upper);
}

void DatePresetBar::applyPreset(Preset preset)
{
    // The user's calendar day, whatever the UTC date is at this hour.
    const QDate today = studioToday(m_clock);
    switch (preset) {
    case Preset::today:
        choose(today, today);
        break;
    case Preset::thisWeek:
        // dayOfWeek runs from 1 (Monday) to 7 (Sunday): a Wednesday goes back 3 - 1 = 2 days, a
        // Monday none. The range stops at today, not at the end of the week.
        choose(today.addDays(-(today.dayOfWeek() - 1)), today);
        break;
    case Preset::thisMonth:
        // On the first of the month this is a range of one day.
        choose(QDate(today.year(), today.month(), 1), today);
        break;
    }
}

void DatePresetBar::choose(const QDate& first, const QDate& last)
{
    // Both bounds are stored before the first signal, so a slot on lowerBoundChosen that reads
    // upperBound() already gets the new one.
    setBounds(calendarDayValue(first), calendarDayEndValue(last));
    Q_EMIT lowerBoundChosen(*m_lower);
    Q_EMIT upperBoundChosen(*m_upper);
}

QDialog* DatePresetBar::openRangePicker()
{
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("dateRangePicker"));
    dialog->setWindowTitle(QStringLiteral("Rango personalizado"));
    // The dialog deletes itself once closed, so the pointer returned to the caller must not be
    // kept past that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);

    const QDate minimum(2020, 1, 1);
    const QDate today = studioToday(m_clock);
    const QDate maximum = today.addDays(1);
    // With one bound missing both calendars open on today; the bound that is set is not used as a
    // starting day.
    const bool hasRange = m_lower && m_upper;
    QCalendarWidget* from = rangeCalendar(QStringLiteral("rangeFromCalendar"), minimum, maximum,
                                          hasRange ? m_lower->toUTC().date() : today, dialog);
    QCalendarWidget* to = rangeCalendar(QStringLiteral("rangeToCalendar"), minimum, maximum,
                                        hasRange ? m_upper->toUTC().date() : today, dialog);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Aceptar"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // The calendars are children of the dialog and still exist here: accepted comes while it
    // closes, and its deletion is deferred to the event loop.
    connect(dialog, &QDialog::accepted, this, [this, from, to] {
        // Days picked in either order still make a range.
        const QDate a = from->selectedDate();
        const QDate b = to->selectedDate();
        choose(qMin(a, b), qMax(a, b));
    });

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Desde"), dialog), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Hasta"), dialog), 0, 1);
    grid->addWidget(from, 1, 0);
    grid->addWidget(to, 1, 1);
    auto* layout = new QVBoxLayout(dialog);
    layout->addLayout(grid);
    layout->addWidget(buttons);
    keepEnterForDefaultButton(dialog);
    // open returns at once, so the result comes through the accepted handler above and not from
    // this call.
    dialog->open();
    return dialog;
}

void DatePresetBar::changeEvent(QEvent* event)
{
    // The icon is drawn in a fixed colour, so a new palette needs a new icon. The null check
    // covers an event that comes before the constructor has made the button.
    if (event->type() == QEvent::PaletteChange && m_rangeButton)
        m_rangeButton->setIcon(glyphIcon(Glyph::calendarToday, palette().color(QPalette::ButtonText)));
    QWidget::changeEvent(event);
}

} // namespace tallyra
