#pragma once

#include "categories/application/subcategoria_dependencies.h"
#include "core/error.h"

#include <QCoro/QCoroTask>

namespace tallyra {

namespace db {
class DatabaseConnection;
}

// Parts of the product this version does not include yet. Their stand-ins refuse every
// operation with FeatureUnavailableError instead of pretending it worked.
enum class UnavailableFeature { whatsApp, flows, reports, support, updates };

// What the user is told: "… todavía no está(n) disponible(s) en esta versión de Tallyra."
QString unavailableFeatureMessage(UnavailableFeature feature);

class FeatureUnavailableError : public Error {
public:
    explicit FeatureUnavailableError(UnavailableFeature feature);
    QString typeName() const override { return QStringLiteral("FeatureUnavailableError"); }
    UnavailableFeature feature() const { return m_feature; }

private:
    UnavailableFeature m_feature;
};

// The stored flows, as far as they can be told without the flows feature: none stored reads
// as an empty list (nothing can depend on a subcategoría then); any stored flow is refused,
// since its audience cannot be read here.
class UnavailableFlowRepository {
public:
    explicit UnavailableFlowRepository(db::DatabaseConnection& database) : m_database(database) {}
    QCoro::Task<QList<SubcategoriaDependentFlow>> listAll();

private:
    db::DatabaseConnection& m_database;
};

class UnavailableFlowEngine {
public:
    QCoro::Task<void> evaluateAndQueueCatchups();
};

class UnavailableSupportApi {
public:
    QCoro::Task<void> submitTicket(QString subject, QString body);
};

class UnavailableUpdateService {
public:
    QCoro::Task<void> checkForUpdate();
};

} // namespace tallyra
