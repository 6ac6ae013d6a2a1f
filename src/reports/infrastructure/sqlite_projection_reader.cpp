#include "reports/infrastructure/sqlite_projection_reader.h"

#include "db/sqlite/executor.h"
#include "db/sqlite/sqlite_connection.h"

#include <QHash>

namespace tallyra {

QString SqliteProjectionReader::sql(qsizetype monthCount)
{
    QStringList values;
    for (qsizetype i = 0; i < monthCount; ++i)
        values << QStringLiteral("(?, ?)");
    // A price is looked up once per service, categoría and month, not once per assignment: the
    // keys are every service with every categoría clients have (a service priced alike for every
    // categoría has one key per month, its categoría NULL). Among prices of the same date the
    // lowest categoría wins: the catalogue lists a service's prices by categoría, then date, and
    // the first of equal dates holds.
    return QStringLiteral("WITH months(code, first_day) AS (VALUES ")
        + values.join(QStringLiteral(", "))
        + QStringLiteral(
              "), price_keys AS ("
              "SELECT s.id AS service_id, k.categoria_id AS price_categoria, m.code AS month_code, m.first_day, "
              "1 AS by_categoria FROM services s JOIN (SELECT DISTINCT categoria_id FROM clients) k JOIN months m "
              "WHERE s.depende_de_categoria IS NOT 0 "
              "UNION ALL "
              "SELECT s.id, NULL, m.code, m.first_day, 0 FROM services s JOIN months m WHERE s.depende_de_categoria = 0), "
              "prices AS MATERIALIZED ("
              "SELECT k.service_id, k.price_categoria, k.month_code, "
              "(SELECT f.amount_cents FROM master_fee f WHERE f.service_id = k.service_id "
              "AND (k.by_categoria = 0 OR COALESCE(f.categoria_id, 0) = k.price_categoria) "
              "AND f.effective_from <= k.first_day ORDER BY f.effective_from DESC, f.categoria_id ASC LIMIT 1) "
              "AS amount_cents FROM price_keys k), "
              "projected AS ("
              "SELECT c.id AS client_id, c.business_name AS client_name, s.id AS service_id, s.name AS service_name, "
              "m.code AS month_code, a.id AS assignment_id, "
              "COALESCE(a.override_amount_cents, p.amount_cents) AS amount_cents "
              "FROM service_assignment a INNER JOIN clients c ON c.id = a.client_id AND c.tipo = 'recurring' "
              "INNER JOIN services s ON s.id = a.service_id "
              "INNER JOIN months m ON a.start_date <= m.first_day AND (a.end_date IS NULL OR m.first_day < a.end_date) "
              "LEFT JOIN prices p ON p.service_id = s.id AND p.month_code = m.code "
              "AND p.price_categoria IS (CASE WHEN s.depende_de_categoria = 0 THEN NULL ELSE c.categoria_id END)) "
              "SELECT client_id, client_name, service_id, service_name, month_code, amount_cents FROM projected "
              "WHERE amount_cents IS NOT NULL AND amount_cents <> 0 "
              "ORDER BY month_code, client_name, service_name, client_id, service_id, assignment_id");
}

QStringList SqliteProjectionReader::parameters(const QList<ReportMonth>& months)
{
    QStringList params;
    for (const ReportMonth& month : months)
        params << month.code() << month.code() + QStringLiteral("-01");
    return params;
}

QCoro::Task<QList<ProjectionRow>> SqliteProjectionReader::projectedFees(QList<ReportMonth> months)
{
    if (months.isEmpty())
        co_return QList<ProjectionRow>();
    const QString statement = sql(months.size());
    db::SqlParams params;
    for (const QString& value : parameters(months))
        params.emplace_back(value);
    auto call = m_database->run(
        [statement, params](db::SqliteConnection& c) {
            QList<ProjectionRow> rows;
            db::SqliteRows read = c.rows(statement, params);
            // A projection repeats a handful of month codes, services and each client's name: share
            // their texts.
            db::RepeatedTexts months;
            QHash<qint64, QString> services;
            QHash<qint64, QString> clients;
            while (read.next()) {
                ProjectionRow row;
                row.clientId = read.integer(0);
                auto client = clients.find(row.clientId);
                if (client == clients.end())
                    client = clients.insert(row.clientId, read.text(1));
                row.clientName = *client;
                row.serviceId = read.integer(2);
                auto service = services.find(row.serviceId);
                if (service == services.end())
                    service = services.insert(row.serviceId, read.text(3));
                row.serviceName = *service;
                row.monthCode = months.of(read.utf8(4));
                row.amount = Money(read.integer(5));
                rows.append(std::move(row));
            }
            return rows;
        },
        statement);
    co_return co_await call;
}

} // namespace tallyra
