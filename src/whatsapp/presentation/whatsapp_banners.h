#pragma once

#include <QFrame>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

namespace tallyra {

// A rounded banner on a status container colour: the error banner of the connection screen (an
// error icon and the text in the error colour on the danger container) or the warning banner of
// the phone information (the text in the warning colour on the warning container, with an
// optional text button). Both follow theme changes.
class WhatsAppBanner final : public QFrame {
    Q_OBJECT
public:
    enum class Tone { error, warning };

    WhatsAppBanner(Tone tone, const QString& text, QWidget* parent = nullptr);

    QLabel* textLabel() const { return m_text; }
    // A text button at the end of the banner ("Reintentar").
    QPushButton* addAction(const QString& label, std::function<void()> onClick);

private:
    void restyle();

    Tone m_tone;
    QLabel* m_icon = nullptr;
    QLabel* m_text;
    QPushButton* m_action = nullptr;
};

} // namespace tallyra
