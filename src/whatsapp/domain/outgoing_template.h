#pragma once

#include "core/error.h"

#include <QString>
#include <QStringList>

namespace tallyra {

// One template message as the message port sends it: the name and language the provider knows
// the approved template by, the values of its body's {{1}}..{{n}} in order, and the message as
// the client reads it (what the chat keeps and the test mode logs).
struct OutgoingTemplate {
    QString name;
    QString language;
    QStringList bodyValues;
    QString text;

    bool operator==(const OutgoingTemplate&) const = default;
};

// A template variable that would go out empty: the provider refuses the whole message, so the
// send stops before any request. Its text form is the message alone: "{{<number>}} (<what the
// variable stands for>) no tiene valor para este cliente".
class EmptyTemplateVariableError final : public Error {
public:
    EmptyTemplateVariableError(qint64 number, const QString& label);

    qint64 number() const { return m_number; }
    QString typeName() const override { return QStringLiteral("EmptyTemplateVariableError"); }
    QString toString() const override { return message(); }

private:
    qint64 m_number;
};

// Whether a value leaves a variable empty for the provider (nothing, or only blanks).
bool isEmptyTemplateValue(const QString& value);

} // namespace tallyra
