/*
 * Builds the "tallyra" paths on base folders supplied by virtual methods, so the same joining
 * serves the QStandardPaths folders and the fixed ones. No folder is created or checked here.
 */
#include "platform/product_paths.h"

#include <QDir>
#include <QStandardPaths>

namespace tallyra {

QString ProductPaths::productDir() const
{
    // filePath only joins text: "/home/u/.local/share" becomes "/home/u/.local/share/tallyra".
    return QDir(applicationSupportDir()).filePath(QStringLiteral("tallyra"));
}

QString ProductPaths::documentsProductDir() const
{
    return QDir(documentsDir()).filePath(QStringLiteral("tallyra"));
}

QString SystemProductPaths::applicationSupportDir() const
{
    // GenericDataLocation is the XDG data home itself, without an application sub-folder.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString SystemProductPaths::documentsDir() const
{
    // Qt returns an empty string when it cannot determine the location.
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString SystemProductPaths::temporaryDir() const
{
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
}

FixedProductPaths::FixedProductPaths(QString applicationSupport, QString documents, QString temporary)
    : m_applicationSupport(std::move(applicationSupport))
    , m_documents(std::move(documents))
    , m_temporary(std::move(temporary))
{
}

} // namespace tallyra
