/*
 * Builds, paints and animates the navigation rail. The constructor creates every row once; from
 * then on the width decides the look: setCollapsed animates the railWidth property, each step runs
 * setRailWidth, and applyCompact passes one flag to the titles and buttons. Clicks only leave as
 * signals: the rail does not select or collapse itself in response, so its owner must answer with
 * setSelectedId and setCollapsed. Colours are read in each paint, so a theme change needs no more
 * than a repaint.
 */
#include "app/shell/nav_sidebar.h"

#include "app/shell/shell_colors.h"
#include "design_system/components/glyphs.h"
#include "design_system/theme/color_blend.h"

#include <QEasingCurve>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// Height of the item and collapse rows; the search row has its own, 34.
constexpr int itemHeight = 36;

class Hairline : public QWidget {
public:
    explicit Hairline(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ShellColors::of(this).hairline);
    }
};

} // namespace

// The search and collapse rows are given an empty item. That is enough, because paintEvent picks
// their glyph by kind and they are not in the list that is searched by id.
RailButton::RailButton(Kind kind, SidebarItem item, QWidget* parent)
    : QAbstractButton(parent)
    , m_kind(kind)
    , m_item(std::move(item))
{
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab but not focused by a click. Focus is painted like hover, so a row that took
    // focus on a click would stay tinted after the mouse left.
    setFocusPolicy(Qt::TabFocus);
    // Makes Qt repaint on enter and leave, which the underMouse() test in paintEvent relies on.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    updateTexts();
}

void RailButton::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    // A dynamic property, so the state can also be read by name from outside. It does not replace
    // update(), which brings the new colours.
    setProperty("selected", selected);
    update();
}

void RailButton::setCompact(bool compact)
{
    // The width animation passes the same flag at almost every step. This return limits the new
    // texts and the repaint to the step that crosses the limit.
    if (m_compact == compact)
        return;
    m_compact = compact;
    updateTexts();
    update();
}

// Reads m_compact, so it must run after the flag changes. The tooltip stands in for the label only
// while the label is not painted; the accessible name of the search and item rows is the same in
// both forms.
void RailButton::updateTexts()
{
    switch (m_kind) {
    case Kind::search:
        setText(QStringLiteral("Buscar"));
        setAccessibleName(QStringLiteral("Buscar — Ctrl + K"));
        setToolTip(m_compact ? QStringLiteral("Buscar — Ctrl K") : QString());
        break;
    case Kind::item:
        setText(m_item.label);
        setAccessibleName(m_item.label);
        setToolTip(m_compact ? m_item.label : QString());
        break;
    case Kind::collapse:
        // The chevron and its label follow the layout, not the stored flag.
        setText(QString());
        setAccessibleName(m_compact ? QStringLiteral("Expandir menú") : QStringLiteral("Colapsar menú"));
        setToolTip(QString());
        break;
    }
}

QSize RailButton::sizeHint() const
{
    // 40 is what the collapsed rail leaves a row: 56 less the margins of 8 on each side. The
    // expanding policy lets a row grow past it.
    return {40, m_kind == Kind::search ? 34 : itemHeight};
}

