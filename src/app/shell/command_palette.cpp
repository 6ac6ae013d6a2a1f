#include "app/shell/command_palette.h"

#include "app/shell/shell_colors.h"
#include "shared/domain/spanish_text.h"
#include "design_system/feedback/in_window_modal.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

QList<BvCommand> filterCommands(const QList<BvCommand>& entries, const QString& query)
{
    if (query.trimmed().isEmpty())
        return entries;
    // Blanks count once there is something else: "juan " does not find "Juana". Case and accents
    // do not matter, and a CUIT typed without dashes finds its display form.
    const SearchNeedle needle(query, true);
    QList<BvCommand> matches;
    for (const BvCommand& entry : entries) {
        bool found = needle.matches(entry.title) || (entry.subtitle && needle.matches(*entry.subtitle));
        for (qsizetype i = 0; !found && i < entry.keywords.size(); ++i)
            found = needle.matches(entry.keywords[i]);
        if (found)
            matches.append(entry);
    }
    return matches;
}

namespace {

class PaletteCard : public QWidget {
public:
    explicit PaletteCard(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("paletteCard")); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ShellColors colors = ShellColors::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colors.hairline, 0.5));
        painter.setBrush(colors.surface);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), ShellColors::of(this).hairline); }
};

class PaletteRow : public QWidget {
public:
    PaletteRow(const BvCommand& command, std::function<void()> onHover, std::function<void()> onClick,
               QWidget* parent)
        : QWidget(parent)
        , m_command(command)
        , m_onHover(std::move(onHover))
        , m_onClick(std::move(onClick))
    {
        setObjectName(QStringLiteral("paletteRow"));
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(command.subtitle ? 48 : 36);
    }

    void setSelected(bool selected)
    {
        m_selected = selected;
        update();
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::Enter)
            m_onHover();
        return QWidget::event(event);
    }
    void mousePressEvent(QMouseEvent*) override { m_onClick(); }
    void paintEvent(QPaintEvent*) override
    {
        const ShellColors colors = ShellColors::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colors.surfaceSunken);
            painter.drawRoundedRect(QRectF(rect()).adjusted(4, 0, -4, 0), 6, 6);
        }
        const qreal dpr = devicePixelRatioF();
        painter.drawPixmap(QPoint(16, (height() - 20) / 2), renderShellIcon(m_command.icon, 20, colors.onSurface, dpr));
        int right = width() - 16;
        if (m_selected) {
            painter.drawPixmap(QPoint(right - 18, (height() - 18) / 2),
                               renderShellIcon(ShellIcon::keyboardReturn, 18, colors.textMuted, dpr));
            right -= 26;
        }
        const int left = 16 + 20 + 12;
        const QFontMetrics metrics(font());
        painter.setPen(colors.onSurface);
        if (!m_command.subtitle) {
            painter.drawText(QRect(left, 0, right - left, height()), Qt::AlignVCenter | Qt::AlignLeft,
                             metrics.elidedText(m_command.title, Qt::ElideRight, right - left));
            return;
        }
        painter.drawText(QRect(left, 5, right - left, 20), Qt::AlignVCenter | Qt::AlignLeft,
                         metrics.elidedText(m_command.title, Qt::ElideRight, right - left));
        QFont small = font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        painter.setFont(small);
        painter.setPen(colors.onSurfaceVariant);
        painter.drawText(QRect(left, 24, right - left, 18), Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(small).elidedText(*m_command.subtitle, Qt::ElideRight, right - left));
    }

private:
    BvCommand m_command;
    std::function<void()> m_onHover;
    std::function<void()> m_onClick;
    bool m_selected = false;
};

} // namespace

