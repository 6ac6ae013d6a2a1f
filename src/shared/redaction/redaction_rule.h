#pragma once

#include <QString>

namespace tallyra {

// The text after one rule has run.
struct RuleResult {
    QString text;
};

// One step of the redactor: replaces a kind of personal or secret data with a marker.
class RedactionRule {
public:
    virtual ~RedactionRule() = default;
    virtual RuleResult applyWithCount(const QString& text) const = 0;
    QString apply(const QString& text) const { return applyWithCount(text).text; }
};

} // namespace tallyra