void RailButton::paintEvent(QPaintEvent*)
{
    const ShellColors colors = ShellColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so the thin outline stays inside the widget: a row of 184 by
    // 34 gives a box of 183 by 33.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal dpr = devicePixelRatioF();

    if (m_kind == Kind::search) {
        painter.setPen(QPen(colors.hairline, 0.5));
        painter.setBrush(colors.surface);
        painter.drawRoundedRect(box, 6, 6);
        const int iconSize = 18;
        if (m_compact) {
            painter.drawPixmap(QPoint((width() - iconSize) / 2, (height() - iconSize) / 2),
                               glyphPixmap(Glyph::search, iconSize, colors.textMuted, dpr));
            return;
        }
        painter.drawPixmap(QPoint(10, (height() - iconSize) / 2),
                           glyphPixmap(Glyph::search, iconSize, colors.textMuted, dpr));
        // The key hint "Ctrl K" at the right.
        QFont hintFont = font();
        hintFont.setPointSizeF(hintFont.pointSizeF() * 0.8);
        const QFontMetrics hintMetrics(hintFont);
        const QString hint = QStringLiteral("Ctrl K");
        const int hintWidth = hintMetrics.horizontalAdvance(hint) + 10;
        // Placed from the right edge: in a row 184 wide, a hint box of 50 starts at 184 - 8 - 50 =
        // 126.
        const QRectF hintBox(width() - 8 - hintWidth, (height() - 20) / 2.0, hintWidth, 20);
        painter.setPen(QPen(colors.hairline, 0.5));
        painter.setBrush(colors.surfaceSunken);
        painter.drawRoundedRect(hintBox, 4, 4);
        painter.setFont(hintFont);
        painter.setPen(colors.onSurfaceVariant);
        painter.drawText(hintBox, Qt::AlignCenter, hint);
        painter.setFont(font());
        painter.setPen(colors.textMuted);
        // The label gets what is left between icon and hint, and is elided to it. It starts at 10
        // + 18 + 8 = 36; with the hint at 126 its width is 126 - 36 - 6 = 84.
        const QRect textRect(10 + iconSize + 8, 0, int(hintBox.left()) - (10 + iconSize + 8) - 6, height());
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
        return;
    }

    // Keyboard focus shows as hover does, but a selected row keeps its own fill in either case.
    const bool hovered = underMouse() || hasFocus();
    if (m_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.infoContainer);
        painter.drawRoundedRect(box, 6, 6);
    } else if (hovered) {
        QColor hover = colors.onSurface;
        hover.setAlphaF(0.06);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hover);
        painter.drawRoundedRect(box, 6, 6);
    }
    const QColor foreground = m_selected ? colors.info : colors.onSurfaceVariant;
    const int iconSize = 20;
    Glyph icon = m_item.icon;
    // The collapse row's item is empty, so its glyph comes from the layout: the arrow points the
    // way the rail will move.
    if (m_kind == Kind::collapse)
        icon = m_compact ? Glyph::chevronRight : Glyph::chevronLeft;
    // The collapse row is a centred glyph at any width; its text is empty.
    if (m_compact || m_kind == Kind::collapse) {
        painter.drawPixmap(QPoint((width() - iconSize) / 2, (height() - iconSize) / 2),
                           glyphPixmap(icon, iconSize, foreground, dpr));
        return;
    }
    painter.drawPixmap(QPoint(10, (height() - iconSize) / 2), glyphPixmap(icon, iconSize, foreground, dpr));
    QFont labelFont = font();
    labelFont.setWeight(m_selected ? QFont::DemiBold : QFont::Medium);
    painter.setFont(labelFont);
    painter.setPen(foreground);
    // Text starts at 10 + 20 + 12 = 42 and stops 8 before the edge: 134 wide in a row of 184. It
    // is elided with the metrics of labelFont, as the weight changes the text's width.
    const QRect textRect(10 + iconSize + 12, 0, width() - (10 + iconSize + 12) - 8, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(labelFont).elidedText(text(), Qt::ElideRight, textRect.width()));
}

NavSidebar::NavSidebar(QList<SidebarSection> sections, QList<SidebarItem> footerItems, QWidget* parent)
    : QWidget(parent)
    , m_animation(new QPropertyAnimation(this, "railWidth", this))
{
    setObjectName(QStringLiteral("navSidebar"));
    m_animation->setEasingCurve(QEasingCurve::InOutCubic);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 12, 8, 0);
    layout->setSpacing(0);

    m_search = new RailButton(RailButton::Kind::search, {}, this);
    m_search->setObjectName(QStringLiteral("railSearch"));
    connect(m_search, &QAbstractButton::clicked, this, &NavSidebar::searchRequested);
    layout->addWidget(m_search);
    layout->addSpacing(16);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The column follows the viewport's width, so the rows narrow and widen with the rail.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setObjectName(QStringLiteral("railViewport"));
    // The scroll area must not cover the sunken colour that the rail paints behind it. The
    // selectors match by object name, so the names set here have to stay the same as those in the
    // style.
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QWidget#railViewport, QWidget#railColumn { background: transparent; }"));
    auto* column = new QWidget(scroll);
    column->setObjectName(QStringLiteral("railColumn"));
    column->setAutoFillBackground(false);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(2);
    bool first = true;
    for (const SidebarSection& section : sections) {
        if (!first)
            columnLayout->addSpacing(16);
        first = false;
        auto* title = new QLabel(section.title.toUpper(), column);
        title->setObjectName(QStringLiteral("railSectionTitle"));
        QFont titleFont = title->font();
        titleFont.setPointSizeF(titleFont.pointSizeF() * 0.85);
        titleFont.setWeight(QFont::DemiBold);
        titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        title->setFont(titleFont);
        title->setForegroundRole(QPalette::PlaceholderText);
        // The left margin of 10 puts the title in line with the icons, which the rows draw at x =
        // 10.
        title->setContentsMargins(10, 2, 0, 4);
        // Room for the accent of a capital ("ANÁLISIS").
        title->setMinimumHeight(QFontMetrics(titleFont).height() + 8);
        m_titles.append(title);
        columnLayout->addWidget(title);
        for (const SidebarItem& item : section.items)
            addItem(item, columnLayout);
    }
    // Keeps the sections at the top when they are shorter than the viewport.
    columnLayout->addStretch(1);
    scroll->setWidget(column);
    // Only the scroll area stretches, so the search row and the footer stay in place while the
    // sections scroll.
    layout->addWidget(scroll, 1);

    layout->addWidget(new Hairline(this));
    layout->addSpacing(4);
    for (const SidebarItem& item : footerItems)
        addItem(item, layout);
    layout->addSpacing(4);
    layout->addWidget(new Hairline(this));
    layout->addSpacing(4);
    m_collapse = new RailButton(RailButton::Kind::collapse, {}, this);
    m_collapse->setObjectName(QStringLiteral("railCollapse"));
    connect(m_collapse, &QAbstractButton::clicked, this, &NavSidebar::toggleCollapsedRequested);
    layout->addWidget(m_collapse);
    layout->addSpacing(4);
    layout->addWidget(new Hairline(this));
    // Has to come last: it reaches applyCompact, which uses m_search and m_collapse, and neither
    // has a value before it is created above.
    setRailWidth(expandedWidth);
}

