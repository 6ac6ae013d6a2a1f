#pragma once

#include <QObject>
#include <QPointer>

class QDialog;
class QWidget;

namespace tallyra {

// Keeps a modal layer inside its window: the dialog becomes a child widget over the window's
// whole area and, while shown, takes that window's input (keys, clicks, shortcuts, focus). A
// translucent top-level would black the window out on an X11 desktop without a compositor.
// The dialog keeps its QDialog behaviour (open, done, finished, Escape); Enter presses its default
// button or nothing (see keepEnterForDefaultButton).
class InWindowModal final : public QObject {
public:
    // Makes `dialog` a child of `window` that covers it; the helper lives as long as the dialog.
    static void embed(QDialog* dialog, QWidget* window);
    ~InWindowModal() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    InWindowModal(QDialog* dialog, QWidget* window);

    void cover();
    void activate();
    void deactivate();
    bool isTopmost() const;
    bool insideDialog(const QWidget* widget) const;
    bool blocks(QObject* target) const;
    void focusDialog();

    QDialog* m_dialog;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_previousFocus;
    bool m_active = false;
};

} // namespace tallyra
