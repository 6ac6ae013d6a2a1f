#pragma once

#include "design_system/theme/theme.h"

#include <QIcon>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

namespace tallyra {

enum class PillVariant { neutral, accent, success, danger, warning };

struct PillColors {
    QColor background;
    QColor foreground;
    bool operator==(const PillColors&) const = default;
};

// The background and the foreground (text, icon, border) of a variant in a theme.
PillColors pillColors(PillVariant variant, const Theme& theme);

// A filled pill drawn by a delegate that paints its rows: `label` centred in `font` on a fully
// rounded `rect`, cut with an ellipsis when it does not fit.
void paintPillShape(QPainter& painter, const QRect& rect, const QString& label, const PillColors& colors,
                    const QFont& font);

// A compact status label: one line, as narrow as its content, fading out at the end when it gets
// less room. Outlined pills are transparent with a border in the foreground colour.
class Pill final : public QWidget {
    Q_OBJECT
public:
    Pill(QString label, PillVariant variant, bool outlined, QIcon icon = {}, QWidget* parent = nullptr);
    // A filled pill in fixed colours that do not follow the theme (a colour that carries meaning
    // on its own), its text in `role`.
    Pill(QString label, PillColors fixedColors, TextRole role, QWidget* parent = nullptr);

    // A new text, variant and icon for the same pill (a screen that shows new data in place).
    void setContent(QString label, PillVariant variant, QIcon icon = {});

    const QString& label() const { return m_label; }
    PillVariant variant() const { return m_variant; }
    bool outlined() const { return m_outlined; }
    // The colours it paints with now.
    PillColors colors() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont labelFont() const;

    QString m_label;
    PillVariant m_variant;
    bool m_outlined;
    QIcon m_icon;
    std::optional<PillColors> m_fixedColors;
    TextRole m_role = TextRole::labelMedium;
};

} // namespace tallyra
