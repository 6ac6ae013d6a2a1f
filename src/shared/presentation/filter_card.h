#pragma once

#include <QFrame>

#include <optional>

class QCheckBox;
class QLabel;

namespace tallyra {

class ElidedLabel;

// The card of one filter criterion: a checkbox line that switches it on, with the title and an
// optional summary chip, and the criterion's own controls shown under it only while it is on.
class FilterCard : public QFrame {
    Q_OBJECT

public:
    // Takes ownership of `controls` (may be null).
    FilterCard(const QString& title, bool on, QWidget* controls, const std::optional<QString>& summary = std::nullopt,
               QWidget* parent = nullptr);

    bool isOn() const;
    // Shows another state without announcing it.
    void setOn(bool on);
    // An empty or absent summary hides the chip.
    void setSummary(const std::optional<QString>& summary);
    QString summary() const;
    bool summaryShown() const;
    bool controlsShown() const;
    QWidget* controls() const { return m_controls; }

Q_SIGNALS:
    // The user ticked or unticked the criterion.
    void onChanged(bool on);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateControls();

    QCheckBox* m_check = nullptr;
    ElidedLabel* m_title = nullptr;
    QLabel* m_summary = nullptr;
    QWidget* m_controlsBox = nullptr;
    QWidget* m_controls = nullptr;
};

} // namespace tallyra
