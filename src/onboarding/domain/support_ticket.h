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
TALLYRA_DECLARE_ERROR(TicketSubmitNetworkError, SupportError)
// The ticket left this computer and no answer came back (the connection dropped): the desk may
// have created it all the same.
TALLYRA_DECLARE_ERROR(TicketSubmitNoAnswerError, TicketSubmitNetworkError)
// The desk did not answer in time: the ticket may have been created all the same.
TALLYRA_DECLARE_ERROR(TicketSubmitTimeoutError, TicketSubmitNoAnswerError)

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
// A delete that left and got no answer: the desk may have deleted the ticket already.
TALLYRA_DECLARE_ERROR(TicketDeleteNoAnswerError, SupportError)

// A support reply that is not the documented object (not a SupportError).
TALLYRA_DECLARE_ERROR(SupportFormatError, Error)

} // namespace tallyra
