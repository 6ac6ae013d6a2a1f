#pragma once

#include <QProxyStyle>

namespace tallyra {

class FocusedWheelGuard;

// Fusion (it draws from the palette alike on every platform) with the design's few behaviours.
class BrivantStyle final : public QProxyStyle {
    Q_OBJECT
public:
    BrivantStyle();

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    // Check boxes and radio buttons in the theme's colours (Fusion derives its edges from the
    // window colour, which leaves them invisible on the dark surfaces).
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    // A drop-down's list draws its items with a styled delegate, so the style sheet's item rules
    // (height, padding, hover, selection) reach them; Qt's own combo delegates ignore them. Every
    // drop-down, spin box and slider takes the wheel only once focused (FocusedWheelGuard).
    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

private:
    FocusedWheelGuard* m_wheel;
};

} // namespace tallyra
