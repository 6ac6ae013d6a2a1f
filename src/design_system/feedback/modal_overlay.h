#pragma once

#include <QColor>
#include <QDialog>
#include <QFrame>

namespace tallyra {

// The card a modal overlay centres: a rounded surface with a hairline edge.
class OverlayCard final : public QFrame {
    Q_OBJECT
public:
    OverlayCard(qreal radius, bool raised, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
    bool m_raised;
};

// A window-modal layer over the whole window of its parent, drawn inside that window: a dimming
// barrier and a card in the middle. A dismissible one closes on a click on the barrier and on Escape; the other only when
// its owner calls finish(). Enter presses the layer's default button, or does nothing without one.
class ModalOverlay : public QDialog {
    Q_OBJECT
public:
    ModalOverlay(QWidget* context, bool dismissible, int insetHorizontal, int insetVertical, qreal cardRadius,
                 bool raisedCard);

    bool isDismissible() const { return m_dismissible; }
    OverlayCard* card() const { return m_card; }
    QColor barrierColor() const;

    // Closes the overlay whatever it allows the user.
    void finish(int result = QDialog::Accepted);

    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* m_window;
    bool m_dismissible;
    bool m_finishing = false;
    OverlayCard* m_card;
};

} // namespace tallyra
