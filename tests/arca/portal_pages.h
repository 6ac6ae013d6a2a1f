/*
 * Reads a page from the directory the TALLYRA_PORTAL_PAGES_DIR macro names and decodes it as
 * UTF-8; a file that won't open throws.
 */
#pragma once

#include <QFile>
#include <QString>

#include <stdexcept>

namespace tallyra::arca_test {

// A saved portal page of tests/arca/portal_pages.
inline QString portalPage(const QString& name)
{
    QFile file(QStringLiteral(TALLYRA_PORTAL_PAGES_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing portal page " + name.toStdString());
    return QString::fromUtf8(file.readAll());
}

} // namespace tallyra::arca_test
