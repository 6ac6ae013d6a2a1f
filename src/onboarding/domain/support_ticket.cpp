/*
 * Maps ticket categories and statuses to their API codes and Spanish labels, and checks drafts.
 * Each enum has a table that entryOf reads from value to text and entryFromApi from text to value.
 * The two treat the unexpected differently: a value outside the table falls back to the first row,
 * while an unknown text throws.
 */
#include "onboarding/domain/support_ticket.h"

namespace tallyra {

namespace {

struct CategoryText {
    TicketCategory value;
    const char* code;
    const char* label;
};
const CategoryText kCategories[] = {
    {TicketCategory::bug, "BUG", "Bug / Error"},
    {TicketCategory::question, "QUESTION", "Pregunta"},
    {TicketCategory::feature, "FEATURE", "Sugerencia de mejora"},
    {TicketCategory::billing, "BILLING", "Facturación / Pago"},
    {TicketCategory::other, "OTHER", "Otro"},
};

struct StatusText {
    TicketStatus value;
    const char* code;
    const char* label;
};
const StatusText kStatuses[] = {
    {TicketStatus::newTicket, "NEW", "Nuevo"},
    {TicketStatus::open, "OPEN", "Abierto"},
    {TicketStatus::awaitingUser, "AWAITING_USER", "Te respondimos por mail/WhatsApp. Esperando tu respuesta."},
    {TicketStatus::resolved, "RESOLVED", "Resuelto"},
    {TicketStatus::closed, "CLOSED", "Cerrado"},
};

// The bound of five is part of the parameter type, so a table with a sixth row does not compile
// until both templates are changed.
template <typename Entry, typename Value>
const Entry& entryOf(const Entry (&entries)[5], Value value)
{
    for (const Entry& entry : entries) {
        if (entry.value == value)
            return entry;
    }
    return entries[0];
}

template <typename Entry>
const Entry& entryFromApi(const Entry (&entries)[5], const QString& text, const char* typeName)
{
    // "bug" and "Bug" both match "BUG", but nothing is trimmed, so " BUG" throws. The error quotes
    // the text as it came.
    const QString upper = text.toUpper();
    for (const Entry& entry : entries) {
        if (upper == QLatin1String(entry.code))
            return entry;
    }
    throw ArgumentError(QStringLiteral("Unknown %1: %2").arg(QLatin1String(typeName), text));
}

} // namespace

const QList<TicketCategory>& allTicketCategories()
{
    // Kept apart from kCategories: a new category has to be added here too, or lists built from
    // this one omit it.
    static const QList<TicketCategory> all = {TicketCategory::bug, TicketCategory::question, TicketCategory::feature,
                                              TicketCategory::billing, TicketCategory::other};
    return all;
}

QString ticketCategoryCode(TicketCategory category)
{
    return QLatin1String(entryOf(kCategories, category).code);
}

QString ticketCategoryLabel(TicketCategory category)
{
    // Labels carry accents, as in "Facturación", and need UTF-8 decoding; the codes are plain
    // ASCII, so Latin-1 is enough for them.
    return QString::fromUtf8(entryOf(kCategories, category).label);
}

TicketCategory ticketCategoryFromApi(const QString& text)
{
    return entryFromApi(kCategories, text, "TicketCategory").value;
}

QString ticketStatusCode(TicketStatus status)
{
    return QLatin1String(entryOf(kStatuses, status).code);
}

QString ticketStatusLabel(TicketStatus status)
{
    return QString::fromUtf8(entryOf(kStatuses, status).label);
}

TicketStatus ticketStatusFromApi(const QString& text)
{
    return entryFromApi(kStatuses, text, "TicketStatus").value;
}

std::optional<QString> SupportTicketDraft::validate() const
{
    const QString trimmedSubject = subject.trimmed();
    const QString trimmedDescription = description.trimmed();
    if (trimmedSubject.isEmpty())
        return QStringLiteral("El asunto no puede estar vacío.");
    // Sizes count UTF-16 units, so an emoji outside the basic plane counts as two. The limits are
    // inclusive (200 passes, 201 does not), and the messages repeat them as literal text that must
    // change along with the constants.
    if (trimmedSubject.size() > kTicketSubjectMax)
        return QStringLiteral("El asunto no puede superar los 200 caracteres.");
    if (trimmedDescription.isEmpty())
        return QStringLiteral("La descripción no puede estar vacía.");
    // Padding does not help: "  corto   " is 10 characters long but trims to 5 and is refused.
    if (trimmedDescription.size() < kTicketDescriptionMin)
        return QStringLiteral("La descripción debe tener al menos 10 caracteres.");
    if (trimmedDescription.size() > kTicketDescriptionMax)
        return QStringLiteral("La descripción no puede superar los 5000 caracteres.");
    return std::nullopt;
}

} // namespace tallyra
