/*
 * Enforces the rules of a Subcategoria when it is built from fields, and gives it comparison and a
 * short text form. The constructor and copyWith both end in validate, so a changed copy meets the
 * same rules as a new value. The first broken rule throws, and no object results.
 */
#include "categories/domain/subcategoria.h"

#include "categories/domain/categoria_exceptions.h"
#include "categories/domain/number_text.h"

namespace tallyra {

namespace {

void validate(const SubcategoriaFields& f)
{
    // The default categoriaId of 0 fails here, so a caller that forgets the parent is refused.
    if (f.categoriaId < 1)
        throw SubcategoriaValidationException(QStringLiteral("categoriaId must be positive, got: ")
                                              + QString::number(f.categoriaId));
    // Trimming serves the test alone; " A " passes and is stored with its blanks.
    if (f.nombre.trimmed().isEmpty())
        throw SubcategoriaValidationException(QStringLiteral("nombre must not be empty or blank"));
    // An absent rate skips the check, while 0 is a valid rate of its own.
    if (f.alicuotaIva && *f.alicuotaIva < 0)
        throw SubcategoriaValidationException(QStringLiteral("alicuotaIva must be >= 0, got: ")
                                              + decimalText(*f.alicuotaIva));
    // Written so that NaN is refused too.
    if (f.topeFacturacion && !(*f.topeFacturacion > 0))
        throw SubcategoriaValidationException(QStringLiteral("topeFacturacion must be > 0, got: ")
                                              + decimalText(*f.topeFacturacion));
    if (f.orden < 0)
        throw SubcategoriaValidationException(QStringLiteral("orden must be >= 0, got: ")
                                              + QString::number(f.orden));
}

} // namespace

Subcategoria::Subcategoria(SubcategoriaFields fields) : m_fields(std::move(fields))
{
    // Checks the member, since the parameter has already been moved from and may no longer hold
    // its texts.
    validate(m_fields);
}

Subcategoria Subcategoria::copyWith(qint64 id) const
{
    // The timestamps are carried over unchanged. validate sets no rule for id, so 0 is accepted.
    SubcategoriaFields fields = m_fields;
    fields.id = id;
    return Subcategoria(std::move(fields));
}

bool Subcategoria::operator==(const Subcategoria& other) const
{
    const SubcategoriaFields& a = m_fields;
    const SubcategoriaFields& b = other.m_fields;
    // Timestamps and id count, so a value and its copyWith under another id differ. An absent
    // optional equals neither 0 nor an empty text.
    return a.id == b.id && a.categoriaId == b.categoriaId && a.nombre == b.nombre && a.codigoAfip == b.codigoAfip
        && a.alicuotaIva == b.alicuotaIva && a.topeFacturacion == b.topeFacturacion
        && a.descripcion == b.descripcion && a.activa == b.activa && a.orden == b.orden
        && a.createdAt == b.createdAt && a.updatedAt == b.updatedAt;
}

QString Subcategoria::toString() const
{
    return QStringLiteral("Subcategoria(id=") + QString::number(m_fields.id) + QStringLiteral(", cat=")
        + QString::number(m_fields.categoriaId) + QStringLiteral(", nombre=") + m_fields.nombre
        + QStringLiteral(", activa=") + (m_fields.activa ? QStringLiteral("true") : QStringLiteral("false"))
        + QLatin1Char(')');
}

} // namespace tallyra
