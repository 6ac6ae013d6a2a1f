#pragma once

#include <QString>
#include <QStringList>

namespace tallyra {

class Logger;

// makeOwnFolder (platform/private_files.h), with each link it found and replaced at one of the
// data folder's own names logged as a warning on `logger`.
bool makeOwnFolderNoted(const Logger& logger, const QString& dataFolder, const QString& relative,
                        QString* error = nullptr);

// The warnings for links that makeOwnFolder replaced ("<path> -> <target>" each).
void noteReplacedLinks(const Logger& logger, const QStringList& replaced);

} // namespace tallyra
