/*
 * Keeps a month and a year in two drop-downs whose items carry the number as data, so the shown
 * text is not parsed. The year list is fixed at construction from the clock's current year.
 * setValue moves the selection silently, while a user's choice in either box emits changed with
 * both numbers.
 */
#include "shared/presentation/month_year_picker.h"

#include "platform/studio_day.h"
#include "shared/presentation/default_clock.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tallyra {

namespace {

constexpr int yearsBefore = 5;
constexpr int yearsAfter = 1;

QWidget* labelled(const QString& label, QComboBox* combo, const QString& labelName, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* text = new QLabel(label, box);
    text->setObjectName(labelName);
    text->setBuddy(combo);
    // The combos are created without a parent; from here on the box owns them.
    combo->setParent(box);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(text);
    layout->addWidget(combo);
    return box;
}

} // namespace

MonthYearPicker::MonthYearPicker(int year, int month, const QString& monthLabel, const QString& yearLabel,
                                 const Clock* clock, QWidget* parent)
    : QWidget(parent)
{
    const int currentYear = studioToday(clockOrSystem(clock)).year();
    // The year at index 0, from which setValue works out positions.
    m_firstYear = currentYear - yearsBefore;

    m_month = new QComboBox;
    m_month->setObjectName(QStringLiteral("monthCombo"));
    const char* const months[] = {"Enero", "Febrero", "Marzo",      "Abril",   "Mayo",      "Junio",
                                  "Julio", "Agosto",  "Septiembre", "Octubre", "Noviembre", "Diciembre"};
    // The data is 1 to 12 while the index is 0 to 11.
    for (int i = 0; i < 12; ++i)
        m_month->addItem(QString::fromUtf8(months[i]), i + 1);

    m_year = new QComboBox;
    m_year->setObjectName(QStringLiteral("yearCombo"));
    for (int y = m_firstYear; y <= currentYear + yearsAfter; ++y)
        m_year->addItem(QString::number(y), y);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(labelled(monthLabel, m_month, QStringLiteral("monthLabel"), this), 3);
    layout->addWidget(labelled(yearLabel, m_year, QStringLiteral("yearLabel"), this), 2);

    // Needs both lists filled, since it clamps to the count of years.
    setValue(year, month);

    // activated, not currentIndexChanged: only the user's choices are announced.
    connect(m_month, &QComboBox::activated, this, [this](int) { Q_EMIT changed(shownYear(), shownMonth()); });
    connect(m_year, &QComboBox::activated, this, [this](int) { Q_EMIT changed(shownYear(), shownMonth()); });
}

void MonthYearPicker::setValue(int year, int month)
{
    m_month->setCurrentIndex(qBound(1, month, 12) - 1);
    // With a current year of 2024 the list is 2019 to 2025: 2022 gives index 3, while 2030 gives
    // 11, held to 6, and shows 2025.
    m_year->setCurrentIndex(qBound(0, year - m_firstYear, int(m_year->count()) - 1));
}

int MonthYearPicker::shownYear() const
{
    return m_year->currentData().toInt();
}

int MonthYearPicker::shownMonth() const
{
    return m_month->currentData().toInt();
}

} // namespace tallyra
