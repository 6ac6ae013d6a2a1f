#pragma once

#include <QWidget>

class QComboBox;

namespace tallyra {

class Clock;

// A month and a year from two drop-downs. The years run from five before the current year to
// the next one; a value outside is shown clamped into that range (months into 1..12).
class MonthYearPicker : public QWidget {
    Q_OBJECT

public:
    // The callers use the labels "Mes" / "Año" or "Mes del período" / "Año del período".
    // `clock` (not owned; none: the system's) gives the current year.
    MonthYearPicker(int year, int month, const QString& monthLabel, const QString& yearLabel,
                    const Clock* clock = nullptr, QWidget* parent = nullptr);

    // Shows another value (clamped as above) without announcing it.
    void setValue(int year, int month);
    int shownYear() const;
    int shownMonth() const;

Q_SIGNALS:
    // A choice of the user: the chosen part with the other one as shown.
    void changed(int year, int month);

private:
    QComboBox* m_month = nullptr;
    QComboBox* m_year = nullptr;
    int m_firstYear = 0;
};

} // namespace tallyra
