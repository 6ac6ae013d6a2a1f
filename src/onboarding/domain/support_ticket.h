#pragma once

#include "core/error.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tallyra {

// In the order every list of categories shows.
enum class TicketCategory { bug, question, feature, billing, other };
enum class TicketStatus { newTicket, open, awaitingUser, resolved, closed };

const QList<TicketCategory>& allTicketCategories();
// "BUG", "QUESTION", …: what the API and the cache store.
QString ticketCategoryCode(TicketCategory category);
QString ticketCategoryLabel(TicketCategory category);
// Matches the code ignoring case; ArgumentError "Unknown TicketCategory: " + text otherwise.
TicketCategory ticketCategoryFromApi(const QString& text);

QString ticketStatusCode(TicketStatus status);
QString ticketStatusLabel(TicketStatus status);
TicketStatus ticketStatusFromApi(const QString& text);

// What a user asks to send.
struct SupportTicketDraft {
    QString subject;
    QString description;
    TicketCategory category = TicketCategory::bug;
    std::optional<QString> reporterName;
    std::optional<QString> reporterEmail;
    // Carried only: no log is packaged or sent.
    bool attachLogs = false;
    bool operator==(const SupportTicketDraft&) const = default;

    // The first broken rule's text, counted on the trimmed texts; none when the draft is valid.
    std::optional<QString> validate() const;
};

// One sent ticket as the screens list it.
struct MyTicketSummary {
    QString id;
    QString subject;
    TicketCategory category = TicketCategory::other;
    TicketStatus status = TicketStatus::newTicket;
    QDateTime createdAt;
    bool hasLogs = false;
    std::optional<qint64> logsSizeBytes;
    bool operator==(const MyTicketSummary&) const = default;
};

// The sent tickets as this installation holds them, and whether the desk answered the refresh
// that came before.
struct MyTicketsListing {
    QList<MyTicketSummary> tickets;
    bool refreshed = false;
};

inline constexpr int kTicketSubjectMax = 200;
inline constexpr int kTicketDescriptionMin = 10;
inline constexpr int kTicketDescriptionMax = 5000;

// Failures of the support desk; the screens show the message as it is.
TALLYRA_DECLARE_ERROR(SupportError, Error)
TALLYRA_DECLARE_ERROR(TicketValidationError, SupportError)
// A ticket creation that failed on the way: the subclasses say whether it may have reached the desk.
TALLYRA_DECLARE_ERROR(TicketSubmitNetworkError, SupportError)
// The request never left this computer (no connection): sending it again is safe.
TALLYRA_DECLARE_ERROR(TicketSubmitNotSentError, TicketSubmitNetworkError)
// The desk refused the call with a status it does not document (a 4xx): nothing was done. Also
// for a delete, as the documented refusals are.
TALLYRA_DECLARE_ERROR(TicketSubmitRefusedError, TicketSubmitNetworkError)
// The ticket left this computer and no usable answer came back: the desk may have created it.
TALLYRA_DECLARE_ERROR(TicketSubmitOutcomeUnknownError, TicketSubmitNetworkError)
// No answer at all (the connection dropped).
TALLYRA_DECLARE_ERROR(TicketSubmitNoAnswerError, TicketSubmitOutcomeUnknownError)
// No answer in time.
TALLYRA_DECLARE_ERROR(TicketSubmitTimeoutError, TicketSubmitNoAnswerError)
// A server failure (5xx) or another status that is neither success nor refusal.
TALLYRA_DECLARE_ERROR(TicketSubmitServerError, TicketSubmitOutcomeUnknownError)
// A success whose body is not the documented object, or a body over the size limit.
TALLYRA_DECLARE_ERROR(TicketSubmitUnreadableAnswerError, TicketSubmitOutcomeUnknownError)

class TicketSubmitValidationError : public SupportError {
public:
    TicketSubmitValidationError() : SupportError(QStringLiteral("Los datos del ticket son inválidos.")) {}
    QString typeName() const override { return QStringLiteral("TicketSubmitValidationError"); }
};

class TicketNotFoundError : public SupportError {
public:
    TicketNotFoundError() : SupportError(QStringLiteral("El ticket no fue encontrado.")) {}
    QString typeName() const override { return QStringLiteral("TicketNotFoundError"); }
};

class TicketSubmitRateLimitedError : public SupportError {
public:
    TicketSubmitRateLimitedError()
        : SupportError(QStringLiteral("Superaste el límite diario de tickets. Intentá mañana."))
    {
    }
    QString typeName() const override { return QStringLiteral("TicketSubmitRateLimitedError"); }
};

// A delete that never left this computer (no connection): sending it again is safe.
TALLYRA_DECLARE_ERROR(TicketDeleteNotSentError, SupportError)
// A delete that left and got no usable answer: the desk may have deleted the ticket already.
TALLYRA_DECLARE_ERROR(TicketDeleteOutcomeUnknownError, SupportError)
// No answer at all (the connection dropped).
TALLYRA_DECLARE_ERROR(TicketDeleteNoAnswerError, TicketDeleteOutcomeUnknownError)
// No answer in time.
TALLYRA_DECLARE_ERROR(TicketDeleteTimeoutError, TicketDeleteNoAnswerError)
// A server failure (5xx) or another status that is neither success nor refusal.
TALLYRA_DECLARE_ERROR(TicketDeleteServerError, TicketDeleteOutcomeUnknownError)
// An answer over the size limit.
TALLYRA_DECLARE_ERROR(TicketDeleteUnreadableAnswerError, TicketDeleteOutcomeUnknownError)

// A support reply that is not the documented object (not a SupportError).
TALLYRA_DECLARE_ERROR(SupportFormatError, Error)

} // namespace tallyra
