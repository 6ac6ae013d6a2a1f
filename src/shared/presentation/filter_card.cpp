/*
 * Ties the visibility of a criterion's controls to its checkbox, next to a title of at most two
 * lines and a summary chip. The user's click and the host's setOn both run updateControls, but
 * only the click emits onChanged. A left-button release on the title is turned into a click of the
 * checkbox and so takes the same path. The title label breaks its text in one function that serves
 * both its height and its painting, so the two agree.
 */
#include "shared/presentation/filter_card.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

namespace tallyra {

// A text of at most a few lines; what does not fit ends with an ellipsis.
class ElidedLabel : public QWidget {
public:
    ElidedLabel(const QString& text, int maxLines, QWidget* parent) : QWidget(parent), m_text(text), m_maxLines(maxLines)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    const QString& text() const { return m_text; }

    QSize sizeHint() const override
    {
        // Asks for the whole text on one line; wrapping starts when the layout gives less width
        // than that.
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(m_text), metrics.lineSpacing()};
    }
    // A minimum width of zero lets a long title shrink and wrap instead of widening the card.
    QSize minimumSizeHint() const override { return {0, QFontMetrics(font()).lineSpacing()}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return int(layoutLines(width).size()) * QFontMetrics(font()).lineSpacing(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const int lineSpacing = QFontMetrics(font()).lineSpacing();
        const QStringList lines = layoutLines(width());
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(QRect(0, i * lineSpacing, width(), lineSpacing), Qt::AlignLeft | Qt::AlignVCenter, lines.at(i));
    }

private:
    QStringList layoutLines(int width) const
    {
        QStringList lines;
        // Without a width there is nothing to wrap against, so the text counts as one line.
        if (width <= 0)
            return {m_text};
        const QFontMetrics metrics(font());
        QTextLayout layout(m_text, font());
        layout.beginLayout();
        for (int n = 0; n < m_maxLines; ++n) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            if (n == m_maxLines - 1) {
                // The last permitted line takes all the text left, not just what this line holds,
                // so that elidedText sees the overflow. With two lines permitted and text for
                // three, the second starts at the first break and ends in an ellipsis; text that
                // fits comes back unchanged.
                lines.append(metrics.elidedText(m_text.mid(line.textStart()), Qt::ElideRight, width));
                break;
            }
            // Trimming drops the space left at the break.
            lines.append(m_text.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        // At least one line is returned, so the height does not fall to zero.
        return lines.isEmpty() ? QStringList{QString()} : lines;
    }

    QString m_text;
    int m_maxLines;
};

FilterCard::FilterCard(const QString& title, bool on, QWidget* controls, const std::optional<QString>& summary,
                       QWidget* parent)
    : QFrame(parent), m_controls(controls)
{
    setObjectName(QStringLiteral("filterCard"));
    setFrameShape(QFrame::StyledPanel);
    setProperty("role", QStringLiteral("card"));

    m_check = new QCheckBox(this);
    m_check->setObjectName(QStringLiteral("filterCardCheck"));
    m_check->setChecked(on);
    m_check->setAccessibleName(title);

    m_title = new ElidedLabel(title, 2, this);
    m_title->setObjectName(QStringLiteral("filterCardTitle"));
    // The label does not handle the mouse itself; eventFilter sees its events first.
    m_title->installEventFilter(this);

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("filterCardSummary"));
    QFont small = m_summary->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_summary->setFont(small);
    // The selector matches the object name set above, so renaming one without the other loses the
    // chip's outline.
    m_summary->setStyleSheet(QStringLiteral(
        "#filterCardSummary { border: 1px solid palette(mid); border-radius: 8px; padding: 1px 6px; }"));

    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(m_check, 0, Qt::AlignTop);
    line->addWidget(m_title, 1);
    line->addWidget(m_summary, 0, Qt::AlignVCenter);

    m_controlsBox = new QWidget(this);
    m_controlsBox->setObjectName(QStringLiteral("filterCardControls"));
    auto* controlsLayout = new QVBoxLayout(m_controlsBox);
    controlsLayout->setContentsMargins(16, 0, 16, 12);
    if (m_controls)
        controlsLayout->addWidget(m_controls);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(4);
    layout->addLayout(line);
    layout->addWidget(m_controlsBox);

    // Both calls need the widgets built above; they bring the chip and the controls to their
    // starting state.
    setSummary(summary);
    updateControls();

    // clicked, not toggled: setOn from the host is not a choice of the user.
    connect(m_check, &QCheckBox::clicked, this, [this](bool checked) {
        updateControls();
        Q_EMIT onChanged(checked);
    });
}

bool FilterCard::isOn() const
{
    return m_check->isChecked();
}

void FilterCard::setOn(bool on)
{
    m_check->setChecked(on);
    // setChecked does not emit clicked, so the handler that refreshes the controls does not run
    // and they are updated here.
    updateControls();
}

void FilterCard::setSummary(const std::optional<QString>& summary)
{
    m_summary->setText(summary.value_or(QString()));
    m_summary->setVisible(summary && !summary->isEmpty());
}

QString FilterCard::summary() const
{
    return m_summary->text();
}

bool FilterCard::summaryShown() const
{
    // isHidden tells whether the chip itself was hidden; isVisible would also be false while the
    // card is not yet on screen.
    return !m_summary->isHidden();
}

bool FilterCard::controlsShown() const
{
    return !m_controlsBox->isHidden();
}

void FilterCard::updateControls()
{
    // Without controls the box stays hidden even when the criterion is on, so its margins leave no
    // gap.
    m_controlsBox->setVisible(m_check->isChecked() && m_controls);
}

bool FilterCard::eventFilter(QObject* watched, QEvent* event)
{
    // The whole line toggles, as a tap on the title would.
    if (watched == m_title && event->type() == QEvent::MouseButtonRelease && isEnabled()
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // click() emits clicked, unlike setChecked, so the controls follow and onChanged goes out
        // as for the box itself.
        m_check->click();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace tallyra
