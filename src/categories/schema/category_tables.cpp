/*
 * Builds the two table descriptions from the column macros and hands each out as a single shared,
 * constant instance. The instances are function-local statics, created on first use, so code that
 * runs during static initialisation can ask for them too.
 */
#include "categories/schema/category_tables.h"

namespace tallyra {

// Takes just the nombre, the one column with neither a default, a generated value nor an optional
// type.
CategoriasCompanion CategoriasCompanion::insert(QString nombre)
{
    CategoriasCompanion values;
    values.nombre = std::move(nombre);
    return values;
}

CategoriasTable::CategoriasTable()
    : Table(QStringLiteral("categorias"), QStringLiteral("CategoriaRow"), QStringLiteral("CategoriasCompanion"),
            {TALLYRA_CATEGORIA_COLUMNS(TALLYRA_TABLE_COLUMN)})
{
}

const CategoriasTable& categoriasTable()
{
    static const CategoriasTable table;
    return table;
}

SubcategoriasCompanion SubcategoriasCompanion::insert(qint64 categoriaId, QString nombre)
{
    SubcategoriasCompanion values;
    values.categoriaId = categoriaId;
    values.nombre = std::move(nombre);
    return values;
}

SubcategoriasTable::SubcategoriasTable()
    : Table(QStringLiteral("subcategorias"), QStringLiteral("SubcategoriaRow"),
            QStringLiteral("SubcategoriasCompanion"), {TALLYRA_SUBCATEGORIA_COLUMNS(TALLYRA_TABLE_COLUMN)})
{
    // The same nombre may repeat under different categorías, never twice under one.
    uniqueKeys.push_back({QStringLiteral("categoria_id"), QStringLiteral("nombre")});
}

const SubcategoriasTable& subcategoriasTable()
{
    static const SubcategoriasTable table;
    return table;
}

// Lists categorias ahead of subcategorias, which refers to it.
const db::TableList& categoriesTables()
{
    static const db::TableList tables = {&categoriasTable(), &subcategoriasTable()};
    return tables;
}

} // namespace tallyra
