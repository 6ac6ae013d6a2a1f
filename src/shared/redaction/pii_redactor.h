#pragma once

#include "shared/redaction/redaction_rule.h"

#include <QString>

#include <memory>
#include <vector>

namespace tallyra {

using RedactionRules = std::vector<std::shared_ptr<const RedactionRule>>;

// A new list of the nine default rules, in the order in which they must run: what an earlier
// rule replaced is no longer seen by the later ones.
RedactionRules defaultRedactionRules();

// Removes personal and secret data from texts that leave the machine. Holds no state between calls.
class PiiRedactor {
public:
    explicit PiiRedactor(RedactionRules rules);
    static PiiRedactor withDefaults();

    const RedactionRules& rules() const { return m_rules; }
    // Each rule in list order, each on the result of the one before. Never fails.
    QString redact(const QString& text) const;

private:
    RedactionRules m_rules;
};

} // namespace tallyra
