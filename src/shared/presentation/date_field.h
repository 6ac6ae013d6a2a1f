#pragma once

#include <QDateTime>
#include <QWidget>

#include <optional>

class QAction;
class QDialog;
class QLabel;
class QLineEdit;
class QTimer;

namespace tallyra {

class Clock;

// One calendar day typed as DD-MM-YYYY or picked from a calendar. The value is the day at
// 00:00 UTC. A text that does not read as a date leaves the value as it was; once the user
// leaves the field with such a text, a message under it says so.
class DateField : public QWidget {
    Q_OBJECT

public:
    // `clock` (not owned; none: the system's) gives "today" for the calendar.
    DateField(const std::optional<QDateTime>& initialDate, const QString& label, const Clock* clock = nullptr,
              QWidget* parent = nullptr);

    // What the field holds; an untouched field following today gives the studio's day at the time
    // of asking, even before its midnight timer has shown it (a machine woken from sleep).
    std::optional<QDateTime> date() const;
    QString text() const;
    // The message shown under the field; empty while the text is empty or a date.
    QString errorText() const;
    // True when the text is empty or reads as a date, i.e. the value is what the field shows.
    bool hasValidText() const;

    // Shows `date` as though the field had just been built with it: its text, no message, and not
    // chosen by the user; it no longer follows today. Announced by no signal (dateChanged tells what
    // the user chose).
    void setDate(const std::optional<QDateTime>& date);
    // Whether the user typed in the field or picked a day since it was built or last set.
    bool userChose() const { return m_chosen; }
    // Unless the user chose a day: shows the studio's day by the field's clock from now on, moving to
    // the next one at each of the studio's midnights, until the user chooses a day or the field is
    // set. A field left open across midnight never holds yesterday.
    void followToday();

    // Opens the calendar (already shown, not blocking) on the current date or today.
    QDialog* openPicker();

    static QString invalidDateMessage();

Q_SIGNALS:
    void dateChanged(const QDateTime& date);

protected:
    void changeEvent(QEvent* event) override;

private:
    void onTextEdited(const QString& text);
    void onEditingFinished();
    void pickDay(const QDate& day);
    void setError(const QString& message);
    void showToday();
    void armMidnight();

    const Clock& m_clock;
    std::optional<QDateTime> m_date;
    bool m_chosen = false;
    bool m_following = false;
    QTimer* m_midnight = nullptr;
    QLabel* m_label = nullptr;
    QLineEdit* m_edit = nullptr;
    QAction* m_pickerAction = nullptr;
    QLabel* m_error = nullptr;
};

} // namespace tallyra
