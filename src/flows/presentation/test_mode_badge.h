#pragma once

#include <QString>
#include <QWidget>

namespace tallyra {

// The label that says WhatsApp sends go to the test mode: a rounded badge in the tertiary
// container colours, outlined in the tertiary colour, with a flask and the label.
class TestModeBadge final : public QWidget {
    Q_OBJECT
public:
    static inline const QString defaultLabel = QStringLiteral("Modo prueba - mensajes NO se envían");

    explicit TestModeBadge(QString label = defaultLabel, QWidget* parent = nullptr);

    const QString& label() const { return m_label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;

    QString m_label;
};

} // namespace tallyra
