#include "categories/schema/category_tables.h"

namespace tallyra {

CategoriasCompanion CategoriasCompanion::insert(QString nombre)
{
    CategoriasCompanion values;
    values.nombre = std::move(nombre);
    return values;
}

CategoriasTable::CategoriasTable()
    : Table(QStringLiteral("categorias"), QStringLiteral("CategoriaRow"), QStringLiteral("CategoriasCompanion"), {
          column<&CategoriaRow::id, &CategoriasCompanion::id>(QStringLiteral("id")).primaryKeyAutoIncrement(),
          column<&CategoriaRow::nombre, &CategoriasCompanion::nombre>(QStringLiteral("nombre")).unique(),
          column<&CategoriaRow::descripcion, &CategoriasCompanion::descripcion>(QStringLiteral("descripcion")),
          column<&CategoriaRow::codigoAfip, &CategoriasCompanion::codigoAfip>(QStringLiteral("codigo_afip")),
          column<&CategoriaRow::alicuotaIvaDefault, &CategoriasCompanion::alicuotaIvaDefault>(
              QStringLiteral("alicuota_iva_default")),
          column<&CategoriaRow::activa, &CategoriasCompanion::activa>(QStringLiteral("activa"))
              .defaultsTo(QStringLiteral("1")),
          column<&CategoriaRow::orden, &CategoriasCompanion::orden>(QStringLiteral("orden"))
              .defaultsTo(QStringLiteral("0")),
          column<&CategoriaRow::esBase, &CategoriasCompanion::esBase>(QStringLiteral("es_base"))
              .defaultsTo(QStringLiteral("0")),
          column<&CategoriaRow::createdAt, &CategoriasCompanion::createdAt>(QStringLiteral("created_at"))
              .defaultsToNow(),
          column<&CategoriaRow::updatedAt, &CategoriasCompanion::updatedAt>(QStringLiteral("updated_at"))
              .defaultsToNow(),
      })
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
            QStringLiteral("SubcategoriasCompanion"), {
          column<&SubcategoriaRow::id, &SubcategoriasCompanion::id>(QStringLiteral("id")).primaryKeyAutoIncrement(),
          column<&SubcategoriaRow::categoriaId, &SubcategoriasCompanion::categoriaId>(QStringLiteral("categoria_id"))
              .references(QStringLiteral("categorias"), QStringLiteral("id"), QStringLiteral("RESTRICT")),
          column<&SubcategoriaRow::nombre, &SubcategoriasCompanion::nombre>(QStringLiteral("nombre")),
          column<&SubcategoriaRow::codigoAfip, &SubcategoriasCompanion::codigoAfip>(QStringLiteral("codigo_afip")),
          column<&SubcategoriaRow::alicuotaIva, &SubcategoriasCompanion::alicuotaIva>(QStringLiteral("alicuota_iva")),
          column<&SubcategoriaRow::topeFacturacion, &SubcategoriasCompanion::topeFacturacion>(
              QStringLiteral("tope_facturacion")),
          column<&SubcategoriaRow::descripcion, &SubcategoriasCompanion::descripcion>(QStringLiteral("descripcion")),
          column<&SubcategoriaRow::activa, &SubcategoriasCompanion::activa>(QStringLiteral("activa"))
              .defaultsTo(QStringLiteral("1")),
          column<&SubcategoriaRow::orden, &SubcategoriasCompanion::orden>(QStringLiteral("orden"))
              .defaultsTo(QStringLiteral("0")),
          column<&SubcategoriaRow::createdAt, &SubcategoriasCompanion::createdAt>(QStringLiteral("created_at"))
              .defaultsToNow(),
          column<&SubcategoriaRow::updatedAt, &SubcategoriasCompanion::updatedAt>(QStringLiteral("updated_at"))
              .defaultsToNow(),
      })
{
    // The same nombre may repeat under different categorías, never twice under one.
    uniqueKeys.push_back({QStringLiteral("categoria_id"), QStringLiteral("nombre")});
}

const SubcategoriasTable& subcategoriasTable()
{
    static const SubcategoriasTable table;
    return table;
}

const db::TableList& categoriesTables()
{
    static const db::TableList tables = {&categoriasTable(), &subcategoriasTable()};
    return tables;
}

} // namespace tallyra
