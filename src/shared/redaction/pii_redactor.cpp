/*
 * Passes a text through a list of rules, each reading what the one before left, and supplies the
 * default list. An empty list gives the text back unchanged.
 */
#include "shared/redaction/pii_redactor.h"

#include "shared/redaction/phone_ar_rule.h"
#include "shared/redaction/regex_redaction_rule.h"
#include "shared/redaction/whatsapp_body_rule.h"

namespace tallyra {

RedactionRules defaultRedactionRules()
{
    // CUITs go before phones: in 20541234567 the phone pattern would match from the 54 on and
    // leave the leading 20 behind.
    return {
        std::make_shared<WhatsappBodyRule>(),
        std::make_shared<JwtRule>(),
        std::make_shared<CuitRule>(),
        std::make_shared<EmailRule>(),
        std::make_shared<PhoneArRule>(),
        std::make_shared<TenantUuidRule>(),
        std::make_shared<CuidRule>(),
        std::make_shared<MoneyLargeRule>(),
        std::make_shared<FingerprintRule>(),
    };
}

PiiRedactor::PiiRedactor(RedactionRules rules) : m_rules(std::move(rules)) {}

PiiRedactor PiiRedactor::withDefaults()
{
    return PiiRedactor(defaultRedactionRules());
}

QString PiiRedactor::redact(const QString& text) const
{
    QString result = text;
    for (const auto& rule : m_rules)
        result = rule->apply(result);
    return result;
}

} // namespace tallyra
