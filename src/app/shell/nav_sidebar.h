#pragma once

#include "design_system/components/glyphs.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class QPropertyAnimation;
class QVBoxLayout;

namespace tallyra {

struct SidebarItem {
    QString id;
    QString label;
    Glyph icon;
};

struct SidebarSection {
    QString title;
    QList<SidebarItem> items;
};

// One tappable row of the rail: the search button, an item, or the collapse button. It lays
// itself out for the width it is given: icons only below the rail's compact width.
class RailButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { search, item, collapse };

    RailButton(Kind kind, SidebarItem item, QWidget* parent = nullptr);

    const SidebarItem& item() const { return m_item; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateTexts();

    Kind m_kind;
    SidebarItem m_item;
    bool m_selected = false;
    bool m_compact = false;
};

// The navigation rail: a search button, sections of items, footer items and a collapse button.
// It holds no state of its own beyond what it is given; every tap is handed back as a signal.
class NavSidebar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int railWidth READ railWidth WRITE setRailWidth)
public:
    static constexpr int collapsedWidth = 56;
    static constexpr int expandedWidth = 200;
    // Below this width the rail shows icons only.
    static constexpr int compactBelow = 160;

    NavSidebar(QList<SidebarSection> sections, QList<SidebarItem> footerItems, QWidget* parent = nullptr);

    void setSelectedId(const std::optional<QString>& id);
    std::optional<QString> selectedId() const { return m_selectedId; }
    // Animates the width unless animations are off (duration 0).
    void setCollapsed(bool collapsed);
    bool isCollapsed() const { return m_collapsed; }
    void setAnimationDuration(int milliseconds) { m_animationDuration = milliseconds; }
    bool isCompact() const { return m_compact; }

    int railWidth() const { return width(); }
    void setRailWidth(int width);

    RailButton* itemButton(const QString& id) const;
    RailButton* searchButton() const { return m_search; }
    RailButton* collapseButton() const { return m_collapse; }

Q_SIGNALS:
    void itemSelected(const QString& id);
    void toggleCollapsedRequested();
    void searchRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    RailButton* addItem(const SidebarItem& item, QVBoxLayout* layout);
    void applyCompact(bool compact);

    QList<RailButton*> m_items;
    QList<QLabel*> m_titles;
    RailButton* m_search;
    RailButton* m_collapse;
    QPropertyAnimation* m_animation;
    std::optional<QString> m_selectedId;
    bool m_collapsed = false;
    bool m_compact = false;
    int m_animationDuration = 200;
};

} // namespace tallyra
