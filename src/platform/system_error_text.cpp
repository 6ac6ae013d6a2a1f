/*
 * Picks a fixed Spanish phrase by errno value, with no state of its own; codes that mean the same
 * to the user share a phrase.
 */
#include "platform/system_error_text.h"

#include <cerrno>
#include <cstring>

namespace tallyra {

QString systemErrorText(int code)
{
    // Only the argument counts, errno itself is not read here: 0 is no special case and lands in
    // the default branch.
    switch (code) {
    case ENOTDIR:
        return QStringLiteral("una parte de la ruta es un archivo, no una carpeta");
    case EACCES:
    case EPERM:
        return QStringLiteral("no tenés permiso para escribir ahí");
    case EROFS:
        return QStringLiteral("la unidad es de solo lectura");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("no queda espacio en el disco");
    case ENOENT:
        return QStringLiteral("la carpeta no existe o la unidad no está conectada");
    case EEXIST:
        return QStringLiteral("ya existe un archivo con ese nombre");
    case EISDIR:
        return QStringLiteral("es una carpeta, no un archivo");
    case ELOOP:
        return QStringLiteral("en su lugar hay un enlace simbólico, que Tallyra no sigue");
    case ENAMETOOLONG:
        return QStringLiteral("la ruta es demasiado larga");
    case EIO:
        return QStringLiteral("error de lectura o escritura en el disco");
    default:
        // strerror answers in the locale's encoding, in a buffer a later call may overwrite;
        // fromLocal8Bit decodes and copies it at once.
        return QStringLiteral("error del sistema (%1)").arg(QString::fromLocal8Bit(std::strerror(code)));
    }
}

} // namespace tallyra
