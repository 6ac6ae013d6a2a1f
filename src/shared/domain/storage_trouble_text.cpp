#include "shared/domain/storage_trouble_text.h"

#include <QDir>

namespace tallyra {

QString storageTroubleText(StorageTrouble trouble, const QString& folder, bool dataFolder)
{
    switch (trouble) {
    case StorageTrouble::full:
        return QStringLiteral("No queda espacio libre en el disco de %1, así que no se guardó nada. Liberá espacio "
                              "en ese disco (vaciá la papelera, borrá o mové archivos que no uses) y volvé a intentar.")
            .arg(storageFolderText(folder, dataFolder));
    case StorageTrouble::failing:
        return QStringLiteral("El disco de %1 no permitió leer o escribir, así que no se guardó nada. Revisá que "
                              "el disco esté conectado y tenga espacio libre, y volvé a intentar; si se repite, cerrá "
                              "y volvé a abrir Tallyra.")
            .arg(storageFolderText(folder, dataFolder));
    case StorageTrouble::readOnly:
        return QStringLiteral("El disco de %1 es de solo lectura, así que no se guardó nada. Revisá que ese disco no "
                              "esté protegido contra escritura y volvé a intentar.")
            .arg(storageFolderText(folder, dataFolder));
    case StorageTrouble::denied:
        return QStringLiteral("No tenés permiso para escribir en %1, así que no se guardó nada. Revisá los permisos "
                              "de esa carpeta y volvé a intentar.")
            .arg(storageFolderText(folder, dataFolder));
    case StorageTrouble::unwritable:
        return QStringLiteral("No se puede escribir en %1, así que no se guardó nada. Revisá que su disco esté "
                              "conectado, que no sea de solo lectura y que tengas permiso sobre esa carpeta, y volvé a "
                              "intentar; si se repite, cerrá y volvé a abrir Tallyra.")
            .arg(storageFolderText(folder, dataFolder));
    case StorageTrouble::idsExhausted:
        return QStringLiteral("La base de datos de Tallyra ya no puede numerar registros nuevos de este tipo: su "
                              "numeración llegó al final, así que no se guardó nada. No es falta de espacio en el "
                              "disco: esa numeración no la deja así Tallyra. Restaurá un backup anterior desde Ajustes "
                              "→ Backup y volvé a intentar.");
    case StorageTrouble::memory:
        return QStringLiteral("La computadora se quedó sin memoria, así que no se guardó nada. Cerrá otros "
                              "programas y volvé a intentar.");
    }
    return {};
}

QString storageFolderText(const QString& folder, bool dataFolder)
{
    const QString shown = QDir::toNativeSeparators(folder);
    if (dataFolder)
        return shown.isEmpty() ? QStringLiteral("la carpeta de datos de Tallyra")
                               : QStringLiteral("la carpeta de datos de Tallyra (%1)").arg(shown);
    return shown.isEmpty() ? QStringLiteral("la carpeta elegida") : QStringLiteral("la carpeta %1").arg(shown);
}

} // namespace tallyra
