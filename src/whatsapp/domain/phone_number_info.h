#pragma once

#include <QString>

namespace tallyra {

enum class PhoneQualityRating { green, yellow, red, unknown };
enum class MessagingTier { tier1k, tier10k, tier100k, unlimited, unknown };

// The provider's texts, compared in upper case; any other text (or none) gives unknown.
PhoneQualityRating phoneQualityRatingFromProvider(const QString& text);
MessagingTier messagingTierFromProvider(const QString& text);

// "Calidad alta", "Calidad media", "Calidad baja", "Calidad desconocida".
QString label(PhoneQualityRating rating);
// "Tier 1K / día", …, "Sin límite", "Tier desconocido".
QString label(MessagingTier tier);

// "PhoneQualityRating.green", "MessagingTier.tier1k", …
QString toString(PhoneQualityRating rating);
QString toString(MessagingTier tier);

// The two facts about the linked number that only the provider knows.
struct PhoneNumberExtendedInfo {
    PhoneQualityRating qualityRating = PhoneQualityRating::unknown;
    MessagingTier messagingTier = MessagingTier::unknown;

    bool operator==(const PhoneNumberExtendedInfo&) const = default;
    QString toString() const;
};

} // namespace tallyra
