#pragma once

#include "shared/redaction/redaction_rule.h"

#include <QRegularExpression>

namespace tallyra {

// Argentine and other international phone numbers, all replaced by "+54 9 ***".
class PhoneArRule final : public RedactionRule {
public:
    PhoneArRule();
    RuleResult applyWithCount(const QString& text) const override;

private:
    QRegularExpression m_argentine;
    QRegularExpression m_international;
};

} // namespace tallyra
