#pragma once

#include "design_system/theme/color_scheme.h"
#include "settings/domain/palette.h"
#include "settings/domain/theme_mode_choice.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QPushButton;

namespace tallyra {

class PaletteNotifier;
class ThemeModeNotifier;

// A miniature of a palette in a brightness: its surface, sunken strip, title, text and button.
class PalettePreview final : public QWidget {
    Q_OBJECT
public:
    explicit PalettePreview(Palette palette, QWidget* parent = nullptr);

    Palette palette() const { return m_palette; }
    // The brightness previewed: that of the theme in use.
    Brightness brightness() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Palette m_palette;
};

// One palette choice: selection mark, name, description and preview; the whole card is a button.
class PaletteCard final : public QAbstractButton {
    Q_OBJECT
public:
    PaletteCard(Palette palette, QWidget* parent = nullptr);

    Palette palette() const { return m_palette; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Palette m_palette;
};

// The palette and colour-mode picker of the appearance page. Reads and changes the two
// preferences; a failed save is not caught here (it reaches the global error handlers).
// Children: "paletteCardCool", "paletteCardWarm", "themeModeSegments" with "themeModeLight",
// "themeModeDark", "themeModeSystem".
class ThemeSelector final : public QWidget {
    Q_OBJECT
public:
    ThemeSelector(PaletteNotifier* palette, ThemeModeNotifier* mode, QWidget* parent = nullptr);

    // What the selector shows as chosen (warm and system while loading or after a failure).
    Palette shownPalette() const;
    ThemeModeChoice shownMode() const;

private:
    void refresh();
    void refreshIcons();

    QPointer<PaletteNotifier> m_paletteNotifier;
    QPointer<ThemeModeNotifier> m_modeNotifier;
    PaletteCard* m_cool;
    PaletteCard* m_warm;
    QButtonGroup* m_modes;
};

} // namespace tallyra
