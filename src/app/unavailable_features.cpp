#include "app/unavailable_features.h"

#include "db/sqlite/executor.h"

namespace tallyra {

namespace {
// The unreachable co_return is what makes this a coroutine: the error is kept in the task and
// surfaces where the caller awaits it. Without it the throw would leave the call itself, before
// there is a task.
QCoro::Task<void> refuse(UnavailableFeature feature)
{
    throw FeatureUnavailableError(feature);
    co_return;
}
} // namespace

QString unavailableFeatureMessage(UnavailableFeature feature)
{
    const QString suffix = QStringLiteral(" en esta versión de Tallyra.");
    switch (feature) {
    case UnavailableFeature::whatsApp:
        return QStringLiteral("La mensajería por WhatsApp todavía no está disponible") + suffix;
    case UnavailableFeature::flows:
        return QStringLiteral("Los flujos automáticos todavía no están disponibles") + suffix;
    case UnavailableFeature::reports:
        return QStringLiteral("Los reportes y documentos todavía no están disponibles") + suffix;
    case UnavailableFeature::support:
        return QStringLiteral("El soporte desde la aplicación todavía no está disponible") + suffix;
    case UnavailableFeature::updates:
        return QStringLiteral("Las actualizaciones automáticas todavía no están disponibles") + suffix;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new feature has no sentence.
    return QStringLiteral("Esta función todavía no está disponible") + suffix;
}

FeatureUnavailableError::FeatureUnavailableError(UnavailableFeature feature)
    : Error(unavailableFeatureMessage(feature)), m_feature(feature)
{
}

// Counts the rows instead of reading them: 0 gives an empty list, 3 raises the flows error.
QCoro::Task<QList<SubcategoriaDependentFlow>> UnavailableFlowRepository::listAll()
{
    auto count = m_database.select(QStringLiteral("SELECT COUNT(*) FROM flows"));
    const db::QueryResult result = co_await std::move(count);
    // Gives null when the scalar is not an integer; that case falls through to the refusal too, so
    // an unreadable count never passes for no flows.
    const auto* stored = std::get_if<qint64>(&result.scalar());
    if (stored && *stored == 0)
        co_return QList<SubcategoriaDependentFlow>{};
    throw FeatureUnavailableError(UnavailableFeature::flows);
}

QCoro::Task<void> UnavailableFlowEngine::evaluateAndQueueCatchups()
{
    return refuse(UnavailableFeature::flows);
}

QCoro::Task<void> UnavailableSupportApi::submitTicket(QString, QString)
{
    return refuse(UnavailableFeature::support);
}

QCoro::Task<void> UnavailableUpdateService::checkForUpdate()
{
    return refuse(UnavailableFeature::updates);
}

} // namespace tallyra
