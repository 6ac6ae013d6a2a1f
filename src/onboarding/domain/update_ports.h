#pragma once

#include "onboarding/domain/update_info.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace tallyra {

// Fetches a release's installer into a file, resuming what an earlier attempt left.
class InstallerDownloader {
public:
    virtual ~InstallerDownloader() = default;
    virtual QCoro::Task<void> download(QString targetFile, qint64 expectedSize, QString address) = 0;
};

// Checks the release signature over a descriptor's digest and version.
class ReleaseSignatureCheck {
public:
    virtual ~ReleaseSignatureCheck() = default;
    // Throws SignatureMismatchException for a signature that does not verify.
    virtual void verify(const QString& sha256, const QString& signatureBase64, const QString& version) const = 0;
};

// Starts a downloaded installer, which ends the application.
class InstallerStarter {
public:
    virtual ~InstallerStarter() = default;
    virtual QCoro::Task<void> execute(QString installerPath) = 0;
};

// Where a release's installer is kept, and its file's digest.
class InstallerFiles {
public:
    virtual ~InstallerFiles() = default;
    // Throws UpdateRefusedException for a version unfit for a file name or an unsafe folder.
    virtual QString installerPathFor(const UpdateInfo& info) const = 0;
    // Lower-case hexadecimal SHA-256 of the file.
    virtual QCoro::Task<QString> sha256Of(QString path) const = 0;
};

} // namespace tallyra
