#include "reports/infrastructure/sqlite_projection_reader.h"

#include "db/sqlite/executor.h"
#include "db/sqlite/sqlite_connection.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace tallyra {

QString SqliteProjectionReader::sql(qsizetype monthCount)
{
    QStringList values;
    for (qsizetype i = 0; i < monthCount; ++i)
        values << QStringLiteral("(%1, ?, ?)").arg(i);
    // A price is looked up once per service, categoría and month, not once per assignment: the
    // keys are every service with every categoría clients have (a service priced alike for every
    // categoría has one key per month, its categoría NULL). Among prices of the same date the
    // lowest categoría wins: the catalogue lists a service's prices by categoría, then date, and
    // the first of equal dates holds.
    // The assignments of recurring clients are joined to their clients and services once and
    // numbered in display order (client name, service name as text, then ids); the months expand
    // from there, so no month repeats the join and the rows come out keyed by two small numbers.
    return QStringLiteral("WITH months(place, code, first_day) AS (VALUES ")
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
              "listed AS MATERIALIZED ("
              "SELECT c.id AS client_id, c.business_name AS client_name, s.id AS service_id, s.name AS service_name, "
              "a.start_date, a.end_date, a.override_amount_cents, "
              "CASE WHEN s.depende_de_categoria = 0 THEN NULL ELSE c.categoria_id END AS price_categoria, "
              "ROW_NUMBER() OVER (ORDER BY c.business_name, s.name, c.id, s.id, a.id) AS place "
              "FROM service_assignment a INNER JOIN clients c ON c.id = a.client_id AND c.tipo = 'recurring' "
              "INNER JOIN services s ON s.id = a.service_id "
              "WHERE a.start_date <= (SELECT MAX(first_day) FROM months) "
              "AND (a.end_date IS NULL OR a.end_date > (SELECT MIN(first_day) FROM months))) "
              "SELECT m.place, l.place, l.client_id, l.client_name, l.service_id, l.service_name, m.code, "
              "COALESCE(l.override_amount_cents, p.amount_cents) "
              "FROM listed l INNER JOIN months m ON l.start_date <= m.first_day "
              "AND (l.end_date IS NULL OR m.first_day < l.end_date) "
              "LEFT JOIN prices p ON p.service_id = l.service_id AND p.month_code = m.code "
              "AND p.price_categoria IS l.price_categoria "
              "WHERE COALESCE(l.override_amount_cents, p.amount_cents) <> 0");
}

QStringList SqliteProjectionReader::parameters(const QList<ReportMonth>& months)
{
    QStringList params;
    for (const ReportMonth& month : months)
        params << month.code() << month.code() + QStringLiteral("-01");
    return params;
}

QSet<QString> SqliteProjectionReader::tablesRead()
{
    return {QStringLiteral("service_assignment"), QStringLiteral("services"), QStringLiteral("master_fee"),
            QStringLiteral("clients"), QStringLiteral("categorias")};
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
        [statement, params, monthCount = months.size()](db::SqliteConnection& c) {
            // Each month's rows in display order: the statement numbers them, this puts them in place.
            struct Placed {
                qint64 place;
                ProjectionRow row;
            };
            std::vector<std::vector<Placed>> byMonth(static_cast<std::size_t>(monthCount));
            db::SqliteRows read = c.rows(statement, params);
            // A projection repeats a handful of month codes, services and each client's name: share
            // their texts.
            db::RepeatedTexts monthCodes;
            QHash<qint64, QString> services;
            QHash<qint64, QString> clients;
            qsizetype total = 0;
            while (read.next()) {
                const qint64 month = read.integer(0);
                if (month < 0 || month >= monthCount)
                    continue;
                Placed placed{read.integer(1), {}};
                ProjectionRow& row = placed.row;
                row.clientId = read.integer(2);
                auto client = clients.find(row.clientId);
                if (client == clients.end())
                    client = clients.insert(row.clientId, read.text(3));
                row.clientName = *client;
                row.serviceId = read.integer(4);
                auto service = services.find(row.serviceId);
                if (service == services.end())
                    service = services.insert(row.serviceId, read.text(5));
                row.serviceName = *service;
                row.monthCode = monthCodes.of(read.utf8(6));
                row.amount = Money(read.integer(7));
                byMonth[std::size_t(month)].push_back(std::move(placed));
                ++total;
            }
            QList<ProjectionRow> rows;
            rows.reserve(total);
            const auto byPlace = [](const Placed& a, const Placed& b) { return a.place < b.place; };
            for (std::vector<Placed>& month : byMonth) {
                if (!std::is_sorted(month.begin(), month.end(), byPlace))
                    std::sort(month.begin(), month.end(), byPlace);
                for (Placed& placed : month)
                    rows.append(std::move(placed.row));
            }
            return rows;
        },
        statement);
    co_return co_await call;
}

} // namespace tallyra
