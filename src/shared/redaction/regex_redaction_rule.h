#pragma once

#include "shared/redaction/redaction_rule.h"

#include <QRegularExpression>

namespace tallyra {

// A rule that replaces every match of one pattern with one fixed text, taken literally.
class RegexRedactionRule : public RedactionRule {
public:
    RegexRedactionRule(QString pattern, QString replacement,
                       QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption);

    const QString& pattern() const { return m_pattern; }
    const QString& replacement() const { return m_replacement; }
    RuleResult applyWithCount(const QString& text) const override;

private:
    QString m_pattern;
    QString m_replacement;
    QRegularExpression m_regex;
};

// JSON web tokens.
class JwtRule final : public RegexRedactionRule {
public:
    JwtRule();
};

// CUITs with the prefixes 20, 23, 24, 27, 30, 33 and 34, with or without dashes.
class CuitRule final : public RegexRedactionRule {
public:
    CuitRule();
};

class EmailRule final : public RegexRedactionRule {
public:
    EmailRule();
};

// UUIDs: tenant and installation ids.
class TenantUuidRule final : public RegexRedactionRule {
public:
    TenantUuidRule();
};

// Generated ids of 25 characters beginning with a lower-case c.
class CuidRule final : public RegexRedactionRule {
public:
    CuidRule();
};

// Peso amounts of a million or more.
class MoneyLargeRule final : public RegexRedactionRule {
public:
    MoneyLargeRule();
};

// Hexadecimal strings of 32 or more characters (digests, fingerprints).
class FingerprintRule final : public RegexRedactionRule {
public:
    FingerprintRule();
};

} // namespace tallyra
