#pragma once

#include "audit/domain/change_event.h"
#include "audit/domain/change_event_entity_type.h"
#include "audit/domain/payload.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tallyra {

// What the diff view needs from the areas that own the stored values; the app fills it. Without
// a part the view shows the value as stored ("#4" for an id).
struct AuditDiffNames {
    // The name behind an id held under a payload key ("categoriaId", "subcategoriaId",
    // "parentId", "clientId", "serviceId"), or none.
    std::function<QCoro::Task<std::optional<QString>>(QString key, qint64 id)> name;
    // The Spanish text of a coded value ("tipo", "status", "whatsappConsentState", "mode", …) of
    // an entity of that type, or none.
    std::function<std::optional<QString>(ChangeEventEntityType type, QString key, QString code)> codeText;
};

// One field of a change: its Spanish label, the value before and after as shown, whether it
// changed, and the ids to be named later for a field that holds one.
struct AuditFieldRow {
    QString key;
    QString label;
    QString before;
    QString after;
    bool changed = false;
    std::optional<qint64> beforeId;
    std::optional<qint64> afterId;
};

// The Spanish label of a payload key; an unknown key is shown as stored.
QString auditFieldLabel(const QString& key);

// Whether the key holds the id of something with a name.
bool auditFieldNamesAnId(const QString& key);

// The fields of both payloads in the stored order (the before payload's first, then keys only
// the after payload has), the entity's own id left out. An absent payload or value reads "—".
QList<AuditFieldRow> auditFieldRows(ChangeEventEntityType type, const std::optional<Payload>& before,
                                    const std::optional<Payload>& after, const AuditDiffNames& names = {});

// How the actor of an event is shown: "sistema" for changes without a user, a Spanish name for
// the program's own writers; a user as stored.
QString auditActorText(const QString& actor);

// The Spanish name of a report by the code its exports are recorded with ("top_debtors" →
// "Top deudores"); an unknown code as stored.
QString auditReportName(const QString& kind);

// The line a screen shows for an event: the stored description, except that a report export
// names the report in Spanish and its format in capitals (the stored record keeps the codes).
QString auditEventText(const ChangeEvent& event);

} // namespace tallyra
