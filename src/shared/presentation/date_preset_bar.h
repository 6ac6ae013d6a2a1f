#pragma once

#include <QDateTime>
#include <QWidget>

#include <optional>

class QDialog;
class QPushButton;

namespace tallyra {

class Clock;

// A from/to range of calendar days with the presets "Hoy", "Esta semana" and "Este mes" and a
// free range. Bounds are in the date inputs' convention: the lower one is the first day at
// 00:00 UTC, the upper one the last day at 23:59:59 UTC. Filters over real instants convert
// them with dayBoundsToUtcInstants (shared/domain/local_day_range.h).
class DatePresetBar : public QWidget {
    Q_OBJECT

public:
    // `clock` (not owned; none: the system's) gives "today", the user's local calendar day.
    DatePresetBar(const std::optional<QDateTime>& lower, const std::optional<QDateTime>& upper,
                  const Clock* clock = nullptr, QWidget* parent = nullptr);

    // The caller holds the range; it passes back the bounds it keeps (e.g. after clearing them).
    void setBounds(const std::optional<QDateTime>& lower, const std::optional<QDateTime>& upper);
    std::optional<QDateTime> lowerBound() const { return m_lower; }
    std::optional<QDateTime> upperBound() const { return m_upper; }

    // Opens the range picker (already shown, not blocking).
    QDialog* openRangePicker();

    // "Rango personalizado", or "dd/MM/yyyy → dd/MM/yyyy" with "…" for a missing bound.
    static QString rangeLabel(const std::optional<QDateTime>& lower, const std::optional<QDateTime>& upper);

Q_SIGNALS:
    // A choice announces the lower bound first, then the upper one.
    void lowerBoundChosen(const QDateTime& lower);
    void upperBoundChosen(const QDateTime& upper);

protected:
    void changeEvent(QEvent* event) override;

private:
    enum class Preset { today, thisWeek, thisMonth };
    void applyPreset(Preset preset);
    void choose(const QDate& first, const QDate& last);
    QPushButton* addChip(const QString& objectName, const QString& text, Preset preset);

    const Clock& m_clock;
    std::optional<QDateTime> m_lower;
    std::optional<QDateTime> m_upper;
    QPushButton* m_rangeButton = nullptr;
};

} // namespace tallyra
