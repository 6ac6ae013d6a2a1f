#pragma once

#include "settings/domain/fiscal_header_toggles.h"
#include "shared/domain/cuit.h"
#include "shared/domain/email.h"
#include "shared/domain/phone_number.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tallyra {

// The studio's own data (studio_settings, row 1). A value: copies are independent. The default
// value is what a missing row reads as: empty name, nothing else, every header line on.
struct StudioSettings {
    QString name;
    std::optional<Cuit> cuit;
    std::optional<QString> address;
    std::optional<PhoneNumber> phone;
    std::optional<Email> email;
    std::optional<QString> logoPath;      // full path of the copied logo image
    std::optional<QDateTime> emailSyncedAt; // UTC, millisecond precision
    std::optional<QString> backupDir;     // none: the default backup folder
    std::optional<QString> condicionIva;
    std::optional<QString> sitioWeb;
    std::optional<QString> leyendaPie;
    FiscalHeaderToggles headerToggles;

    // The name without surrounding blanks is not empty.
    bool hasName() const;
    // The logo path without surrounding blanks is not empty.
    bool hasLogo() const;

    // A given field replaces the current one, an absent one keeps it; a clear flag empties its
    // field and wins over a value given with it.
    struct Changes {
        std::optional<QString> name{};
        std::optional<Cuit> cuit{};
        std::optional<QString> address{};
        std::optional<PhoneNumber> phone{};
        std::optional<Email> email{};
        std::optional<QString> logoPath{};
        std::optional<QString> backupDir{};
        std::optional<QString> condicionIva{};
        std::optional<QString> sitioWeb{};
        std::optional<QString> leyendaPie{};
        std::optional<FiscalHeaderToggles> headerToggles{};
        std::optional<QDateTime> emailSyncedAt{};
        bool clearCuit = false;
        bool clearLogo = false;
        bool clearBackupDir = false;
        bool clearCondicionIva = false;
        bool clearSitioWeb = false;
        bool clearLeyendaPie = false;
    };
    StudioSettings copyWith(const Changes& changes) const;

    bool operator==(const StudioSettings&) const = default;
};

} // namespace tallyra
