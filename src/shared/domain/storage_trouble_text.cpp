/*
 * Turns a kind of storage failure into the Spanish message the user reads: what stopped the save,
 * that nothing was saved and what to try next. The caller has already chosen the kind; nothing
 * here looks at the disk. storageFolderText supplies the phrase for the place, which has to read
 * well after both "de" and "en".
 */
#include "shared/domain/storage_trouble_text.h"

#include <QDir>

namespace tallyra {

QString storageTroubleText(StorageTrouble trouble, const QString& folder, bool dataFolder, const QString& tempFolder)
{
    // There is no default label, so a compiler that warns about unhandled enum values can point
    // out a kind added without a message.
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
    // Names no single cause, so the advice covers all three: connection, read-only disk and
    // permissions.
    case StorageTrouble::unwritable:
        return QStringLiteral("No se puede escribir en %1, así que no se guardó nada. Revisá que su disco esté "
                              "conectado, que no sea de solo lectura y que tengas permiso sobre esa carpeta, y volvé a "
                              "intentar; si se repite, cerrá y volvé a abrir Tallyra.")
            .arg(storageFolderText(folder, dataFolder));
    // Names no folder, since freeing space or changing disks would not help here.
    case StorageTrouble::idsExhausted:
        return QStringLiteral("La base de datos de Tallyra ya no puede numerar registros nuevos de este tipo: su "
                              "numeración llegó al final, así que no se guardó nada. No es falta de espacio en el "
                              "disco: esa numeración no la deja así Tallyra. Restaurá un backup anterior desde Ajustes "
                              "→ Backup y volvé a intentar.");
    // The text tells the user the disk has free space, so this kind fits only when that is known
    // to be true.
    case StorageTrouble::sizeLimit:
        return QStringLiteral("La base de datos de Tallyra llegó al tamaño máximo que se le permite, así que no se "
                              "guardó nada. No es falta de espacio: el disco de %1 tiene lugar libre. Cerrá y volvé a "
                              "abrir Tallyra y volvé a intentar.")
            .arg(storageFolderText(folder, dataFolder));
    // Also states that the data disk has room. Both paths go into a single arg call, so a "%2"
    // inside the temporary folder's path stays as it is; chained calls would replace it.
    case StorageTrouble::tempFull:
        return QStringLiteral("No queda espacio libre en el disco de la carpeta temporal %1, que se usa mientras se "
                              "guarda, así que no se guardó nada. El disco de %2 tiene lugar libre. Liberá espacio en "
                              "el disco de la carpeta temporal (vaciá la papelera, borrá o mové archivos que no uses) "
                              "y volvé a intentar.")
            .arg(QDir::toNativeSeparators(tempFolder), storageFolderText(folder, dataFolder));
    // Either disk may be the one that filled up, so both are named when a temporary folder is
    // given, and only the main one when it is empty.
    case StorageTrouble::filledWhileSaving: {
        const QString disks = tempFolder.isEmpty()
            ? QStringLiteral("El disco de %1").arg(storageFolderText(folder, dataFolder))
            : QStringLiteral("El disco de %1 o el de la carpeta temporal %2")
                  .arg(storageFolderText(folder, dataFolder), QDir::toNativeSeparators(tempFolder));
        // Space is free again by now, so trying again comes before freeing space.
        return disks
            + QStringLiteral(" se quedó sin espacio mientras se guardaba, así que no se guardó nada; ahora vuelve a "
                             "haber lugar libre. Volvé a intentar; si se repite, liberá espacio en ese disco (vaciá "
                             "la papelera, borrá o mové archivos que no uses).");
    }
    case StorageTrouble::memory:
        return QStringLiteral("La computadora se quedó sin memoria, así que no se guardó nada. Cerrá otros "
                              "programas y volvé a intentar.");
    }
    // Reached only by a value outside the cases above; the caller then gets an empty text.
    return {};
}

QString storageFolderText(const QString& folder, bool dataFolder)
{
    // An empty path stays empty, which picks the wording without a path below.
    const QString shown = QDir::toNativeSeparators(folder);
    // On Windows "C:/Datos" gives "la carpeta de datos de Tallyra (C:\Datos)" for the data folder
    // and "la carpeta C:\Datos" for another one.
    if (dataFolder)
        return shown.isEmpty() ? QStringLiteral("la carpeta de datos de Tallyra")
                               : QStringLiteral("la carpeta de datos de Tallyra (%1)").arg(shown);
    return shown.isEmpty() ? QStringLiteral("la carpeta elegida") : QStringLiteral("la carpeta %1").arg(shown);
}

} // namespace tallyra
