/*
 * Describes the categorias and subcategorias tables, with one column macro for each as the single
 * source. The row struct, the companion struct and the table's column list all expand the same
 * macro, so a column added or changed there reaches the three together and they cannot drift
 * apart.
 */
#pragma once

#include "db/table/table.h"
#include "db/table/table_columns.h"

#include <optional>

namespace tallyra {

// Each X entry gives the C++ type, the member name, the column name, the member's initialiser and
// the chained column options; the last two may be blank, but their commas must stay. A type with a
// bare comma, such as a two-parameter template, would be split into two arguments.
#define TALLYRA_CATEGORIA_COLUMNS(X) \
    X(qint64, id, "id", = 0, .primaryKeyAutoIncrement()) \
    X(QString, nombre, "nombre", , .unique()) \
    X(std::optional<QString>, descripcion, "descripcion", , ) \
    X(std::optional<QString>, codigoAfip, "codigo_afip", , ) \
    X(std::optional<double>, alicuotaIvaDefault, "alicuota_iva_default", , ) \
    X(bool, activa, "activa", = true, .defaultsTo(QStringLiteral("1"))) \
    X(qint64, orden, "orden", = 0, .defaultsTo(QStringLiteral("0"))) \
    X(bool, esBase, "es_base", = false, .defaultsTo(QStringLiteral("0"))) \
    X(QDateTime, createdAt, "created_at", , .defaultsToNow()) \
    X(QDateTime, updatedAt, "updated_at", , .defaultsToNow())

struct CategoriaRow {
    TALLYRA_CATEGORIA_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const CategoriaRow&) const = default;
};

struct CategoriasCompanion {
    TALLYRA_CATEGORIA_COLUMNS(TALLYRA_VALUE_SLOT)
    static CategoriasCompanion insert(QString nombre);
};

class CategoriasTable final : public db::Table<CategoriaRow, CategoriasCompanion> {
public:
    CategoriasTable();
};

const CategoriasTable& categoriasTable();

// RESTRICT makes the database refuse to delete a categoría that a subcategoría still points to.
// nombre is not unique by itself here; SubcategoriasTable adds a key that pairs it with
// categoria_id.
#define TALLYRA_SUBCATEGORIA_COLUMNS(X) \
    X(qint64, id, "id", = 0, .primaryKeyAutoIncrement()) \
    X(qint64, categoriaId, "categoria_id", = 0, \
      .references(QStringLiteral("categorias"), QStringLiteral("id"), QStringLiteral("RESTRICT"))) \
    X(QString, nombre, "nombre", , ) \
    X(std::optional<QString>, codigoAfip, "codigo_afip", , ) \
    X(std::optional<double>, alicuotaIva, "alicuota_iva", , ) \
    X(std::optional<double>, topeFacturacion, "tope_facturacion", , ) \
    X(std::optional<QString>, descripcion, "descripcion", , ) \
    X(bool, activa, "activa", = true, .defaultsTo(QStringLiteral("1"))) \
    X(qint64, orden, "orden", = 0, .defaultsTo(QStringLiteral("0"))) \
    X(QDateTime, createdAt, "created_at", , .defaultsToNow()) \
    X(QDateTime, updatedAt, "updated_at", , .defaultsToNow())

struct SubcategoriaRow {
    TALLYRA_SUBCATEGORIA_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const SubcategoriaRow&) const = default;
};

struct SubcategoriasCompanion {
    TALLYRA_SUBCATEGORIA_COLUMNS(TALLYRA_VALUE_SLOT)
    static SubcategoriasCompanion insert(qint64 categoriaId, QString nombre);
};

class SubcategoriasTable final : public db::Table<SubcategoriaRow, SubcategoriasCompanion> {
public:
    SubcategoriasTable();
};

const SubcategoriasTable& subcategoriasTable();

// Every table of the categorías and subcategorías.
const db::TableList& categoriesTables();

} // namespace tallyra
