#include "platform/ui/qt_translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace tallyra {

QString installQtTranslations(QCoreApplication& application)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Owned by the application: it stays installed for the whole run.
    auto* translator = new QTranslator(&application);
    if (!translator->load(QStringLiteral("qtbase_es"), folder)) {
        delete translator;
        return {};
    }
    QCoreApplication::installTranslator(translator);
    return QDir(folder).filePath(QStringLiteral("qtbase_es.qm"));
}

} // namespace tallyra
