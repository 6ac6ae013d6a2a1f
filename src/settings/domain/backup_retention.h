#pragma once

#include "core/error.h"

#include <QString>

#include <optional>

namespace tallyra {

// "Retention must be between 3 and 90 (got: <n>)".
TALLYRA_DECLARE_ERROR(BackupRetentionOutOfRange, ArgumentError)

// How many automatic backups are kept: 3 to 90, 14 by default.
class BackupRetention {
public:
    static constexpr int kMin = 3;
    static constexpr int kMax = 90;
    static constexpr int kDefault = 14;

    BackupRetention() = default;
    // Throws BackupRetentionOutOfRange outside 3..90.
    explicit BackupRetention(int value);

    // A decimal integer between 3 and 90, or nothing; never throws.
    static std::optional<BackupRetention> tryParse(const QString& text);

    int value() const { return m_value; }
    // "BackupRetention(<n>)".
    QString toString() const;

    bool operator==(const BackupRetention&) const = default;

private:
    int m_value = kDefault;
};

} // namespace tallyra
