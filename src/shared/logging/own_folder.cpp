/*
 * Makes a folder through makeOwnFolder and turns the links it replaced into warnings, one per
 * link.
 */
#include "shared/logging/own_folder.h"

#include "platform/private_files.h"
#include "shared/logging/logger.h"

namespace tallyra {

bool makeOwnFolderNoted(const Logger& logger, const QString& dataFolder, const QString& relative, QString* error)
{
    QStringList replaced;
    const bool made = makeOwnFolder(dataFolder, relative, error, &replaced);
    // Runs before the result is returned, so links listed by a call that then failed are reported
    // too.
    noteReplacedLinks(logger, replaced);
    return made;
}

void noteReplacedLinks(const Logger& logger, const QStringList& replaced)
{
    for (const QString& link : replaced)
        logger.warning(QStringLiteral("a link stood at a folder of the data folder's own; replaced by the program's "
                                      "folder, its target left untouched: ")
                       + link);
}

} // namespace tallyra
