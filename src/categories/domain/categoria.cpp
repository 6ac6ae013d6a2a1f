/*
 * Implements the categoría value: its construction rules, copying, comparison and text form.
 * Objects are built through the constructor that validates, so copyWith() cannot bypass the rules.
 */
#include "categories/domain/categoria.h"

#include "categories/domain/categoria_exceptions.h"
#include "categories/domain/number_text.h"

namespace tallyra {

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Checks run in order and the first broken rule is the one reported. An absent rate is skipped,
// and 0 is accepted for both the rate and `orden`; a nombre of three spaces is refused, as is an
// `orden` of -1.
void validate(const CategoriaFields& f)
{
    if (f.nombre.trimmed().isEmpty())
        throw CategoriaValidationException(QStringLiteral("nombre must not be empty or blank"));
    if (f.alicuotaIvaDefault && *f.alicuotaIvaDefault < 0)
        throw CategoriaValidationException(QStringLiteral("alicuotaIvaDefault must be >= 0, got: ")
                                           + decimalText(*f.alicuotaIvaDefault));
    if (f.orden < 0)
        throw CategoriaValidationException(QStringLiteral("orden must be >= 0, got: ") + QString::number(f.orden));
}

} // namespace

Categoria::Categoria(CategoriaFields fields) : m_fields(std::move(fields))
{
    // Checks the member, since `fields` has already been moved from. Throwing here means no object
    // comes into being.
    validate(m_fields);
}

Categoria Categoria::copyWith(qint64 id) const
{
    CategoriaFields fields = m_fields;
    fields.id = id;
    return Categoria(std::move(fields));
}

bool Categoria::operator==(const Categoria& other) const
{
    const CategoriaFields& a = m_fields;
    const CategoriaFields& b = other.m_fields;
    // Compares the id and both timestamps too, so a stored categoría differs from its unsaved
    // counterpart with id 0. A field added to CategoriaFields must be added here as well.
    return a.id == b.id && a.nombre == b.nombre && a.descripcion == b.descripcion && a.codigoAfip == b.codigoAfip
        && a.alicuotaIvaDefault == b.alicuotaIvaDefault && a.activa == b.activa && a.orden == b.orden
        && a.esBase == b.esBase && a.createdAt == b.createdAt && a.updatedAt == b.updatedAt;
}

QString Categoria::toString() const
{
    return QStringLiteral("Categoria(id=") + QString::number(m_fields.id) + QStringLiteral(", nombre=")
        + m_fields.nombre + QStringLiteral(", activa=") + boolText(m_fields.activa) + QStringLiteral(", esBase=")
        + boolText(m_fields.esBase) + QLatin1Char(')');
}

} // namespace tallyra
