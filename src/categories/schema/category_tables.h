#pragma once

#include "db/table/table.h"

#include <optional>

namespace tallyra {

struct CategoriaRow {
    qint64 id = 0;
    QString nombre;
    std::optional<QString> descripcion;
    std::optional<QString> codigoAfip;
    std::optional<double> alicuotaIvaDefault;
    bool activa = true;
    qint64 orden = 0;
    bool esBase = false;
    QDateTime createdAt;
    QDateTime updatedAt;
    bool operator==(const CategoriaRow&) const = default;
};

struct CategoriasCompanion {
    db::Value<qint64> id;
    db::Value<QString> nombre;
    db::Value<std::optional<QString>> descripcion;
    db::Value<std::optional<QString>> codigoAfip;
    db::Value<std::optional<double>> alicuotaIvaDefault;
    db::Value<bool> activa;
    db::Value<qint64> orden;
    db::Value<bool> esBase;
    db::Value<QDateTime> createdAt;
    db::Value<QDateTime> updatedAt;

    static CategoriasCompanion insert(QString nombre);
};

class CategoriasTable final : public db::Table<CategoriaRow, CategoriasCompanion> {
public:
    CategoriasTable();
};

const CategoriasTable& categoriasTable();

struct SubcategoriaRow {
    qint64 id = 0;
    qint64 categoriaId = 0;
    QString nombre;
    std::optional<QString> codigoAfip;
    std::optional<double> alicuotaIva;
    std::optional<double> topeFacturacion;
    std::optional<QString> descripcion;
    bool activa = true;
    qint64 orden = 0;
    QDateTime createdAt;
    QDateTime updatedAt;
    bool operator==(const SubcategoriaRow&) const = default;
};

struct SubcategoriasCompanion {
    db::Value<qint64> id;
    db::Value<qint64> categoriaId;
    db::Value<QString> nombre;
    db::Value<std::optional<QString>> codigoAfip;
    db::Value<std::optional<double>> alicuotaIva;
    db::Value<std::optional<double>> topeFacturacion;
    db::Value<std::optional<QString>> descripcion;
    db::Value<bool> activa;
    db::Value<qint64> orden;
    db::Value<QDateTime> createdAt;
    db::Value<QDateTime> updatedAt;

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
