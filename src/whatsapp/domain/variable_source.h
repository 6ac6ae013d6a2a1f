#pragma once

#include <QHashFunctions>
#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace tallyra {

// Where one numbered variable of a template takes its value from when the system fills it by
// itself. A kind and one text: the literal value, or the code of what to read.
class VariableSource {
public:
    enum class Kind { literal, clientField, period, date, aggregated };

    static VariableSource literal(QString value) { return VariableSource(Kind::literal, std::move(value)); }
    // "businessName", "cuit", "phone", "email".
    static VariableSource clientField(QString field) { return VariableSource(Kind::clientField, std::move(field)); }
    // "currentMonth", "previousMonth".
    static VariableSource period(QString period) { return VariableSource(Kind::period, std::move(period)); }
    // "now".
    static VariableSource date(QString date) { return VariableSource(Kind::date, std::move(date)); }
    // "sumPendingFees", "lastPaymentDate", "nextDue".
    static VariableSource aggregated(QString aggregate)
    {
        return VariableSource(Kind::aggregated, std::move(aggregate));
    }

    Kind kind() const { return m_kind; }
    const QString& text() const { return m_text; }

    bool operator==(const VariableSource&) const = default;

private:
    VariableSource(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}

    Kind m_kind;
    QString m_text;
};

// The stored names of the kinds: "Literal", "ClientField", "Period", "DateSource", "Aggregated".
QString variableSourceTypeName(VariableSource::Kind kind);
// The JSON key of each kind's text: "value", "field", "period", "date", "aggregate".
QString variableSourceKey(VariableSource::Kind kind);

// What the source stands for, in Spanish for people ("fecha del último pago"); an unknown code is
// named as stored.
QString variableSourceDescription(const VariableSource& source);

// {"type": <kind name>, <kind key>: <text>}, in that order.
nlohmann::ordered_json variableSourceToJson(const VariableSource& source);
// A "type" naming no kind reads as an empty literal. Throws FormatException when "type" is
// missing or not a text, or when the kind's key is missing or not a text.
VariableSource variableSourceFromJson(const nlohmann::ordered_json& json);

inline size_t qHash(const VariableSource& source, size_t seed = 0) noexcept
{
    return qHashMulti(seed, static_cast<int>(source.kind()), source.text());
}

} // namespace tallyra
