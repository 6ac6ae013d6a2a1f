#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tallyra {

// "Registrar pago" as typed: the amount's text, the day and the description.
struct PaymentDraft {
    QString amount;
    std::optional<QDateTime> date;
    QString description;
};

// "Devengar honorario" as chosen: the assignment and the month.
struct AccrualDraft {
    std::optional<qint64> assignmentId;
    int year = 0;
    int month = 0;
};

// "Asignar servicio" as typed.
struct AssignmentDraft {
    std::optional<qint64> serviceId;
    std::optional<QDateTime> startDate;
    QString price;
    QString reason;
};

// What is typed in the client page's forms and not saved yet. The page keeps it while it shows
// one client and rebuilds its tabs with it, so a reload after any change (this page's or
// another screen's) loses nothing; only a form's own successful save clears that form's draft.
struct ClientPageDrafts {
    std::optional<PaymentDraft> payment;
    std::optional<AccrualDraft> accrual;
    std::optional<AssignmentDraft> assignment;
};

} // namespace tallyra
