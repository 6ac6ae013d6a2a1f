#pragma once

#include <QFrame>
#include <QIcon>
#include <QString>

class QLabel;

namespace tallyra {

// A card with a glyph, a caption and one figure (an amount, a count) in bold. At least
// `kMinimumWidth` wide and wider when its figure needs it, at every interface size: a figure is
// never cut.
class FigureCard final : public QFrame {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 160;

    FigureCard(const QString& caption, const QString& figure, const QIcon& icon, QWidget* parent = nullptr);

    QLabel* captionLabel() const { return m_caption; }
    QLabel* figureLabel() const { return m_figure; }

private:
    QLabel* m_caption;
    QLabel* m_figure;
};

} // namespace tallyra
