#pragma once

#include <QHash>
#include <QString>

class QWidget;

namespace tallyra {

// Where the user was in a page that is about to be rebuilt: the scroll position of each scrolling
// area and the current row of each list, keyed by where the widget sits in the page. Applied to
// the rebuilt page, each comes back as its content arrives, until the user scrolls or picks a row.
class PageViewState {
public:
    static PageViewState capture(const QWidget* root);
    void restore(QWidget* root) const;
    bool isEmpty() const { return m_scroll.isEmpty() && m_rows.isEmpty(); }

private:
    QHash<QString, int> m_scroll;
    QHash<QString, int> m_rows;
};

} // namespace tallyra
