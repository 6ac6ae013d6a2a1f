/*
 * Holds a chat history as a flat list model and draws each message as a bubble with its time and,
 * when outbound, a delivery mark. The view asks the delegate for a row's size and later has it
 * painted; both go through bubbleRect, so the space reserved and the bubble drawn agree. That
 * holds only while measuring and painting use the same fonts, margins and gaps, which is why these
 * sit in shared helpers and constants. The delegate takes the text from the display role and the
 * rest from the whole message under messageRole.
 */
#include "whatsapp/presentation/chat_history_view.h"

#include "design_system/components/glyphs.h"
#include "design_system/theme/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>

namespace tallyra {

namespace {

constexpr int kOuterMargin = 8; // between the bubble and the list's edges
constexpr int kRowGap = 6;      // between two bubbles
constexpr int kPadding = 10;    // inside the bubble
constexpr int kMetaGap = 4;     // between the text and the time line
// Side of the square delivery mark; it also sets the least height of the time line.
constexpr int kMarkSize = 14;

const QString kUnsupported = QStringLiteral("[Mensaje no compatible]");

// Used for measuring as well as painting: italic text has other widths, so a different font in one
// of them could wrap the lines differently. A message without a body is set in italics.
QFont bodyFont(const QModelIndex& index)
{
    QFont font = Theme::current().font(TextRole::bodyMedium);
    const ChatMessage message = index.data(ChatHistoryModel::messageRole).value<ChatMessage>();
    if (!message.body)
        font.setItalic(true);
    return font;
}

QFont metaFont()
{
    return Theme::current().font(TextRole::labelSmall);
}

QString timeText(const ChatMessage& message)
{
    return message.timestamp.toLocalTime().toString(QStringLiteral("HH:mm"));
}

// The text wrapped to `width`: its size.
QSize textSize(const QString& text, const QFont& font, int width)
{
    const QFontMetrics metrics(font);
    // Only the width limits the text; the height of 100000 is there so that long messages are
    // measured in full.
    const QRect bounds = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text);
    return bounds.size();
}

// Must add up to what paint() uses: for an outbound message the mark of 14 and a gap of 4, so 18
// more than the time alone.
int metaLineWidth(const ChatMessage& message)
{
    const QFontMetrics metrics(metaFont());
    int width = metrics.horizontalAdvance(timeText(message));
    if (message.direction == ChatDirection::outbound)
        width += 4 + kMarkSize;
    return width;
}

int metaLineHeight()
{
    // The taller of the two decides, so a small font does not cut off the mark.
    return std::max(QFontMetrics(metaFont()).height(), kMarkSize);
}

// Delivered and read share a glyph and differ only in colour. The ratio is the device's pixel
// ratio, used to render the glyph for that screen.
QPixmap markPixmap(DeliveryMark mark, int size, qreal ratio)
{
    const QColor color = deliveryMarkColor(mark);
    switch (mark) {
    case DeliveryMark::sending:
        return glyphPixmap(Glyph::schedule, size, color, ratio);
    case DeliveryMark::sent:
        return glyphPixmap(Glyph::check, size, color, ratio);
    case DeliveryMark::delivered:
    case DeliveryMark::read:
        return glyphPixmap(Glyph::doneAll, size, color, ratio);
    case DeliveryMark::failed:
        return glyphPixmap(Glyph::error, size, color, ratio);
    // Breaks out to the help glyph below, which also serves a value outside the enum.
    case DeliveryMark::unknown:
        break;
    }
    return glyphPixmap(Glyph::help, size, color, ratio);
}

} // namespace

ChatHistoryModel::ChatHistoryModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

// Replaces everything with a model reset, after which earlier indexes are no longer valid and an
// attached view starts afresh. A caller that wants to keep the scroll position has to save it
// beforehand.
void ChatHistoryModel::setMessages(QList<ChatMessage> messages)
{
    beginResetModel();
    m_messages = std::move(messages);
    endResetModel();
}

int ChatHistoryModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_messages.size());
}

QVariant ChatHistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_messages.size())
        return {};
    const ChatMessage& message = m_messages[index.row()];
    // Screen readers get the same text as the bubble, including the replacement for a missing
    // body.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return message.body.value_or(kUnsupported);
    if (role == messageRole)
        return QVariant::fromValue(message);
    return {};
}

// The comparison is exact, so "Sent" is not "sent". A missing status and one not listed here both
// become unknown.
DeliveryMark deliveryMarkOf(const std::optional<QString>& deliveryStatus)
{
    if (!deliveryStatus)
        return DeliveryMark::unknown;
    if (*deliveryStatus == QLatin1String("sending"))
        return DeliveryMark::sending;
    if (*deliveryStatus == QLatin1String("sent"))
        return DeliveryMark::sent;
    if (*deliveryStatus == QLatin1String("delivered"))
        return DeliveryMark::delivered;
    if (*deliveryStatus == QLatin1String("read"))
        return DeliveryMark::read;
    if (*deliveryStatus == QLatin1String("failed"))
        return DeliveryMark::failed;
    return DeliveryMark::unknown;
}

