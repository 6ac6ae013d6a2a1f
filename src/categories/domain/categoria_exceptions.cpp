/*
 * Builds the text of the exceptions thrown by the categorías feature and keeps the values behind
 * it for their accessors. Most constructors format a short technical message with the ids or
 * nombre at fault. The two in-use refusals instead go through inUseMessage, which wraps the list
 * made by usageText in a full Spanish sentence for the user.
 */
#include "categories/domain/categoria_exceptions.h"

#include <QStringList>

namespace tallyra {

namespace {

QString counted(qint64 count, const char* singular, const char* plural)
{
    // The words are decoded as UTF-8 because some carry accents, such as "subcategoría"; read as
    // Latin-1 they would come out garbled. Zero would take the plural.
    return QString::number(count) + QLatin1Char(' ') + QString::fromUtf8(count == 1 ? singular : plural);
}

// "2 clientes, 1 subcategoría y 3 precios del arancel"
QString usageText(const CategoriaUsage& usage)
{
    QStringList parts;
    if (usage.clients > 0)
        parts.append(counted(usage.clients, "cliente", "clientes"));
    if (usage.subcategorias > 0)
        parts.append(counted(usage.subcategorias, "subcategoría", "subcategorías"));
    if (usage.priceRows > 0)
        parts.append(counted(usage.priceRows, "precio del arancel", "precios del arancel"));
    if (usage.ledgerEntries > 0)
        parts.append(counted(usage.ledgerEntries, "movimiento de cuenta corriente", "movimientos de cuenta corriente"));
    // None or one part needs no conjunction. Past this point an empty list would break takeLast,
    // and a single part would come out as " y 2 clientes".
    if (parts.size() <= 1)
        return parts.join(QString());
    // With 2 clients and 1 subcategoría, last becomes "1 subcategoría" and the result is "2
    // clientes y 1 subcategoría", without a comma.
    const QString last = parts.takeLast();
    return parts.join(QStringLiteral(", ")) + QStringLiteral(" y ") + last;
}

QString inUseMessage(const QString& what, const CategoriaUsage& usage)
{
    // The article "la" is fixed, so `what` has to be a feminine noun. An empty usage would leave
    // the parentheses blank.
    return QStringLiteral("No se puede eliminar la ") + what + QStringLiteral(" porque está en uso (") + usageText(usage)
        + QStringLiteral("). Desactivala en lugar de eliminarla.");
}

} // namespace

// The base is initialised before m_nombre, so the message reads nombre while it still holds its
// text; the move comes after.
DuplicateCategoriaException::DuplicateCategoriaException(QString nombre)
    : Error(QStringLiteral("nombre \"") + nombre + QStringLiteral("\" already exists")), m_nombre(std::move(nombre))
{
}

CategoriaNotFoundException::CategoriaNotFoundException(qint64 id)
    : Error(QStringLiteral("id %1 not found").arg(id)), m_id(id)
{
}

SubcategoriaNotFoundException::SubcategoriaNotFoundException(qint64 id)
    : Error(QStringLiteral("id %1 not found").arg(id)), m_id(id)
{
}

BaseCategoriaNotDeletableException::BaseCategoriaNotDeletableException(qint64 id)
    : Error(QStringLiteral("categoria id %1 is base (esBase=true)").arg(id)), m_id(id)
{
}

// The text names the actual categoría before the expected one, the reverse of the parameters: (7,
// 2, 5) gives "subcategoria 7 belongs to categoria 5, expected 2". All three are qint64, so
// swapped arguments compile silently.
SubcategoriaCategoriaMismatchException::SubcategoriaCategoriaMismatchException(qint64 subcategoriaId,
                                                                               qint64 expectedCategoriaId,
                                                                               qint64 actualCategoriaId)
    : Error(QStringLiteral("subcategoria %1 belongs to categoria %2, expected %3")
                .arg(subcategoriaId)
                .arg(actualCategoriaId)
                .arg(expectedCategoriaId))
    , m_subcategoriaId(subcategoriaId)
    , m_expectedCategoriaId(expectedCategoriaId)
    , m_actualCategoriaId(actualCategoriaId)
{
}

CategoriaInUseException::CategoriaInUseException(qint64 id, CategoriaUsage usage)
    : Error(inUseMessage(QStringLiteral("categoría"), usage)), m_id(id), m_usage(usage)
{
}

SubcategoriaInUseException::SubcategoriaInUseException(qint64 id, CategoriaUsage usage)
    : Error(inUseMessage(QStringLiteral("subcategoría"), usage)), m_id(id), m_usage(usage)
{
}

} // namespace tallyra
