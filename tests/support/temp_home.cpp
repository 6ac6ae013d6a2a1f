/*
 * Creates three folders inside a temporary directory and builds the product paths over them, so
 * the folders are made before a caller can ask for a path.
 */
#include "support/temp_home.h"

#include <QDir>

namespace tallyra::test {

TempHome::TempHome()
{
    QDir root(m_dir.path());
    root.mkpath(QStringLiteral("data"));
    root.mkpath(QStringLiteral("Documents"));
    root.mkpath(QStringLiteral("tmp"));
    m_paths = std::make_shared<FixedProductPaths>(root.filePath(QStringLiteral("data")),
                                                  root.filePath(QStringLiteral("Documents")),
                                                  root.filePath(QStringLiteral("tmp")));
}

} // namespace tallyra::test
