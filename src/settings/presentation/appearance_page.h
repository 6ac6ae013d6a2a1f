#pragma once

#include <QPointer>
#include <QWidget>

class QComboBox;
class QStackedWidget;

namespace tallyra {

class UiSizeNotifier;

// The "Apariencia" section: the interface size and, through the given selector, the palette
// and the colour mode (the design system's ThemeSelector). While the size loads it shows a progress indicator; when it cannot be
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
