#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tallyra {

// The terms and conditions the maker currently publishes for a product.
struct CurrentTerms {
    QString version;
    // Markdown.
    QString content;
    QDateTime publishedAt; // UTC
    bool operator==(const CurrentTerms&) const = default;
};

// The version the user accepted on this installation, and when.
struct TermsAcceptance {
    // Exactly as received: neither trimmed nor lower-cased.
    QString version;
    QDateTime at; // UTC

    bool operator==(const TermsAcceptance&) const = default;
    // Compared exactly: case and spaces count.
    bool isMismatch(const QString& currentVersion) const { return version != currentVersion; }
    QString toString() const;
};

// Whether the start-up gate asks for acceptance: nothing accepted yet, or both versions present
// and different once trimmed and lower-cased (so a mere case or spacing change asks nothing).
bool termsNeedAcceptance(const CurrentTerms& current, const std::optional<TermsAcceptance>& accepted);

} // namespace tallyra
