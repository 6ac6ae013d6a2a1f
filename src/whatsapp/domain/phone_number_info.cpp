/*
 * Maps the provider's quality and limit texts to enums, and those enums to Spanish labels for
 * people or to "Type.value" texts. Unrecognised input becomes unknown instead of failing, so both
 * outputs have a wording for it. For example, "tier_10k" becomes tier10k, labelled "Tier 10K /
 * día" and written "MessagingTier.tier10k".
 */
#include "whatsapp/domain/phone_number_info.h"

namespace tallyra {

PhoneQualityRating phoneQualityRatingFromProvider(const QString& text)
{
    const QString upper = text.toUpper();
    if (upper == QLatin1String("GREEN"))
        return PhoneQualityRating::green;
    if (upper == QLatin1String("YELLOW"))
        return PhoneQualityRating::yellow;
    if (upper == QLatin1String("RED"))
        return PhoneQualityRating::red;
    return PhoneQualityRating::unknown;
}

MessagingTier messagingTierFromProvider(const QString& text)
{
    const QString upper = text.toUpper();
    if (upper == QLatin1String("TIER_1K"))
        return MessagingTier::tier1k;
    if (upper == QLatin1String("TIER_10K"))
        return MessagingTier::tier10k;
    if (upper == QLatin1String("TIER_100K"))
        return MessagingTier::tier100k;
    // Two spellings are accepted for the same tier, with and without the prefix.
    if (upper == QLatin1String("TIER_UNLIMITED") || upper == QLatin1String("UNLIMITED"))
        return MessagingTier::unlimited;
    return MessagingTier::unknown;
}

QString label(PhoneQualityRating rating)
{
    // Without a default case, a compiler that checks switches can point out a new rating that has
    // no label; unknown leaves the switch for the final return.
    switch (rating) {
    case PhoneQualityRating::green:
        return QStringLiteral("Calidad alta");
    case PhoneQualityRating::yellow:
        return QStringLiteral("Calidad media");
    case PhoneQualityRating::red:
        return QStringLiteral("Calidad baja");
    case PhoneQualityRating::unknown:
        break;
    }
    return QStringLiteral("Calidad desconocida");
}

QString label(MessagingTier tier)
{
    switch (tier) {
    case MessagingTier::tier1k:
        return QStringLiteral("Tier 1K / día");
    case MessagingTier::tier10k:
        return QStringLiteral("Tier 10K / día");
    case MessagingTier::tier100k:
        return QStringLiteral("Tier 100K / día");
    case MessagingTier::unlimited:
        return QStringLiteral("Sin límite");
    case MessagingTier::unknown:
        break;
    }
    return QStringLiteral("Tier desconocido");
}

QString toString(PhoneQualityRating rating)
{
    // Indexed by the enum's numeric value, so the order must match the declaration in the header;
    // a value added there needs its name at the same position.
    static const char* const names[] = {"green", "yellow", "red", "unknown"};
    return QStringLiteral("PhoneQualityRating.") + QLatin1String(names[static_cast<int>(rating)]);
}

QString toString(MessagingTier tier)
{
    // The same pairing by position holds here, with unknown last.
    static const char* const names[] = {"tier1k", "tier10k", "tier100k", "unlimited", "unknown"};
    return QStringLiteral("MessagingTier.") + QLatin1String(names[static_cast<int>(tier)]);
}

QString PhoneNumberExtendedInfo::toString() const
{
    // The namespace is spelled out because this member's own name hides the free toString
    // functions.
    return QStringLiteral("PhoneNumberExtendedInfo(qualityRating: ") + tallyra::toString(qualityRating)
        + QStringLiteral(", messagingTier: ") + tallyra::toString(messagingTier) + QLatin1Char(')');
}

} // namespace tallyra