// These colours are fixed and do not follow the theme.
QColor deliveryMarkColor(DeliveryMark mark)
{
    if (mark == DeliveryMark::read)
        return QColor(0x21, 0x96, 0xF3);
    if (mark == DeliveryMark::failed)
        return QColor(0xE5, 0x39, 0x35);
    return QColor(0x9E, 0x9E, 0x9E);
}

ChatBubbleDelegate::ChatBubbleDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

// Works out the bubble from the row's rectangle and the message. In a row 400 wide, 384 remain
// between the margins and four fifths of that, 307, is the widest bubble, with text wrapped at
// 287. In a row 600 wide, four fifths of 584 would be 467, so the limit of 400 applies.
QRect ChatBubbleDelegate::bubbleRect(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const ChatMessage message = index.data(ChatHistoryModel::messageRole).value<ChatMessage>();
    // The floor of 80 keeps the wrap width positive in a very narrow or not yet sized row: 64 for
    // the bubble less 20 of padding leaves 44.
    const int available = std::max(80, option.rect.width() - 2 * kOuterMargin);
    const int maxWidth = std::min(kMaxBubbleWidth, available * 4 / 5);
    const QSize text = textSize(index.data().toString(), bodyFont(index), maxWidth - 2 * kPadding);
    // For a short text such as "ok" the time line is the wider part and sets the width.
    const int innerWidth = std::max(text.width(), metaLineWidth(message));
    // A long word that cannot be wrapped may measure wider than the wrap width; the bubble is
    // still held to its maximum.
    const int width = std::min(maxWidth, innerWidth + 2 * kPadding);
    const int height = kPadding + text.height() + kMetaGap + metaLineHeight() + kPadding;
    const int top = option.rect.top() + kRowGap / 2;
    // QRect::right() is the last column inside the rectangle, hence the + 1. With a row from 0 to
    // 399 and a bubble 100 wide, left is 292 and the bubble ends at 391, leaving the margin of 8.
    const int left = message.direction == ChatDirection::outbound ? option.rect.right() - kOuterMargin - width + 1
                                                                  : option.rect.left() + kOuterMargin;
    return QRect(left, top, width, height);
}

QSize ChatBubbleDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect bubble = bubbleRect(option, index);
    // The row is taller than the bubble by the whole gap; bubbleRect places half of it above, and
    // the other half is left below.
    return QSize(option.rect.width(), bubble.height() + kRowGap);
}

void ChatBubbleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const ChatMessage message = index.data(ChatHistoryModel::messageRole).value<ChatMessage>();
    const ColorScheme& scheme = Theme::current().scheme();
    const bool outbound = message.direction == ChatDirection::outbound;
    const QRect bubble = bubbleRect(option, index);
    const QColor fill = outbound ? scheme.primaryContainer : scheme.surfaceContainerHighest;
    const QColor ink = outbound ? scheme.onPrimaryContainer : scheme.onSurface;

    // The painter is shared with the other rows, so its pen, brush, font and hints are put back at
    // the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(bubble, 12, 12);

    // Covers the text, the gap and the time line together: the text is drawn from its top and the
    // time line sits at its bottom.
    const QRect textArea = bubble.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    QColor textColor = ink;
    if (!message.body)
        textColor.setAlphaF(0.6);
    painter->setPen(textColor);
    painter->setFont(bodyFont(index));
    painter->drawText(textArea, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, index.data().toString());

    QColor metaColor = ink;
    metaColor.setAlphaF(0.6);
    const int metaTop = textArea.bottom() - metaLineHeight() + 1;
    // The first column right of the content, from which the time line is laid out leftwards. An
    // outbound message gives up 14 for the mark and then 4 for the gap, and the time is
    // right-aligned in what is left.
    int right = textArea.right() + 1;
    if (outbound) {
        const DeliveryMark mark = deliveryMarkOf(message.deliveryStatus);
        const QPixmap glyph = markPixmap(mark, kMarkSize, painter->device()->devicePixelRatioF());
        right -= kMarkSize;
        painter->drawPixmap(right, metaTop + (metaLineHeight() - kMarkSize) / 2, glyph);
        right -= 4;
    }
    painter->setPen(metaColor);
    painter->setFont(metaFont());
    painter->drawText(QRect(textArea.left(), metaTop, right - textArea.left(), metaLineHeight()),
                      Qt::AlignRight | Qt::AlignVCenter, timeText(message));
    painter->restore();
}

} // namespace tallyra