CommandPalette::CommandPalette(Filter filter, QWidget* window)
    : QDialog(window)
    , m_filter(std::move(filter))
{
    setObjectName(QStringLiteral("commandPalette"));
    setModal(true);
    // The scrim is drawn inside the window, not as a translucent window of its own.
    if (window)
        InWindowModal::embed(this, window);

    m_card = new PaletteCard(this);
    auto* cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(0, 0, 0, 8);
    cardLayout->setSpacing(0);

    const ShellColors colors = ShellColors::of(this);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 8, 8, 8);
    auto* searchIcon = new QLabel(m_card);
    searchIcon->setPixmap(renderShellIcon(ShellIcon::search, 20, colors.textMuted, devicePixelRatioF()));
    searchRow->addWidget(searchIcon);
    m_search = new QLineEdit(m_card);
    m_search->setObjectName(QStringLiteral("paletteSearch"));
    m_search->setFrame(false);
    m_search->setPlaceholderText(hint);
    QFont large = m_search->font();
    large.setPointSizeF(large.pointSizeF() * 1.15);
    m_search->setFont(large);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    m_search->installEventFilter(this);
    searchRow->addWidget(m_search, 1);
    auto* close = new QToolButton(m_card);
    close->setObjectName(QStringLiteral("paletteClose"));
    close->setAutoRaise(true);
    close->setIcon(makeShellIcon(ShellIcon::close, colors.onSurfaceVariant));
    close->setToolTip(QStringLiteral("Cerrar (Esc)"));
    close->setAccessibleName(QStringLiteral("Cerrar (Esc)"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    searchRow->addWidget(close);
    cardLayout->addLayout(searchRow);
    cardLayout->addWidget(new Divider(m_card));

    m_scroll = new QScrollArea(m_card);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setObjectName(QStringLiteral("paletteViewport"));
    m_scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QWidget#paletteViewport, QWidget#paletteResults { background: transparent; }"));
    cardLayout->addWidget(m_scroll, 1);
    m_empty = new QLabel(m_card);
    m_empty->setObjectName(QStringLiteral("paletteEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    m_empty->setContentsMargins(16, 24, 16, 24);
    cardLayout->addWidget(m_empty, 1);

    connect(m_search, &QLineEdit::textChanged, this, [this] {
        m_selected = 0;
        rebuild();
    });
    rebuild();
}

QString CommandPalette::emptyText() const
{
    return m_visible.isEmpty() ? m_empty->text() : QString();
}

void CommandPalette::rebuild()
{
    m_visible = m_filter(m_search->text());
    m_rows.clear();
    if (m_results)
        m_results->deleteLater();
    m_results = nullptr;
    const bool empty = m_visible.isEmpty();
    m_scroll->setVisible(!empty);
    m_empty->setVisible(empty);
    if (empty) {
        const QString query = m_search->text();
        m_empty->setText(query.isEmpty() ? QStringLiteral("Empezá a tipear para buscar.")
                                         : QStringLiteral("Sin resultados para \"%1\".").arg(query));
        return;
    }
    m_results = new QWidget(m_scroll);
    m_results->setObjectName(QStringLiteral("paletteResults"));
    auto* layout = new QVBoxLayout(m_results);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QString lastGroup;
    for (int i = 0; i < m_visible.size(); ++i) {
        const BvCommand& command = m_visible[i];
        if (i == 0 || command.group != lastGroup) {
            layout->addSpacing(i == 0 ? 8 : 14);
            auto* heading = new QLabel(command.group.toUpper(), m_results);
            heading->setObjectName(QStringLiteral("paletteGroup"));
            QFont headingFont = heading->font();
            headingFont.setPointSizeF(headingFont.pointSizeF() * 0.8);
            headingFont.setWeight(QFont::DemiBold);
            headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
            heading->setFont(headingFont);
            heading->setForegroundRole(QPalette::PlaceholderText);
            heading->setContentsMargins(16, 0, 16, 4);
            layout->addWidget(heading);
            lastGroup = command.group;
        }
        auto* row = new PaletteRow(command, [this, i] { setSelectedIndex(i); }, [this, i] { runEntry(i); }, m_results);
        row->setSelected(i == m_selected);
        layout->addWidget(row);
        m_rows.append(row);
    }
    layout->addStretch(1);
    m_scroll->setWidget(m_results);
}

void CommandPalette::setSelectedIndex(int index)
{
    if (m_visible.isEmpty())
        return;
    m_selected = std::clamp(index, 0, int(m_visible.size()) - 1);
    for (int i = 0; i < m_rows.size(); ++i)
        static_cast<PaletteRow*>(m_rows[i])->setSelected(i == m_selected);
    if (m_selected < m_rows.size())
        m_scroll->ensureWidgetVisible(m_rows[m_selected], 0, 8);
}

void CommandPalette::runEntry(int index)
{
    if (index < 0 || index >= m_visible.size())
        return;
    std::function<void()> action = m_visible[index].action;
    accept();
    // The action runs after the palette has gone, and is not waited for.
    if (action)
        QTimer::singleShot(0, std::move(action));
}

bool CommandPalette::handleKey(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Down:
        setSelectedIndex(m_selected + 1);
        return true;
    case Qt::Key_Up:
        setSelectedIndex(m_selected - 1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Handled even on an empty list, so the palette stays open.
        if (!m_visible.isEmpty())
            runEntry(std::clamp(m_selected, 0, int(m_visible.size()) - 1));
        return true;
    default:
        return false;
    }
}

bool CommandPalette::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_search && event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void CommandPalette::keyPressEvent(QKeyEvent* event)
{
    if (handleKey(event))
        return;
    QDialog::keyPressEvent(event);
}

void CommandPalette::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ShellColors::of(this).scrim);
}

void CommandPalette::layoutCard()
{
    const int cardWidth = std::min(560, width() - 48);
    const int cardHeight = std::min(480, height() - 48);
    m_card->setGeometry((width() - cardWidth) / 2, (height() - cardHeight) / 2, cardWidth, cardHeight);
}

void CommandPalette::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    layoutCard();
}

void CommandPalette::mousePressEvent(QMouseEvent* event)
{
    // A tap on the dimmed area closes the palette.
    if (!m_card->geometry().contains(event->position().toPoint()))
        reject();
}

void CommandPalette::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    layoutCard();
    QPointer<QLineEdit> search = m_search;
    QTimer::singleShot(0, this, [search] {
        if (search)
            search->setFocus();
    });
}

} // namespace tallyra
