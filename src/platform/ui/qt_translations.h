#pragma once

#include <QString>

class QCoreApplication;

namespace tallyra {

// Installs Qt's own Spanish texts (qtbase_es.qm: the file dialogs' "Buscar en", "Nombre de fichero",
// "Cancelar", the context menus of text fields) on the application. The file comes from the
// system's Qt translations (Debian: qt6-translations-l10n). Gives the file it loaded, or the empty
// text when none was found; the widgets then keep Qt's English texts.
QString installQtTranslations(QCoreApplication& application);

} // namespace tallyra
