#pragma once

#include "db/table/table.h"

#include <optional>

namespace tallyra {

struct ServiceRow {
    qint64 id = 0;
    QString code;
    QString name;
    QString periodicity;
    bool active = true;
    QString tipo;
    bool dependeDeCategoria = true;
    QString priceLevel;
    QDateTime createdAt;
    bool operator==(const ServiceRow&) const = default;
};

struct ServicesCompanion {
    db::Value<qint64> id;
    db::Value<QString> code;
    db::Value<QString> name;
    db::Value<QString> periodicity;
    db::Value<bool> active;
    db::Value<QString> tipo;
    db::Value<bool> dependeDeCategoria;
    db::Value<QString> priceLevel;
    db::Value<QDateTime> createdAt;

    static ServicesCompanion insert(QString code, QString name, QString periodicity);
};

class ServicesTable final : public db::Table<ServiceRow, ServicesCompanion> {
public:
    ServicesTable();
};

const ServicesTable& servicesTable();

struct ServiceCategoryEligibilityRow {
    qint64 serviceId = 0;
    qint64 categoriaId = 0;
    bool operator==(const ServiceCategoryEligibilityRow&) const = default;
};

struct ServiceCategoryEligibilityCompanion {
    db::Value<qint64> serviceId;
    db::Value<qint64> categoriaId;
    db::Value<qint64> rowid;

    static ServiceCategoryEligibilityCompanion insert(qint64 serviceId, qint64 categoriaId);
};

class ServiceCategoryEligibilityTable final
    : public db::Table<ServiceCategoryEligibilityRow, ServiceCategoryEligibilityCompanion> {
public:
    ServiceCategoryEligibilityTable();
};

const ServiceCategoryEligibilityTable& serviceCategoryEligibilityTable();

struct MasterFeeRow {
    qint64 id = 0;
    qint64 serviceId = 0;
    std::optional<qint64> categoriaId;
    std::optional<qint64> subcategoriaId;
    qint64 amountCents = 0;
    QString effectiveFrom;
    QDateTime createdAt;
    bool operator==(const MasterFeeRow&) const = default;
};

struct MasterFeesCompanion {
    db::Value<qint64> id;
    db::Value<qint64> serviceId;
    db::Value<std::optional<qint64>> categoriaId;
    db::Value<std::optional<qint64>> subcategoriaId;
    db::Value<qint64> amountCents;
    db::Value<QString> effectiveFrom;
    db::Value<QDateTime> createdAt;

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
