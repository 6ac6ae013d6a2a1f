#pragma once

#include "core/version.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace tallyra {

// The product's slug: it closes the signed update message. An update is offered only above the
// running version (core/version.h).
inline constexpr const char* productSlug = "tallyra";

// An available release as the update source describes it.
struct UpdateInfo {
    QString version;
    qint64 versionCode = 0;
    bool mandatory = false;
    QString downloadUrl;
    // Lower-case hexadecimal SHA-256 of the installer.
    QString sha256;
    // Base64 Ed25519 signature over sha256 + version + slug.
    QString signature;
    qint64 sizeBytes = 0;
    QString releaseNotesMd;
    QDateTime publishedAt;

    // Every key present with its JSON type, or nothing at all; other keys are ignored.
    static std::optional<UpdateInfo> fromJson(const QByteArray& json);

    QString toString() const;
    bool operator==(const UpdateInfo& other) const;
};

size_t qHash(const UpdateInfo& info, size_t seed = 0);

enum class UpdateState { idle, available, downloading, verifying, ready, error };

// "UpdateState.downloading" and so on.
QString updateStateText(UpdateState state);

// Versions "major.minor.patch" with any number of numeric parts and an optional "+build":
// numeric parts compared one by one (missing ones count as 0), then the build. None when either
// text is not such a version.
std::optional<int> compareVersions(const QString& left, const QString& right);
// Strictly above `running`; a text that is not a version never is.
bool isVersionAbove(const QString& candidate, const QString& running);

} // namespace tallyra
