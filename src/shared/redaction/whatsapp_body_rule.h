#pragma once

#include "shared/redaction/redaction_rule.h"

#include <QRegularExpression>

namespace tallyra {

// Message bodies of WhatsApp traffic: each body is replaced by its length.
class WhatsappBodyRule final : public RedactionRule {
public:
    WhatsappBodyRule();
    RuleResult applyWithCount(const QString& text) const override;

private:
    QRegularExpression m_bodyField;
    QRegularExpression m_quotedTextField;
    QRegularExpression m_flatBodyField;
};

} // namespace tallyra
