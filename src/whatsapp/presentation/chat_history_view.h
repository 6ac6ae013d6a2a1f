#pragma once

#include "whatsapp/domain/chat_message.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QStyledItemDelegate>

namespace tallyra {

// The messages of one client's history, oldest first, one row each.
class ChatHistoryModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { messageRole = Qt::UserRole + 1 };

    explicit ChatHistoryModel(QObject* parent = nullptr);

    void setMessages(QList<ChatMessage> messages);
    const QList<ChatMessage>& messages() const { return m_messages; }

    int rowCount(const QModelIndex& parent = {}) const override;
    // Display: the body, or "[Mensaje no compatible]" without one; messageRole: the ChatMessage.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<ChatMessage> m_messages;
};

// How an outbound message shows its delivery status.
enum class DeliveryMark { sending, sent, delivered, read, failed, unknown };
DeliveryMark deliveryMarkOf(const std::optional<QString>& deliveryStatus);
// Grey for every mark but read (blue) and failed (red).
QColor deliveryMarkColor(DeliveryMark mark);

// Draws each message as a bubble: outbound on the right in the primary container colour, inbound
// on the left in the highest surface container colour, at most 400 wide; under the text the
// local time "HH:mm" and, for outbound messages, the delivery mark.
class ChatBubbleDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kMaxBubbleWidth = 400;

    explicit ChatBubbleDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The bubble of a row inside the row's rectangle.
    static QRect bubbleRect(const QStyleOptionViewItem& option, const QModelIndex& index);
};

} // namespace tallyra
