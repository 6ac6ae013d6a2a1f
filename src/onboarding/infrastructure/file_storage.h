#pragma once

#include "onboarding/domain/update_info.h"
#include "onboarding/domain/update_ports.h"

#include <QString>

#include <functional>

namespace tallyra {

// Where the updater keeps the installer: "tallyra-updater" in the user's temporary folder,
// "tallyra_<version>.exe" inside. The only place the updater writes.
class FileStorage final : public InstallerFiles {
public:
    explicit FileStorage(std::function<QString()> temporaryFolder);

    // The installer's path for this version; creates the folder (0700, with missing parents).
    // Throws UpdateRefusedException for a version unfit for a file name or a folder that is not
    // this user's own, before anything is written.
    QString installerPathFor(const UpdateInfo& info) const override;
    QCoro::Task<QString> sha256Of(QString path) const override;

private:
    std::function<QString()> m_temporaryFolder;
};

} // namespace tallyra
