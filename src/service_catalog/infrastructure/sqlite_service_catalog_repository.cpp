/*
 * Reads and writes the service catalogue in SQLite on the executor passed to each call, so the
 * caller decides which transaction the statements belong to. Table rows become domain values
 * through toService and toFeeEntry, and serviceValues does the reverse for services. Writes that
 * need several statements run a helper coroutine inside db::inTransaction, while single statements
 * go straight to the executor. Input is checked before any statement is sent; after it, unique
 * clashes and zero-row results become catalogue exceptions, and other SQLite errors pass on
 * unchanged.
 */
#include "service_catalog/infrastructure/sqlite_service_catalog_repository.h"

#include "service_catalog/schema/service_catalog_tables.h"
#include "db/table/typed_ops.h"
#include "service_catalog/domain/service_catalog_exceptions.h"
#include "shared/domain/date_functions.h"

#include <QSet>

namespace tallyra {

namespace {

// parseOrThrow refuses a stored tipo outside the known codes, so one bad row makes a whole list
// read throw.
Service toService(const ServiceRow& row)
{
    return Service(row.id, row.code, row.name, parseOrThrow<Periodicity>(row.periodicity), row.active,
                   parseOrThrow<ServiceTipo>(row.tipo), row.dependeDeCategoria);
}

FeeEntry toFeeEntry(const MasterFeeRow& row)
{
    // A NULL categoría becomes 0, the value FeeEntry uses for none.
    return FeeEntry(row.id, row.serviceId, row.categoriaId.value_or(0), Money(row.amountCents),
                    parseDateOnly(row.effectiveFrom));
}

// SQLite's message names the columns, as in "UNIQUE constraint failed: services.code". Testing for
// `where` as well keeps a clash on some other constraint from being reported as this one.
bool isUniqueClash(const db::SqliteException& error, QStringView where)
{
    const QString& text = error.sqliteMessage();
    return text.contains(QLatin1String("UNIQUE constraint failed")) && text.contains(where);
}

ServicesCompanion serviceValues(const Service& service)
{
    // The id is left out on purpose of both uses: an insert lets the database number the row, and
    // an update finds it by its WHERE clause.
    ServicesCompanion values = ServicesCompanion::insert(service.code(), service.name(), codeOf(service.periodicity()));
    values.active = service.active();
    values.tipo = codeOf(service.tipo());
    values.dependeDeCategoria = service.dependeDeCategoria();
    return values;
}

// The query must have one "?" for the id and select a COUNT(*). Such a query returns one row even
// when nothing matches, so the scalar is then 0, not absent.
QCoro::Task<qint64> countWhere(db::Executor& executor, QString sql, qint64 id)
{
    db::SqlParams params;
    params.push_back(id);
    auto task = executor.select(std::move(sql), std::move(params));
    const db::QueryResult result = co_await std::move(task);
    co_return std::get<qint64>(result.scalar());
}

// Must run inside a transaction, as createService does. The service goes first because the
// eligibility rows need its new id: with id 12 and base categorías 1 and 3, the second statement
// adds (12, 1) and (12, 3). With no base categoría it adds nothing and the service is still
// created.
QCoro::Task<qint64> insertService(db::Executor& tx, Service service)
{
    auto insert = db::insertRow(tx, servicesTable(), serviceValues(service));
    const qint64 id = co_await std::move(insert);
    db::SqlParams params;
    params.push_back(id);
    auto eligible = tx.execute(QStringLiteral("INSERT INTO service_category_eligibility (service_id, categoria_id) "
                                              "SELECT ?, c.id FROM categorias c WHERE c.es_base = 1"),
                               std::move(params));
    co_await std::move(eligible);
    co_return id;
}

QCoro::Task<void> replaceEligibility(db::Executor& tx, qint64 serviceId, QList<qint64> categoriaIds)
{
    // One job on the worker: the delete and every insert, inside the transaction around it.
    auto call = tx.run([serviceId, categoriaIds](db::SqliteConnection& c) {
        // Clearing first makes this a replacement and not an addition; an empty list therefore
        // leaves the service with no eligible categoría.
        c.execute(QStringLiteral("DELETE FROM service_category_eligibility WHERE service_id = ?"), {serviceId});
        QSet<qint64> seen;
        for (qint64 categoriaId : categoriaIds) {
            // Repeats are skipped so that no pair is inserted twice: [3, 1, 3] inserts 3 and then
            // 1.
            if (seen.contains(categoriaId))
                continue;
            seen.insert(categoriaId);
            c.execute(QStringLiteral("INSERT INTO service_category_eligibility (service_id, categoria_id) VALUES (?, ?)"),
                      {serviceId, categoriaId});
        }
    });
    co_await std::move(call);
}

QCoro::Task<void> deleteServiceChecked(db::Executor& tx, qint64 id)
{
    // All three reads before deciding, as one consistent view inside the transaction.
    auto fees = countWhere(tx, QStringLiteral("SELECT COUNT(*) FROM master_fee WHERE service_id = ?"), id);
    const qint64 feeRows = co_await std::move(fees);
    auto assignments = countWhere(tx, QStringLiteral("SELECT COUNT(*) FROM service_assignment WHERE service_id = ?"), id);
    const qint64 assignmentRows = co_await std::move(assignments);
    auto entries = countWhere(tx, QStringLiteral("SELECT COUNT(*) FROM ledger_entry WHERE service_id = ?"), id);
    const qint64 ledgerRows = co_await std::move(entries);
    // References are tested before existence, so an id that has price rows but no service row
    // reports references. With counts 2, 0 and 0 it throws and nothing is deleted.
    if (feeRows > 0 || assignmentRows > 0 || ledgerRows > 0)
        throw ServiceHasReferencesException(id);
    db::SqlParams params;
    params.push_back(id);
    auto remove = tx.execute(QStringLiteral("DELETE FROM services WHERE id = ?"), std::move(params));
    const db::ExecResult result = co_await std::move(remove);
    // Three zero counts also fit an id that does not exist; the number of deleted rows tells the
    // two cases apart.
    if (result.changes == 0)
        throw ServiceNotFoundException(id);
}

// One "?" per id, comma-separated, each id appended to `params`.
QString boundIds(const QList<qint64>& ids, db::SqlParams& params)
{
    // Ids 4, 7 and 9 give "?,?,?" and three parameters in that order. Parameters already in the
    // list keep their place, so the marks must stand in the final SQL in the order of the appends.
    // Callers deal with an empty list beforehand.
    QStringList marks;
    for (qint64 id : ids) {
        marks.append(QStringLiteral("?"));
        params.push_back(id);
    }
    return marks.join(QLatin1Char(','));
}

// The price rows `tail` selects, mapped.
QCoro::Task<QList<FeeEntry>> selectFeeEntries(db::Executor& executor, QString tail, db::SqlParams params)
{
    // `tail` is the SQL after the table name, and `params` must match its "?" marks. The mapping
    // keeps the row order, which matters because MasterFee::priceAtFor settles equal dates by
    // position.
    auto select = db::selectAll(executor, masterFeesTable(), std::move(tail), std::move(params));
    const std::vector<MasterFeeRow> rows = co_await std::move(select);
    QList<FeeEntry> entries;
    entries.reserve(qsizetype(rows.size()));
    for (const MasterFeeRow& row : rows)
        entries.append(toFeeEntry(row));
    co_return entries;
}

} // namespace

bool SqliteServiceCatalogRepository::isValidCode(const QString& code)
{
    if (code.isEmpty())
        return false;
    for (QChar ch : code) {
        const char16_t u = ch.unicode();
        // Explicit ranges, since QChar's letter tests would also accept accented and uppercase
        // letters. "iva-21" passes; "IVA" and "año" do not.
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-';
        if (!ok)
            return false;
    }
    return true;
}

void SqliteServiceCatalogRepository::validateService(const Service& service)
{
    // Trimming serves the test alone: a name with outer blanks is accepted and stored as typed.
    // When name and code are both bad, the name is the one reported.
    if (service.name().trimmed().isEmpty())
        throw InvalidServiceNameException();
    if (!isValidCode(service.code()))
        throw InvalidServiceCodeException(service.code());
}

QCoro::Task<Service> SqliteServiceCatalogRepository::getService(db::Executor& executor, qint64 id)
{
    db::SqlParams params;
    params.push_back(id);
    auto select = db::selectAll(executor, servicesTable(), QStringLiteral("WHERE id = ?"), std::move(params));
    const std::vector<ServiceRow> rows = co_await std::move(select);
    if (rows.empty())
        throw ServiceNotFoundException(id);
    co_return toService(rows.front());
}

QCoro::Task<ServiceWithEligibility> SqliteServiceCatalogRepository::getServiceWithEligibility(db::Executor& executor,
                                                                                            qint64 id)
{
    // Reading the service first makes an unknown id throw; the eligibility query alone would just
    // return an empty list. These are two separate reads, so they are certain to match each other
    // only when the executor is a transaction.
    auto get = getService(executor, id);
    Service service = co_await std::move(get);
    auto list = listEligibility(executor, id);
    QList<qint64> eligibility = co_await std::move(list);
    co_return ServiceWithEligibility(std::move(service), std::move(eligibility));
}

QCoro::Task<QList<Service>> SqliteServiceCatalogRepository::listServices(db::Executor& executor)
{
    // ES is not one of SQLite's built-in collations, so the connection must have registered it or
    // this query fails.
    auto select = db::selectAll(executor, servicesTable(), QStringLiteral("ORDER BY code COLLATE ES ASC"));
    const std::vector<ServiceRow> rows = co_await std::move(select);
    QList<Service> services;
    services.reserve(qsizetype(rows.size()));
    for (const ServiceRow& row : rows)
        services.append(toService(row));
    co_return services;
}

QCoro::Task<QList<Service>> SqliteServiceCatalogRepository::listServicesByIds(db::Executor& executor, QList<qint64> ids)
{
    if (ids.isEmpty())
        co_return QList<Service>();
    db::SqlParams params;
    // IN tests each row once, so a repeated id does not repeat its service: [5, 5, 9] returns at
    // most two.
    QString tail = QStringLiteral("WHERE id IN (") + boundIds(ids, params) + QLatin1Char(')');
    auto select = db::selectAll(executor, servicesTable(), std::move(tail), std::move(params));
    const std::vector<ServiceRow> rows = co_await std::move(select);
    QList<Service> services;
    for (const ServiceRow& row : rows)
        services.append(toService(row));
    co_return services;
}

QCoro::Task<QList<qint64>> SqliteServiceCatalogRepository::listEligibility(db::Executor& executor, qint64 serviceId)
{
    db::SqlParams params;
    params.push_back(serviceId);
    auto select = executor.select(
        QStringLiteral("SELECT categoria_id FROM service_category_eligibility WHERE service_id = ? ORDER BY categoria_id"),
        std::move(params));
    const db::QueryResult result = co_await std::move(select);
    QList<qint64> ids;
    // An unknown service id gives an empty list here, the same as a service without eligible
    // categorías.
    for (const auto& row : result.rows)
        ids.append(std::get<qint64>(row.at(0)));
    co_return ids;
}

QCoro::Task<void> SqliteServiceCatalogRepository::setEligibility(db::Executor& executor, qint64 serviceId,
                                                                QList<qint64> categoriaIds)
{
    // A savepoint inside the caller's transaction, a transaction of its own otherwise:
    // a failure half-way leaves the previous set.
    auto task = db::inTransaction(executor, [serviceId, categoriaIds](db::Executor& tx) {
        // The lambda is a plain function that hands on the coroutine's task. replaceEligibility
        // takes its ids by value, so its frame owns copies and does not depend on the lambda's
        // captures still existing when it resumes.
        return replaceEligibility(tx, serviceId, categoriaIds);
    });
    co_await std::move(task);
}

QCoro::Task<qint64> SqliteServiceCatalogRepository::createService(db::Executor& executor, Service service)
{
    validateService(service);
    const QString code = service.code();
    try {
        // The service and its default eligibility stand or fall together.
        auto task = db::inTransaction(executor, [service](db::Executor& tx) { return insertService(tx, service); });
        // Awaited inside the try because a task's exception surfaces at the co_await; awaiting it
        // outside would bypass the translation below.
        const qint64 id = co_await std::move(task);
        co_return id;
    } catch (const db::SqliteException& error) {
        // The unique constraint itself detects the duplicate, so no lookup beforehand is needed,
        // and none could go stale before the insert.
        if (isUniqueClash(error, u"services.code"))
            throw ServiceCodeAlreadyExistsException(code);
        throw;
    }
}

QCoro::Task<void> SqliteServiceCatalogRepository::updateService(db::Executor& executor, Service service)
{
    validateService(service);
    db::SqlParams where;
    where.push_back(service.id());
    qint64 changed = 0;
    try {
        // Writes all the columns serviceValues sets, including active, so the caller must pass the
        // complete service and not just the changed fields.
        auto update = db::updateRows(executor, servicesTable(), serviceValues(service), QStringLiteral("id = ?"),
                                     std::move(where));
        changed = co_await std::move(update);
    } catch (const db::SqliteException& error) {
        if (isUniqueClash(error, u"services.code"))
            throw ServiceCodeAlreadyExistsException(service.code());
        throw;
    }
    // SQLite counts a matched row even if its values stay the same, so saving an unchanged service
    // does not end up here.
    if (changed == 0)
        throw ServiceNotFoundException(service.id());
}

QCoro::Task<void> SqliteServiceCatalogRepository::deactivateService(db::Executor& executor, qint64 id)
{
    db::SqlParams params;
    params.push_back(id);
    auto update = executor.execute(QStringLiteral("UPDATE services SET active = 0 WHERE id = ?"), std::move(params));
    const db::ExecResult result = co_await std::move(update);
    // Deactivating a service that is already inactive still matches its row and succeeds.
    if (result.changes == 0)
        throw ServiceNotFoundException(id);
}

QCoro::Task<void> SqliteServiceCatalogRepository::deleteService(db::Executor& executor, qint64 id)
{
    // The reference counts and the delete share one transaction, so the decision and the removal
    // rest on the same data. An exception thrown by the check leaves through the co_await below.
    auto task = db::inTransaction(executor, [id](db::Executor& tx) {
        return deleteServiceChecked(tx, id);
    });
    co_await std::move(task);
}

QCoro::Task<QList<FeeEntry>> SqliteServiceCatalogRepository::listFeeEntries(db::Executor& executor, qint64 serviceId)
{
    db::SqlParams params;
    params.push_back(serviceId);
    // This method is not a coroutine: it returns the helper's task directly. The helper takes the
    // SQL and parameters by value, so nothing refers to these locals afterwards, but the executor
    // must outlive the task. SQLite sorts NULL first, so rows without a categoría lead the list.
    return selectFeeEntries(executor, QStringLiteral("WHERE service_id = ? ORDER BY categoria_id ASC, effective_from ASC"),
                            std::move(params));
}

QCoro::Task<QList<FeeEntry>> SqliteServiceCatalogRepository::listFeeEntriesOf(db::Executor& executor,
                                                                             QList<qint64> serviceIds)
{
    if (serviceIds.isEmpty())
        co_return QList<FeeEntry>();
    db::SqlParams params;
    // Asking for [9, 4] returns the rows of service 4 first, so callers must group by serviceId(),
    // not by request order. The final id fixes the order of rows equal in the other three columns,
    // where the first one wins in MasterFee::priceAtFor.
    QString tail = QStringLiteral("WHERE service_id IN (") + boundIds(serviceIds, params)
        + QStringLiteral(") ORDER BY service_id ASC, categoria_id ASC, effective_from ASC, id ASC");
    auto select = selectFeeEntries(executor, std::move(tail), std::move(params));
    co_return co_await std::move(select);
}

QCoro::Task<qint64> SqliteServiceCatalogRepository::addFeeEntry(db::Executor& executor, FeeEntry entry)
{
    if (entry.amount().cents() < 0)
        throw InvalidAmountException();
    // The entry's own id is ignored; the caller gets the id of the new row.
    MasterFeesCompanion values =
        MasterFeesCompanion::insert(entry.serviceId(), entry.amount().cents(), formatDateOnly(entry.from()));
    // 0 is written as the number 0, not as NULL, though both read back as 0. The difference
    // matters to a unique constraint, where SQLite treats NULLs as distinct from one another.
    values.categoriaId = std::optional<qint64>(entry.categoriaId());
    try {
        auto insert = db::insertRow(executor, masterFeesTable(), values);
        const qint64 id = co_await std::move(insert);
        co_return id;
    } catch (const db::SqliteException& error) {
        // The table name alone is enough to match, because SQLite puts it before each column in
        // the message.
        if (isUniqueClash(error, u"master_fee"))
            throw FeeEntryAlreadyExistsException();
        throw;
    }
}

QCoro::Task<void> SqliteServiceCatalogRepository::updateFeeEntry(db::Executor& executor, FeeEntry entry)
{
    // The smallest price an edit accepts is 1 cent.
    if (entry.amount().cents() <= 0)
        throw InvalidAmountException();
    db::SqlParams params;
    // Pushed in the order of the "?" marks below: amount, date, id. Swapping amount and id would
    // still bind, as both are integers.
    params.push_back(entry.amount().cents());
    params.push_back(formatDateOnly(entry.from()));
    params.push_back(entry.id());
    db::ExecResult result;
    try {
        auto update = executor.execute(
            QStringLiteral("UPDATE master_fee SET amount_cents = ?, effective_from = ? WHERE id = ?"), std::move(params));
        result = co_await std::move(update);
    } catch (const db::SqliteException& error) {
        // Moving a row to a date already taken by another row of the same service and categoría is
        // what can clash here.
        if (isUniqueClash(error, u"master_fee"))
            throw FeeEntryAlreadyExistsException();
        throw;
    }
    if (result.changes == 0)
        throw FeeEntryNotFoundException(entry.id());
}

QCoro::Task<void> SqliteServiceCatalogRepository::deleteFeeEntry(db::Executor& executor, qint64 id)
{
    db::SqlParams params;
    params.push_back(id);
    auto remove = executor.execute(QStringLiteral("DELETE FROM master_fee WHERE id = ?"), std::move(params));
    const db::ExecResult result = co_await std::move(remove);
    // The delete doubles as the existence check, so deleting the same id twice throws the second
    // time.
    if (result.changes == 0)
        throw FeeEntryNotFoundException(id);
}

} // namespace tallyra
