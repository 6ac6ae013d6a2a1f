/*
 * Builds the preview's widget tree once and afterwards only changes what it shows. The constructor
 * nests a canvas, a width-limited column, a painted green bubble and an initially empty layout for
 * buttons, then calls setContent with empty content so that the labels start in a defined state.
 * Each later setContent call rewrites the header, body and footer labels in place but discards and
 * rebuilds the button boxes. Colours are constants, while fonts come from the theme: the bubble's
 * are read once at construction, those of the buttons on each rebuild.
 */
#include "whatsapp/presentation/template_preview.h"

#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/theme/theme.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// The chat's own light colours: a sent message's green, its ink, the muted grey and link blue.
const QColor kSentGreen(220, 248, 198);
const QColor kChatWallpaper(239, 234, 226);
const QColor kInk(17, 27, 33);
const QColor kMutedGrey(102, 119, 129);
const QColor kLinkBlue(2, 126, 181);

// A green box with rounded corners; the bubble keeps its lower right corner square.
class GreenBox final : public QWidget {
public:
    GreenBox(qreal radius, bool squareLowerRight)
        : m_radius(radius), m_squareLowerRight(squareLowerRight)
    {
    }

protected:
    // Starts from a shape with four rounded corners and fills one back in. For a box of 200 by 100
    // with radius 12, the added square runs from (188, 88) to (200, 100) and covers the gap the
    // arc leaves there.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect());
        QPainterPath path;
        path.addRoundedRect(r, m_radius, m_radius);
        if (m_squareLowerRight) {
            QPainterPath corner;
            corner.addRect(QRectF(r.right() - m_radius, r.bottom() - m_radius, m_radius, m_radius));
            // Uniting the shapes gives one outline for one fill, so antialiasing leaves no seam
            // where they meet.
            path = path.united(corner);
        }
        painter.fillPath(path, kSentGreen);
    }

private:
    qreal m_radius;
    bool m_squareLowerRight;
};

// Plain text format keeps typed markup such as <b> literal instead of letting QLabel render it.
// The label has no parent yet; the layout it is added to provides one.
QLabel* chatLabel(const char* name, const QColor& color, const QFont& font)
{
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    return label;
}

// An absent text and an empty one both hide the label, so the layout keeps no room for it.
// Emptiness is judged on the text as typed, before the variables are replaced.
void setShown(QLabel* label, const std::optional<QString>& text, const VariableLabels& labels)
{
    const bool shown = text && !text->isEmpty();
    label->setText(shown ? resolveMockVariables(*text, labels) : QString());
    label->setVisible(shown);
}

// A button with empty text still gets its box and icon; only the label is hidden. The equal
// stretches at both ends keep icon and text centred together.
QWidget* buttonBox(const QString& text)
{
    auto* box = new GreenBox(8, false);
    box->setObjectName(QStringLiteral("previewButton"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(6);
    row->addStretch(1);
    auto* icon = new GlyphLabel(Glyph::touchApp, 16, kLinkBlue);
    icon->setStyleSheet(QStringLiteral("background: transparent;"));
    row->addWidget(icon);
    QFont font = Theme::current().font(TextRole::bodyMedium);
    font.setWeight(QFont::Medium);
    auto* label = chatLabel("previewButtonText", kLinkBlue, font);
    label->setWordWrap(false);
    label->setText(text);
    label->setVisible(!text.isEmpty());
    row->addWidget(label);
    row->addStretch(1);
    return box;
}

} // namespace

TemplatePreview::TemplatePreview(QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("templatePreview"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);

    auto* canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("previewCanvas"));
    canvas->setAutoFillBackground(true);
    QPalette palette = canvas->palette();
    palette.setColor(QPalette::Window, kChatWallpaper);
    canvas->setPalette(palette);
    // The id selector confines the background to the canvas; a bare declaration would cascade to
    // the child widgets.
    canvas->setStyleSheet(QStringLiteral("#previewCanvas { background: %1; }").arg(kChatWallpaper.name()));
    auto* outer = new QVBoxLayout(canvas);
    outer->setContentsMargins(16, 16, 16, 16);

    m_column = new QWidget;
    m_column->setMaximumWidth(maxBubbleWidth);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* bubble = new GreenBox(12, true);
    bubble->setObjectName(QStringLiteral("previewBubble"));
    auto* shadow = new QGraphicsDropShadowEffect(bubble);
    shadow->setBlurRadius(6);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 50));
    bubble->setGraphicsEffect(shadow);
    auto* inside = new QVBoxLayout(bubble);
    inside->setContentsMargins(10, 8, 10, 6);
    inside->setSpacing(4);
    const Theme& theme = Theme::current();
    QFont bold = theme.font(TextRole::bodyMedium);
    bold.setBold(true);
    m_header = chatLabel("previewHeader", kInk, bold);
    m_body = chatLabel("previewBody", kInk, theme.font(TextRole::bodyMedium));
    m_footer = chatLabel("previewFooter", kMutedGrey, theme.font(TextRole::bodySmall));
    auto* time = chatLabel("previewTime", kMutedGrey, theme.font(TextRole::labelSmall));
    time->setWordWrap(false);
    time->setText(QStringLiteral("12:00 ✓✓"));
    inside->addWidget(m_header);
    inside->addWidget(m_body);
    inside->addWidget(m_footer);
    inside->addWidget(time, 0, Qt::AlignRight);
    column->addWidget(bubble);

    m_buttons = new QVBoxLayout;
    m_buttons->setSpacing(4);
    column->addLayout(m_buttons);

    // As wide as the room allows up to the bubble's limit, at the right like a sent message.
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The factor of 1000 against 1 gives the column nearly all the width until its maximum stops
    // it. With 568 pixels inside the margins it takes 320 and the other 248 become space at its
    // left.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_column, 1000);
    outer->addLayout(row);
    outer->addStretch(1);
    setWidget(canvas);
    setContent({});
}

void TemplatePreview::setContent(const TemplatePreviewContent& content)
{
    setShown(m_header, content.header, content.labels);
    setShown(m_body, content.body, content.labels);
    setShown(m_footer, content.footer, content.labels);
    // takeAt hands over the layout item but deletes nothing, so both the box and its item are
    // freed here, the box first because it is reached through the item.
    while (QLayoutItem* item = m_buttons->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& text : content.buttonTexts) {
        QWidget* box = buttonBox(text);
        m_buttons->addWidget(box);
        // A child added to an already visible parent stays hidden until shown. Showing it after
        // addWidget matters too: without a parent it would open as a window.
        box->show();
    }
}

} // namespace tallyra