// Section and footer items both come through here and join m_items, so selection, compact form and
// lookup treat them alike. The layout decides where the button sits, and its widget becomes the
// button's parent.
RailButton* NavSidebar::addItem(const SidebarItem& item, QVBoxLayout* layout)
{
    auto* button = new RailButton(RailButton::Kind::item, item, this);
    button->setObjectName(QStringLiteral("railItem_") + item.id);
    // A tap on the selected item goes to its location again.
    connect(button, &QAbstractButton::clicked, this, [this, id = item.id] { Q_EMIT itemSelected(id); });
    layout->addWidget(button);
    m_items.append(button);
    return button;
}

void NavSidebar::setSelectedId(const std::optional<QString>& id)
{
    // No id, or one that no row has, leaves every row unselected.
    m_selectedId = id;
    for (RailButton* button : m_items)
        button->setSelected(id && button->item().id == *id);
}

void NavSidebar::setCollapsed(bool collapsed)
{
    // At rest, a repeated value does nothing. During a run it starts a new one from the current
    // width to the same target.
    if (m_collapsed == collapsed && m_animation->state() != QAbstractAnimation::Running)
        return;
    m_collapsed = collapsed;
    const int target = collapsed ? collapsedWidth : expandedWidth;
    // Comes before both branches: with a duration of 0, an animation still running would overwrite
    // the width set at once.
    m_animation->stop();
    if (m_animationDuration <= 0) {
        setRailWidth(target);
        return;
    }
    m_animation->setDuration(m_animationDuration);
    // Starts from the present width, so a change of mind does not jump: expanding at 130 runs from
    // 130 to 200.
    m_animation->setStartValue(width());
    m_animation->setEndValue(target);
    m_animation->start();
}

void NavSidebar::setRailWidth(int width)
{
    // Fixes minimum and maximum together, so the parent's layout can't stretch the rail. While
    // collapsing from 200, labels are still shown at 160 and gone at 159.
    setFixedWidth(width);
    applyCompact(width < compactBelow);
}

// Covers section and footer rows; the first match wins and an unknown id gives null.
RailButton* NavSidebar::itemButton(const QString& id) const
{
    for (RailButton* button : m_items) {
        if (button->item().id == id)
            return button;
    }
    return nullptr;
}

void NavSidebar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Derives the flag from the real width again, so a resize that did not come through
    // setRailWidth also ends in the right form.
    applyCompact(width() < compactBelow);
}

void NavSidebar::applyCompact(bool compact)
{
    m_compact = compact;
    for (QLabel* title : m_titles)
        title->setVisible(!compact);
    m_search->setCompact(compact);
    m_collapse->setCompact(compact);
    for (RailButton* button : m_items)
        button->setCompact(compact);
}

void NavSidebar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const ShellColors colors = ShellColors::of(this);
    // Leaves the last column free for the edge painted below.
    painter.fillRect(QRect(0, 0, width() - 1, height()), colors.surfaceSunken);
    // The edge in the one colour the translucent hairline makes over the rail: Qt blends a
    // translucent column a window tall on a pool of threads it starts for it, while over an opaque
    // rail this is a plain fill.
    painter.fillRect(QRect(width() - 1, 0, 1, height()),
                     blendOver(colors.surfaceSunken, colors.hairline, colors.hairline.alphaF()));
}

} // namespace tallyra
