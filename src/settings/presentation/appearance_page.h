#pragma once

#include <QPointer>
#include <QWidget>

class QComboBox;
class QStackedWidget;

namespace tallyra {

class PaletteNotifier;
class ThemeModeNotifier;
class UiSizeNotifier;

// A plain palette and colour-mode picker: the palette as "Cool"/"Warm" and the mode as
// "Claro"/"Oscuro"/"Auto", each a drop-down. Used where the design system's selector is not
// available.
class BasicThemeSelector : public QWidget {
    Q_OBJECT
public:
    BasicThemeSelector(PaletteNotifier* palette, ThemeModeNotifier* mode, QWidget* parent = nullptr);

    QComboBox* paletteBox() const { return m_palette; }
    QComboBox* modeBox() const { return m_mode; }

private:
    void render();

    QPointer<PaletteNotifier> m_paletteNotifier;
    QPointer<ThemeModeNotifier> m_modeNotifier;
    QComboBox* m_palette;
    QComboBox* m_mode;
};

// The "Apariencia" section: the interface size and, through the given selector, the palette
// and the colour mode. While the size loads it shows a progress indicator; when it cannot be
// read, only the error state.
class AppearancePage : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `themeSelector`.
    AppearancePage(UiSizeNotifier* uiSize, QWidget* themeSelector, QWidget* parent = nullptr);

    QComboBox* sizeBox() const { return m_size; }
    // 0 loading, 1 error, 2 content.
    int shownState() const;

private:
    void render();

    QPointer<UiSizeNotifier> m_uiSize;
    QStackedWidget* m_states;
    QComboBox* m_size;
};

} // namespace tallyra
