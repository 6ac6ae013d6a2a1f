#pragma once

#include "design_system/feedback/screen_write.h"
#include "onboarding/application/change_retry.h"
#include "onboarding/domain/support_ticket.h"

#include <QCoro/QCoroTask>
#include <QColor>

#include <exception>
#include <memory>

class QDateTime;
class QLabel;
class QPushButton;
class QWidget;

namespace tallyra {

enum class Glyph;
class MyTicketsNotifier;
class Spinner;

// "#" ids: the first 8 characters of a longer id.
QString shortTicketId(const QString& id);
// 1023 B, 1.0 KB, 1.0 MB.
QString formatTicketBytes(qint64 bytes);
// "dd/MM/yyyy HH:mm" in local time.
QString ticketTime(const QDateTime& time);

// The icon of a ticket's category, in the list and in the detail.
Glyph ticketCategoryGlyph(TicketCategory category);
struct TicketChipColours {
    QColor background;
    QColor text;
};
// The colours of a status chip, drawn by the list and built as a label by the detail.
TicketChipColours ticketStatusColours(TicketStatus status);
QLabel* ticketStatusChip(TicketStatus status, QWidget* parent);
// A glyph as a label of a fixed size, as the support screens' headers show it.
QLabel* supportGlyphLabel(Glyph glyph, int size, const QColor& color, QWidget* parent);

// Sets the list loading and reloads it from the use case.
void reloadMyTickets(MyTicketsNotifier* tickets);
// What a support screen says of a failure: a SupportError's own message, else `fallback`.
QString supportFailureText(const std::exception_ptr& failure, const QString& fallback);
// A support call's screen write: a failure reads as the SupportError's own message (else
// `errorText`) and notes in `retry` what another attempt would do (supportRetryOf); the caller's
// onError shows it.
ScreenWrite supportWrite(QString context, QString errorText, std::shared_ptr<ChangeRetry> retry);
// The question before sending again a ticket whose last send got no answer; true to send.
QCoro::Task<bool> confirmTicketResend(QWidget* parent);
// The question before deleting again a ticket whose last delete got no answer; true to delete.
QCoro::Task<bool> confirmTicketDeleteAgain(QWidget* parent);
// A small spinner that takes the place of the button's text and icon while it is busy.
Spinner* addButtonSpinner(QPushButton* button);

} // namespace tallyra
