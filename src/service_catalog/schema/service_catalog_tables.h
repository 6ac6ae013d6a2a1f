/*
 * Declares the services, eligibility and price tables from one column list each. A list is
 * expanded three times, into the fields of the row struct, the value slots of the companion and
 * the column definitions of the table, so a column is added or changed in one place and the three
 * stay in step. Rows carry what was read; companions carry what is to be written and know which
 * slots were set. The foreign keys treat the two dependent tables differently: eligibility rows go
 * with their service, while price rows block its deletion.
 */
#pragma once

#include "db/table/table.h"
#include "db/table/table_columns.h"

#include <optional>

namespace tallyra {

// X takes the C++ type, the member name, the SQL name, the member's initializer (may be empty) and
// the column options. The texts given to custom() spell out NOT NULL themselves. The permitted
// periodicity, tipo and price_level values live in the CHECK texts, so a new value must be added
// there or its rows are refused.
#define TALLYRA_SERVICE_COLUMNS(X) \
    X(qint64, id, "id", = 0, .primaryKeyAutoIncrement()) \
    X(QString, code, "code", , .unique()) \
    X(QString, name, "name", , ) \
    X(QString, periodicity, "periodicity", , \
      .custom(QStringLiteral("NOT NULL CHECK (periodicity IN ('monthly','bimonthly','annual','one_off'))"))) \
    X(bool, active, "active", = true, .defaultsTo(QStringLiteral("1"))) \
    X(QString, tipo, "tipo", , \
      .custom(QStringLiteral("NOT NULL DEFAULT 'recurring' CHECK (tipo IN ('recurring','one_time','both'))"))) \
    X(bool, dependeDeCategoria, "depende_de_categoria", = true, .defaultsTo(QStringLiteral("1"))) \
    X(QString, priceLevel, "price_level", , \
      .custom(QStringLiteral("NOT NULL DEFAULT 'categoria' CHECK (price_level IN ('categoria','subcategoria'))"))) \
    X(QDateTime, createdAt, "created_at", , .defaultsToNow())

struct ServiceRow {
    TALLYRA_SERVICE_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const ServiceRow&) const = default;
};

struct ServicesCompanion {
    TALLYRA_SERVICE_COLUMNS(TALLYRA_VALUE_SLOT)
    static ServicesCompanion insert(QString code, QString name, QString periodicity);
};

class ServicesTable final : public db::Table<ServiceRow, ServicesCompanion> {
public:
    ServicesTable();
};

const ServicesTable& servicesTable();

// CASCADE on both sides: deleting either the service or the categoría removes the pairing, which
// means nothing without both.
#define TALLYRA_SERVICE_CATEGORY_ELIGIBILITY_COLUMNS(X) \
    X(qint64, serviceId, "service_id", = 0, \
      .references(QStringLiteral("services"), QStringLiteral("id"), QStringLiteral("CASCADE"))) \
    X(qint64, categoriaId, "categoria_id", = 0, \
      .references(QStringLiteral("categorias"), QStringLiteral("id"), QStringLiteral("CASCADE")))

struct ServiceCategoryEligibilityRow {
    TALLYRA_SERVICE_CATEGORY_ELIGIBILITY_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const ServiceCategoryEligibilityRow&) const = default;
};

// Has one slot more than the row has fields: rowid, which lies outside the column list and is
// handed to the table through a separate reader.
struct ServiceCategoryEligibilityCompanion {
    TALLYRA_SERVICE_CATEGORY_ELIGIBILITY_COLUMNS(TALLYRA_VALUE_SLOT)
    db::Value<qint64> rowid;
    static ServiceCategoryEligibilityCompanion insert(qint64 serviceId, qint64 categoriaId);
};

class ServiceCategoryEligibilityTable final
    : public db::Table<ServiceCategoryEligibilityRow, ServiceCategoryEligibilityCompanion> {
public:
    ServiceCategoryEligibilityTable();
};

const ServiceCategoryEligibilityTable& serviceCategoryEligibilityTable();

// RESTRICT keeps a service, categoría or subcategoría from being deleted while a price refers to
// it. Both target columns are nullable here; that exactly one is filled is a table constraint
// added in the constructor of MasterFeesTable. An amount of 0 is valid, a negative one is refused.
#define TALLYRA_MASTER_FEE_COLUMNS(X) \
    X(qint64, id, "id", = 0, .primaryKeyAutoIncrement()) \
    X(qint64, serviceId, "service_id", = 0, \
      .references(QStringLiteral("services"), QStringLiteral("id"), QStringLiteral("RESTRICT"))) \
    X(std::optional<qint64>, categoriaId, "categoria_id", , \
      .references(QStringLiteral("categorias"), QStringLiteral("id"), QStringLiteral("RESTRICT"))) \
    X(std::optional<qint64>, subcategoriaId, "subcategoria_id", , \
      .references(QStringLiteral("subcategorias"), QStringLiteral("id"), QStringLiteral("RESTRICT"))) \
    X(qint64, amountCents, "amount_cents", = 0, .custom(QStringLiteral("NOT NULL CHECK (amount_cents >= 0)"))) \
    X(QString, effectiveFrom, "effective_from", , ) \
    X(QDateTime, createdAt, "created_at", , .defaultsToNow())

struct MasterFeeRow {
    TALLYRA_MASTER_FEE_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const MasterFeeRow&) const = default;
};

struct MasterFeesCompanion {
    TALLYRA_MASTER_FEE_COLUMNS(TALLYRA_VALUE_SLOT)
    static MasterFeesCompanion insert(qint64 serviceId, qint64 amountCents, QString effectiveFrom);
};

class MasterFeesTable final : public db::Table<MasterFeeRow, MasterFeesCompanion> {
public:
    MasterFeesTable();
};

const MasterFeesTable& masterFeesTable();

// Every table of the service catalogue.
const db::TableList& serviceCatalogTables();

} // namespace tallyra
