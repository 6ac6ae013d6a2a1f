/*
 * Answers whether the studio has a non-blank name or logo path, and builds changed copies of the
 * settings. copyWith leaves the original untouched and applies the changes to a copy, mostly
 * through one shared helper.
 */
#include "settings/domain/studio_settings.h"

namespace tallyra {

namespace {

// Works on whole optionals, so a present but empty string still replaces the field; only an absent
// one keeps it.
template <typename T>
void replace(std::optional<T>& field, const std::optional<T>& given, bool clear = false)
{
    if (clear)
        field.reset();
    else if (given)
        field = given;
}

} // namespace

bool StudioSettings::hasName() const
{
    return !name.trimmed().isEmpty();
}

bool StudioSettings::hasLogo() const
{
    return logoPath && !logoPath->trimmed().isEmpty();
}

StudioSettings StudioSettings::copyWith(const Changes& changes) const
{
    StudioSettings result = *this;
    // The name and the header toggles are plain members, not optionals, so they bypass the helper
    // and have no clear flag.
    if (changes.name)
        result.name = *changes.name;
    replace(result.cuit, changes.cuit, changes.clearCuit);
    replace(result.address, changes.address);
    replace(result.phone, changes.phone);
    replace(result.email, changes.email);
    replace(result.logoPath, changes.logoPath, changes.clearLogo);
    replace(result.backupDir, changes.backupDir, changes.clearBackupDir);
    replace(result.condicionIva, changes.condicionIva, changes.clearCondicionIva);
    replace(result.sitioWeb, changes.sitioWeb, changes.clearSitioWeb);
    replace(result.leyendaPie, changes.leyendaPie, changes.clearLeyendaPie);
    if (changes.headerToggles)
        result.headerToggles = *changes.headerToggles;
    replace(result.emailSyncedAt, changes.emailSyncedAt);
    return result;
}

} // namespace tallyra
