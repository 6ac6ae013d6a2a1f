/*
 * Builds the database error page's widgets in code and turns its button clicks into signals or a
 * support link. The constructor applies the style sheet and puts the column from buildContent into
 * a scroll area; near its end that column holds the collapsible card from buildTechnicalDetails.
 * Both builders read the failure stored at construction, so a page shows one failure for its whole
 * life. The support button goes through buildSupportMessage and supportChatUrl to the URL opener.
 * Styling hangs on object names and two dynamic properties, so a name changed here must change in
 * the style sheet too.
 */
#include "app/db_error_page.h"

#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"
#include "platform/url_opener.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace tallyra {

namespace {

// A neutral light palette until the design system provides the real one.
const QColor amber(0xFF, 0xA0, 0x00);
// Glyphs are painted into pixmaps, which the style sheet cannot recolour, so primary and onPrimary
// repeat its #00796B and #FFFFFF. Change both places together.
const QColor primary(0x00, 0x79, 0x6B);
const QColor onPrimary(0xFF, 0xFF, 0xFF);

// Decoded with fromLatin1, so keep it within that character set. The retry, exit and details
// buttons have a 2px border even at rest, so that focus only recolours it and their contents do
// not shift.
const char* const pageStyleSheet = R"(
#dbErrorSurface { background: #F8FAFB; }
QLabel#dbErrorTitle { color: #1A1C1E; font-size: 24px; font-weight: 600; }
QLabel#dbErrorBody { color: #5C6770; font-size: 15px; }
QLabel#dbErrorFooter { color: rgba(92, 103, 112, 179); font-size: 12px; }
QPushButton#dbErrorRetryButton, QPushButton#dbErrorSupportButton, QPushButton#dbErrorExitButton {
    min-height: 40px; border-radius: 20px; padding: 0 24px; font-size: 14px; font-weight: 600;
}
QPushButton#dbErrorRetryButton { background: #00796B; color: #FFFFFF; border: 2px solid #00796B; }
QPushButton#dbErrorRetryButton:hover { background: #00695C; border-color: #00695C; }
QPushButton#dbErrorRetryButton:focus { border-color: #003D36; }
QPushButton#dbErrorRetryButton:pressed { background: #005B4F; }
QPushButton#dbErrorSupportButton { background: transparent; color: #00796B; border: 1px solid #9AA7AE; }
QPushButton#dbErrorSupportButton:hover { background: rgba(0, 121, 107, 20); }
QPushButton#dbErrorSupportButton:focus { border: 2px solid #00796B; }
QPushButton#dbErrorExitButton { background: transparent; color: #00796B; border: 2px solid transparent; }
QPushButton#dbErrorExitButton:hover { background: rgba(0, 121, 107, 20); }
QPushButton#dbErrorExitButton:focus { border-color: #00796B; }
QFrame#dbErrorDetailsCard { background: #E6EBEE; border-radius: 12px; }
QPushButton#dbErrorDetailsToggle { background: transparent; border: 2px solid transparent; border-radius: 12px; }
QPushButton#dbErrorDetailsToggle:hover { background: rgba(0, 0, 0, 12); }
QPushButton#dbErrorDetailsToggle:focus { border-color: #00796B; }
QLabel#dbErrorDetailsTitle { color: #1A1C1E; font-size: 14px; }
QLabel[detailLabel="true"] { color: #00796B; font-size: 11px; font-weight: 600; }
QTextEdit[detailValue="true"] { background: transparent; border: none; color: #1A1C1E; }
QTextEdit[detailValue="true"] QScrollBar:vertical { width: 8px; background: transparent; margin: 0; }
QTextEdit[detailValue="true"] QScrollBar::handle:vertical { background: #A9B5BC; border-radius: 4px; min-height: 24px; }
QTextEdit[detailValue="true"] QScrollBar::add-line:vertical, QTextEdit[detailValue="true"] QScrollBar::sub-line:vertical { height: 0; }
QTextEdit[detailValue="true"] QScrollBar::add-page:vertical, QTextEdit[detailValue="true"] QScrollBar::sub-page:vertical { background: transparent; }
)";

QLabel* pixmapLabel(const QPixmap& pixmap, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(pixmap);
    // These labels sit inside the details toggle; without this a click on the glyph would land on
    // the label instead of the button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Monospace, selectable text that wraps anywhere and grows with its content; with a line limit it
// stops growing after that many lines and scrolls the rest, which stays selectable and copyable.
class SelectableTextView final : public QTextEdit {
public:
    // A maxLines of 0 means no limit: the view grows to the full height of its text.
    SelectableTextView(const QString& text, int maxLines, QWidget* parent)
        : QTextEdit(parent)
        , m_maxLines(maxLines)
    {
        // Matched by the style sheet's [detailValue="true"] selectors. Set before the widget is
        // first polished, because a property changed later does not restyle it by itself.
        setProperty("detailValue", true);
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Tab moves on to the next widget instead of staying in the text.
        setTabChangesFocus(true);
        setFrameShape(QFrame::NoFrame);
        setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        setLineWrapMode(QTextEdit::WidgetWidth);
        // With the horizontal scroll bar off, a long path or identifier without spaces has to
        // break inside the word or its end would be out of sight.
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // An unlimited view is given the height of its whole text, so a vertical bar would only
        // take width from it.
        setVerticalScrollBarPolicy(maxLines > 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        document()->setDocumentMargin(0);
        setPlainText(text);
        viewport()->setAutoFillBackground(false);
        // Ties the height to the width. The default policy of a scroll area expands both ways and
        // would claim spare height instead of fitting the text.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override
    {
        // A cache of one entry: layouts ask for the same width repeatedly and each miss lays out
        // the whole text. The key is the width alone, so anything else that alters the height,
        // such as the font or a new text, must reset m_cachedWidth.
        if (width != m_cachedWidth) {
            m_cachedWidth = width;
            m_cachedHeight = contentHeight(width);
        }
        return m_cachedHeight;
    }

    QSize sizeHint() const override
    {
        // A nominal width for the hint only; the layout then asks heightForWidth again with the
        // width it really gives.
        const int width = 320;
        return {width, heightForWidth(width)};
    }

    // The minimum height is the full height at the current width, so a layout cannot squeeze the
    // text and clip it. The floor of 80 keeps a very narrow widget from asking for a towering
    // height.
    QSize minimumSizeHint() const override { return {80, heightForWidth(qMax(width(), 80))}; }

protected:
    void changeEvent(QEvent* event) override
    {
        // A style sheet applied later may change the font, and with it every cached height.
        if (event->type() == QEvent::FontChange) {
            // Cleared before updateGeometry, since the layout answers that call by asking for
            // heights again. No real width equals -1.
            m_cachedWidth = -1;
            updateGeometry();
        }
        QTextEdit::changeEvent(event);
    }

private:
    // The height of the text laid out at this width, cut after the line limit.
    int contentHeight(int width) const
    {
        // Measures on a separate document, because laying out the live one at a trial width would
        // rewrap the text on screen. Font, wrap option and margin must mirror those of the view,
        // or the measured height would not match what is shown.
        QTextDocument layoutCopy;
        layoutCopy.setDefaultFont(font());
        layoutCopy.setDefaultTextOption(document()->defaultTextOption());
        layoutCopy.setDocumentMargin(0);
        layoutCopy.setPlainText(toPlainText());
        // The frame takes its width on both sides. The floor of 1 matters because a negative text
        // width tells QTextDocument not to wrap at all.
        layoutCopy.setTextWidth(qMax(1, width - 2 * frameWidth()));
        const qreal fullHeight = layoutCopy.size().height();
        if (m_maxLines > 0) {
            // Counts lines as wrapped, not paragraphs. With a limit of 8, a first paragraph
            // wrapped into 3 lines and a second into 7, the count reaches 8 at the second
            // paragraph's fifth line (i = 4), and the height ends there.
            int lines = 0;
            for (QTextBlock block = layoutCopy.begin(); block.isValid(); block = block.next()) {
                const QTextLayout* layout = block.layout();
                for (int i = 0; i < layout->lineCount(); ++i) {
                    if (++lines == m_maxLines) {
                        const QTextLine line = layout->lineAt(i);
                        // A line's y is relative to its block, so the block's own position in the
                        // document is added.
                        const qreal bottom = layout->position().y() + line.y() + line.height();
                        // When the limit falls on the very last line nothing is hidden, so the
                        // full height below applies. The count passes the limit only once, so the
                        // rest of the loop has no effect.
                        if (bottom < fullHeight)
                            return static_cast<int>(std::ceil(bottom)) + 2 * frameWidth();
                    }
                }
            }
        }
        // Rounded up, because losing a fraction of a pixel would make the text slightly taller
        // than its view.
        return static_cast<int>(std::ceil(fullHeight)) + 2 * frameWidth();
    }

    int m_maxLines;
    // Mutable because layouts query sizes through const functions.
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = 0;
};

QLabel* detailLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("detailLabel", true);
    return label;
}

// The object name selects the button's colours in the style sheet. The shared minimum width lines
// the three actions up at 240 pixels unless a text needs more.
QPushButton* actionButton(const QString& objectName, const QString& text, Glyph glyph, const QColor& color,
                          QWidget* parent)
{
    auto* button = new QPushButton(glyphIcon(glyph, color), text, parent);
    button->setObjectName(objectName);
    button->setIconSize(QSize(18, 18));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumWidth(240);
    return button;
}

} // namespace

DbErrorPage::DbErrorPage(DatabaseOpenFailure failure, UrlOpener& urlOpener, SupportContact contact,
                         QWidget* parent)
    : QWidget(parent)
    , m_failure(std::move(failure))
    , m_urlOpener(urlOpener)
    , m_contact(std::move(contact))
{
    setObjectName(QStringLiteral("dbErrorPage"));
    setStyleSheet(QString::fromLatin1(pageStyleSheet));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("dbErrorScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content fill a larger viewport, which the centring stretches in buildContent rely
    // on.
    scroll->setWidgetResizable(true);
    // buildContent reads m_failure and m_contact, so it can run only after the initializer list.
    // The scroll area takes ownership of the parentless widget it returns.
    scroll->setWidget(buildContent());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

DbErrorPage::~DbErrorPage() = default;

QWidget* DbErrorPage::buildContent()
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("dbErrorSurface"));
    content->setAttribute(Qt::WA_StyledBackground);

    auto* column = new QWidget(content);
    column->setObjectName(QStringLiteral("dbErrorColumn"));
    column->setMaximumWidth(480);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* items = new QVBoxLayout(column);
    items->setContentsMargins(0, 0, 0, 0);
    // No automatic spacing: the gaps between items are exactly the addSpacing calls below.
    items->setSpacing(0);

    auto* icon = new GlyphLabel(Glyph::warningFilled, 64, amber, column);
    icon->setObjectName(QStringLiteral("dbErrorIcon"));
    icon->setFixedSize(64, 64);
    items->addWidget(icon, 0, Qt::AlignHCenter);
    items->addSpacing(16);

    auto* title = new QLabel(QStringLiteral("Error de base de datos"), column);
    title->setObjectName(QStringLiteral("dbErrorTitle"));
    title->setAlignment(Qt::AlignHCenter);
    title->setWordWrap(true);
    items->addWidget(title);
    items->addSpacing(8);

    auto* body = new QLabel(QStringLiteral("No pudimos abrir tu base de datos local.\n"
                                           "El problema es técnico, acá en tu computadora."),
                            column);
    body->setObjectName(QStringLiteral("dbErrorBody"));
    body->setAlignment(Qt::AlignHCenter);
    body->setWordWrap(true);
    items->addWidget(body);
    // A full or failing disk is something the user can fix: said in their words, before the retry.
    if (const QString own = m_failure.userText(); !own.isEmpty()) {
        items->addSpacing(12);
        auto* storage = new QLabel(own, column);
        storage->setObjectName(QStringLiteral("dbErrorStorage"));
        storage->setAlignment(Qt::AlignHCenter);
        storage->setWordWrap(true);
        storage->setTextInteractionFlags(Qt::TextSelectableByMouse);
        items->addWidget(storage);
    }
    items->addSpacing(32);

    auto* retry = actionButton(QStringLiteral("dbErrorRetryButton"), QStringLiteral("Reintentar"), Glyph::refresh,
                               onPrimary, column);
    connect(retry, &QPushButton::clicked, this, &DbErrorPage::retryRequested);
    items->addWidget(retry, 0, Qt::AlignHCenter);
    items->addSpacing(12);

    auto* support = actionButton(QStringLiteral("dbErrorSupportButton"), QStringLiteral("Contactar soporte"),
                                 Glyph::chat, primary, column);
    connect(support, &QPushButton::clicked, this, &DbErrorPage::openSupportChat);
    items->addWidget(support, 0, Qt::AlignHCenter);
    items->addSpacing(8);

    auto* exit = actionButton(QStringLiteral("dbErrorExitButton"), QStringLiteral("Salir"), Glyph::logout, primary,
                              column);
    connect(exit, &QPushButton::clicked, this, &DbErrorPage::exitRequested);
    items->addWidget(exit, 0, Qt::AlignHCenter);
    items->addSpacing(32);

    items->addWidget(buildTechnicalDetails());
    items->addSpacing(24);

    // Shows the phone as configured, while supportChatUrl strips its spaces and punctuation.
    auto* footer = new QLabel(QStringLiteral("Si el problema persiste, escribinos a ") + m_contact.phone
                                  + QStringLiteral("."),
                              column);
    footer->setObjectName(QStringLiteral("dbErrorFooter"));
    footer->setAlignment(Qt::AlignHCenter);
    footer->setWordWrap(true);
    items->addWidget(footer);

    // Centred both ways while it fits; the scroll area takes over when the window is smaller.
    auto* row = new QHBoxLayout;
    // The factor of 1000 gives the column nearly all the width until it reaches its maximum of
    // 480; the side stretches share the rest. With 800 pixels available the column gets 480 and
    // each side about 160; with 400 it gets about 399.
    row->addStretch(1);
    row->addWidget(column, 1000);
    row->addStretch(1);
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    return content;
}

QWidget* DbErrorPage::buildTechnicalDetails()
{
    // Created without a parent; the column's layout adopts it when buildContent adds it.
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("dbErrorDetailsCard"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(4, 4, 4, 4);
    cardLayout->setSpacing(0);

    const QString title = QStringLiteral("Ver detalles técnicos");
    auto* toggle = new QPushButton(card);
    toggle->setObjectName(QStringLiteral("dbErrorDetailsToggle"));
    toggle->setCheckable(true);
    // The button has no text of its own, since the title is a child label, so assistive tools need
    // the name set here.
    toggle->setAccessibleName(title);
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A push button's size hint ignores the layout placed inside it, so the height has to be
    // given.
    toggle->setMinimumHeight(48);
    auto* header = new QHBoxLayout(toggle);
    header->setContentsMargins(12, 0, 12, 0);
    header->setSpacing(12);
    header->addWidget(pixmapLabel(glyphPixmap(Glyph::code, 20, primary, toggle->devicePixelRatioF()), toggle));
    auto* titleLabel = new QLabel(title, toggle);
    titleLabel->setObjectName(QStringLiteral("dbErrorDetailsTitle"));
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    header->addWidget(titleLabel, 1);
    const QPixmap expandMore = glyphPixmap(Glyph::keyboardArrowDown, 20, primary, toggle->devicePixelRatioF());
    const QPixmap expandLess = glyphPixmap(Glyph::keyboardArrowUp, 20, primary, toggle->devicePixelRatioF());
    auto* chevron = pixmapLabel(expandMore, toggle);
    header->addWidget(chevron);
    cardLayout->addWidget(toggle);

    auto* body = new QWidget(card);
    body->setObjectName(QStringLiteral("dbErrorDetailsBody"));
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(12, 4, 12, 12);
    bodyLayout->setSpacing(4);

    auto* rows = new QGridLayout;
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setHorizontalSpacing(0);
    rows->setVerticalSpacing(6);
    rows->setColumnMinimumWidth(0, 80);
    rows->setColumnStretch(1, 1);
    auto addRow = [&](const QString& label, const QString& objectName, const QString& value) {
        // An empty QGridLayout already counts one row, so the first entry lands in row 1 and the
        // next in row 2; row 0 stays empty and takes no height.
        const int row = rows->rowCount();
        auto* labelWidget = detailLabel(label, body);
        labelWidget->setFixedWidth(80);
        rows->addWidget(labelWidget, row, 0, Qt::AlignTop);
        auto* valueWidget = new SelectableTextView(value, 0, body);
        valueWidget->setObjectName(objectName);
        rows->addWidget(valueWidget, row, 1);
    };
    addRow(QStringLiteral("Tipo"), QStringLiteral("dbErrorDetailType"), m_failure.exceptionType());
    // Table, column and SQL may be absent from a failure; their entries are then left out rather
    // than shown blank.
    if (m_failure.failingTable())
        addRow(QStringLiteral("Tabla"), QStringLiteral("dbErrorDetailTable"), *m_failure.failingTable());
    if (m_failure.failingColumn())
        addRow(QStringLiteral("Columna"), QStringLiteral("dbErrorDetailColumn"), *m_failure.failingColumn());
    bodyLayout->addLayout(rows);

    // Puts the label above the value, giving long texts the full width of the card.
    auto addBlock = [&](const QString& label, const QString& objectName, const QString& value, int maxLines) {
        bodyLayout->addSpacing(8);
        bodyLayout->addWidget(detailLabel(label, body));
        auto* valueWidget = new SelectableTextView(value, maxLines, body);
        valueWidget->setObjectName(objectName);
        bodyLayout->addWidget(valueWidget);
    };
    if (m_failure.failingSql())
        addBlock(QStringLiteral("SQL"), QStringLiteral("dbErrorDetailSql"), *m_failure.failingSql(), 0);
    addBlock(QStringLiteral("Mensaje"), QStringLiteral("dbErrorDetailMessage"), m_failure.exceptionMessage(),
             messageMaxLines);

    // The collapsed body, the unchecked toggle and the down arrow must agree at the start, because
    // the handler below runs only on a change.
    body->setVisible(false);
    cardLayout->addWidget(body);
    // The body is the context object, so the connection ends with it. The chevron is a child of
    // the toggle that emits the signal, and the pixmaps are captured by copy.
    connect(toggle, &QPushButton::toggled, body, [body, chevron, expandMore, expandLess](bool expanded) {
        body->setVisible(expanded);
        chevron->setPixmap(expanded ? expandLess : expandMore);
    });
    return card;
}

// A failure that names only a table gives three lines: the greeting, Error and Tabla. The SQL and
// the exception message are not included; they appear only in the details card.
QString DbErrorPage::buildSupportMessage(const DatabaseOpenFailure& failure)
{
    QString message = QStringLiteral("Hola, no puedo abrir Tallyra.\n");
    message += QStringLiteral("Error: ") + failure.exceptionType() + QLatin1Char('\n');
    if (failure.failingTable())
        message += QStringLiteral("Tabla: ") + *failure.failingTable() + QLatin1Char('\n');
    if (failure.failingColumn())
        message += QStringLiteral("Columna: ") + *failure.failingColumn() + QLatin1Char('\n');
    return message;
}

QUrl DbErrorPage::supportChatUrl(const DatabaseOpenFailure& failure, const SupportContact& contact)
{
    QString number;
    // Keeps ASCII digits and plus signs, so "+00 12-34" becomes "+001234". QChar::isDigit would
    // also let through digits of other scripts.
    for (const QChar c : contact.phone) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+'))
            number += c;
    }
    // Encodes reserved characters as well: a line break becomes %0A and an "&" in a table name
    // %26, which would otherwise end the text parameter.
    const QByteArray text = QUrl::toPercentEncoding(buildSupportMessage(failure));
    // The text is already encoded, so strict parsing takes the address as it is instead of trying
    // to repair it; a malformed one gives an invalid QUrl.
    return QUrl(contact.clickToChatBase + QLatin1Char('/') + number + QStringLiteral("?text=")
                    + QString::fromLatin1(text),
                QUrl::StrictMode);
}

void DbErrorPage::openSupportChat()
{
    // Nothing to tell the user when it fails: the phone number stays visible in the footer.
    m_urlOpener.openUrl(supportChatUrl(m_failure, m_contact));
}

// Accepting the event keeps it from travelling on to the parent widgets. Other keys go to the base
// class, so they still reach the parents.
void DbErrorPage::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back || event->matches(QKeySequence::Back)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Also receives presses that a child widget ignored, so the back button is stopped over those
// children too.
void DbErrorPage::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::BackButton) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace tallyra
