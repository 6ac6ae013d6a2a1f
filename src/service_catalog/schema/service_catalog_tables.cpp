/*
 * Describes the three catalogue tables to the database layer and gives their companions named
 * constructors. Each table object passes its SQL name and the column list macro from the header to
 * the base class, then adds in its constructor body what a column list can't express: a composite
 * key, a rowid reader, a check across two columns. The accessors return function-local statics, so
 * the pointers collected in the final table list stay valid until the program ends.
 */
#include "service_catalog/schema/service_catalog_tables.h"

namespace tallyra {

namespace {
// The rowid isn't in the column list, so this reads it from its own slot. An unset slot gives
// nullopt, not zero.
std::optional<db::SqlValue> eligibilityRowid(const ServiceCategoryEligibilityCompanion& values)
{
    if (!values.rowid.present())
        return std::nullopt;
    return db::SqlValue(values.rowid.value());
}
} // namespace

// Takes just the columns for which the schema has no default. The other slots stay unset: id is
// auto-incremented, and active, tipo, depende_de_categoria, price_level and created_at have
// declared defaults.
ServicesCompanion ServicesCompanion::insert(QString code, QString name, QString periodicity)
{
    ServicesCompanion values;
    values.code = std::move(code);
    values.name = std::move(name);
    values.periodicity = std::move(periodicity);
    return values;
}

ServicesTable::ServicesTable()
    : Table(QStringLiteral("services"), QStringLiteral("ServiceRow"), QStringLiteral("ServicesCompanion"),
            {TALLYRA_SERVICE_COLUMNS(TALLYRA_TABLE_COLUMN)})
{
}

const ServicesTable& servicesTable()
{
    static const ServicesTable table;
    return table;
}

ServiceCategoryEligibilityCompanion ServiceCategoryEligibilityCompanion::insert(qint64 serviceId, qint64 categoriaId)
{
    ServiceCategoryEligibilityCompanion values;
    values.serviceId = serviceId;
    values.categoriaId = categoriaId;
    return values;
}

ServiceCategoryEligibilityTable::ServiceCategoryEligibilityTable()
    : Table(QStringLiteral("service_category_eligibility"), QStringLiteral("ServiceCategoryEligibilityRow"),
            QStringLiteral("ServiceCategoryEligibilityCompanion"),
            {TALLYRA_SERVICE_CATEGORY_ELIGIBILITY_COLUMNS(TALLYRA_TABLE_COLUMN)})
{
    // The pair is the key: with (3, 7) stored, (3, 8) is accepted but a second (3, 7) is refused.
    primaryKey = {QStringLiteral("service_id"), QStringLiteral("categoria_id")};
    setRowidSlot(&eligibilityRowid);
}

const ServiceCategoryEligibilityTable& serviceCategoryEligibilityTable()
{
    static const ServiceCategoryEligibilityTable table;
    return table;
}

// Leaves both categoriaId and subcategoriaId unset. The caller must fill exactly one before
// storing, because a row with neither, or with both, fails the table's CHECK.
MasterFeesCompanion MasterFeesCompanion::insert(qint64 serviceId, qint64 amountCents, QString effectiveFrom)
{
    MasterFeesCompanion values;
    values.serviceId = serviceId;
    values.amountCents = amountCents;
    values.effectiveFrom = std::move(effectiveFrom);
    return values;
}

MasterFeesTable::MasterFeesTable()
    : Table(QStringLiteral("master_fee"), QStringLiteral("MasterFeeRow"), QStringLiteral("MasterFeesCompanion"),
            {TALLYRA_MASTER_FEE_COLUMNS(TALLYRA_TABLE_COLUMN)})
{
    // A price row belongs to exactly one categoría or exactly one subcategoría.
    tableConstraints << QStringLiteral("CHECK ((categoria_id IS NOT NULL AND subcategoria_id IS NULL) OR "
                                       "(categoria_id IS NULL AND subcategoria_id IS NOT NULL))");
}

const MasterFeesTable& masterFeesTable()
{
    static const MasterFeesTable table;
    return table;
}

const db::TableList& serviceCatalogTables()
{
    static const db::TableList tables = {&servicesTable(), &serviceCategoryEligibilityTable(), &masterFeesTable()};
    return tables;
}

} // namespace tallyra
