#pragma once

#include <QObject>

class QWidget;

namespace tallyra {

// A drop-down, spin box, date-time box or slider takes the mouse wheel only once the user has
// focused it: the wheel no longer gives it the focus (Qt::StrongFocus) and, while it is unfocused,
// a wheel over it goes on to its parent, so a scrolling form scrolls instead of changing a value
// nobody touched. The style guards every widget it polishes; other kinds of widget are left alone.
class FocusedWheelGuard final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void guard(QWidget* widget);
    void release(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace tallyra
