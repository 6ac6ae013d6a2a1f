#include "service_catalog/schema/service_catalog_tables.h"

namespace tallyra {

namespace {
std::optional<db::SqlValue> eligibilityRowid(const ServiceCategoryEligibilityCompanion& values)
{
    if (!values.rowid.present())
        return std::nullopt;
    return db::SqlValue(values.rowid.value());
}
} // namespace

ServicesCompanion ServicesCompanion::insert(QString code, QString name, QString periodicity)
{
    ServicesCompanion values;
    values.code = std::move(code);
    values.name = std::move(name);
    values.periodicity = std::move(periodicity);
    return values;
}

ServicesTable::ServicesTable()
    : Table(QStringLiteral("services"), QStringLiteral("ServiceRow"), QStringLiteral("ServicesCompanion"), {
          column<&ServiceRow::id, &ServicesCompanion::id>(QStringLiteral("id")).primaryKeyAutoIncrement(),
          column<&ServiceRow::code, &ServicesCompanion::code>(QStringLiteral("code")).unique(),
          column<&ServiceRow::name, &ServicesCompanion::name>(QStringLiteral("name")),
          column<&ServiceRow::periodicity, &ServicesCompanion::periodicity>(QStringLiteral("periodicity"))
              .custom(QStringLiteral("NOT NULL CHECK (periodicity IN ('monthly','bimonthly','annual','one_off'))")),
          column<&ServiceRow::active, &ServicesCompanion::active>(QStringLiteral("active"))
              .defaultsTo(QStringLiteral("1")),
          column<&ServiceRow::tipo, &ServicesCompanion::tipo>(QStringLiteral("tipo"))
              .custom(QStringLiteral("NOT NULL DEFAULT 'recurring' CHECK (tipo IN ('recurring','one_time','both'))")),
          column<&ServiceRow::dependeDeCategoria, &ServicesCompanion::dependeDeCategoria>(
              QStringLiteral("depende_de_categoria"))
              .defaultsTo(QStringLiteral("1")),
          column<&ServiceRow::priceLevel, &ServicesCompanion::priceLevel>(QStringLiteral("price_level"))
              .custom(QStringLiteral(
                  "NOT NULL DEFAULT 'categoria' CHECK (price_level IN ('categoria','subcategoria'))")),
          column<&ServiceRow::createdAt, &ServicesCompanion::createdAt>(QStringLiteral("created_at"))
              .defaultsToNow(),
      })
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
            QStringLiteral("ServiceCategoryEligibilityCompanion"), {
          column<&ServiceCategoryEligibilityRow::serviceId, &ServiceCategoryEligibilityCompanion::serviceId>(
              QStringLiteral("service_id"))
              .references(QStringLiteral("services"), QStringLiteral("id"), QStringLiteral("CASCADE")),
          column<&ServiceCategoryEligibilityRow::categoriaId, &ServiceCategoryEligibilityCompanion::categoriaId>(
              QStringLiteral("categoria_id"))
              .references(QStringLiteral("categorias"), QStringLiteral("id"), QStringLiteral("CASCADE")),
      })
{
    primaryKey = {QStringLiteral("service_id"), QStringLiteral("categoria_id")};
    setRowidSlot(&eligibilityRowid);
}

const ServiceCategoryEligibilityTable& serviceCategoryEligibilityTable()
{
    static const ServiceCategoryEligibilityTable table;
    return table;
}

MasterFeesCompanion MasterFeesCompanion::insert(qint64 serviceId, qint64 amountCents, QString effectiveFrom)
{
    MasterFeesCompanion values;
    values.serviceId = serviceId;
    values.amountCents = amountCents;
    values.effectiveFrom = std::move(effectiveFrom);
    return values;
}

MasterFeesTable::MasterFeesTable()
    : Table(QStringLiteral("master_fee"), QStringLiteral("MasterFeeRow"), QStringLiteral("MasterFeesCompanion"), {
          column<&MasterFeeRow::id, &MasterFeesCompanion::id>(QStringLiteral("id")).primaryKeyAutoIncrement(),
          column<&MasterFeeRow::serviceId, &MasterFeesCompanion::serviceId>(QStringLiteral("service_id"))
              .references(QStringLiteral("services"), QStringLiteral("id"), QStringLiteral("RESTRICT")),
          column<&MasterFeeRow::categoriaId, &MasterFeesCompanion::categoriaId>(QStringLiteral("categoria_id"))
              .references(QStringLiteral("categorias"), QStringLiteral("id"), QStringLiteral("RESTRICT")),
          column<&MasterFeeRow::subcategoriaId, &MasterFeesCompanion::subcategoriaId>(
              QStringLiteral("subcategoria_id"))
              .references(QStringLiteral("subcategorias"), QStringLiteral("id"), QStringLiteral("RESTRICT")),
          column<&MasterFeeRow::amountCents, &MasterFeesCompanion::amountCents>(QStringLiteral("amount_cents"))
              .custom(QStringLiteral("NOT NULL CHECK (amount_cents >= 0)")),
          column<&MasterFeeRow::effectiveFrom, &MasterFeesCompanion::effectiveFrom>(QStringLiteral("effective_from")),
          column<&MasterFeeRow::createdAt, &MasterFeesCompanion::createdAt>(QStringLiteral("created_at"))
              .defaultsToNow(),
      })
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
