/*
 * Reads and writes clients and their service assignments in SQLite through the executor that each
 * call receives. Reads go through shared select helpers that run the statement and map its rows in
 * one job, with clientFromRow and assignmentFromRow turning a row into a domain object. Creating a
 * client or an assignment and updating a client run in a transaction: the checks come first, then
 * the write, and a clash on the CUIT index becomes a domain refusal. Texts that do not parse
 * travel with the client as stored texts, so that a later update can keep them.
 */
#include "client/infrastructure/sqlite_client_repository.h"

#include "shared/domain/text_limits.h"

#include "categories/domain/categoria_exceptions.h"
#include "client/domain/errors.h"
#include "client/schema/client_tables.h"
#include "db/sqlite/sqlite_connection.h"
#include "db/table/typed_ops.h"
#include "service_catalog/domain/service_catalog_exceptions.h"
#include "service_catalog/domain/service_tipo.h"
#include "shared/domain/date_functions.h"
#include "shared/logging/logger.h"

#include <QHash>

#include <functional>

namespace tallyra {

namespace {

Logger logger()
{
    return Logger::get(QStringLiteral("tallyra.client.sqlite_repository"));
}

// The Spanish order of the names (accents and case do not decide, ñ after n) as the stored
// collation key holds it (client_sort_keys.h), equal names by id: the index on the key gives the
// rows in this order without sorting them.
const QString kOrderByName = QStringLiteral("ORDER BY sort_key, id");

// The model has no separate state for a missing text: an empty one is stored as NULL, and the row
// mappers turn NULL back into an empty string.
std::optional<QString> nullWhenEmpty(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// "?, ?, ?" for an IN list, with the ids appended to the parameters.
QString placeholders(const QList<qint64>& ids, db::SqlParams& params)
{
    QStringList marks;
    for (const qint64 id : ids) {
        marks << QStringLiteral("?");
        // Mark and parameter are added in the same pass, so the nth mark binds the nth id: ids 4
        // and 9 give "?, ?" and append 4, then 9. An empty list would give "IN ()" with nothing to
        // match, which is why the callers return before they get here.
        params.emplace_back(id);
    }
    return marks.join(QStringLiteral(", "));
}

// Reads the integer only when the value holds one. NULL or text gives nothing and is not
// converted, so callers choose their own fallback, mostly 0.
std::optional<qint64> integerOf(const db::SqlValue& value)
{
    if (const qint64* number = std::get_if<qint64>(&value))
        return *number;
    return std::nullopt;
}

std::optional<QString> textOf(const db::SqlValue& value)
{
    if (const QString* text = std::get_if<QString>(&value))
        return *text;
    return std::nullopt;
}

// The column text of a CUIT, phone or e-mail on update: the stored text while it still reads as
// the same value (an old "+54 9 11 4555-1234" is not rewritten as "541145551234" by an edit of
// something else); otherwise the parsed value's own text; otherwise the stored text when it does
// not parse (the user could neither see nor change a value that the model cannot hold, so erasing
// it would lose data); otherwise NULL.
template <typename Parsed, typename ParseFn>
std::optional<QString> columnText(const std::optional<Parsed>& value, const QString& (Parsed::*text)() const,
                                  const std::optional<QString>& storedText, ParseFn tryParse)
{
    // Both sides are compared as parsed values, not as texts, so a difference in punctuation alone
    // does not count as a change. Without a stored text the parsed value's own text is written.
    if (value)
        return storedText && tryParse(storedText) == value ? storedText : ((*value).*text)();
    // Reached only when the client holds no value. A stored text that does parse was visible to
    // the user, so its absence now means that it was removed, and the column becomes NULL.
    if (storedText && !tryParse(storedText))
        return storedText;
    return std::nullopt;
}

// Builds the column values for both an insert and a whole-row update. The update has to weigh the
// stored texts through columnText; a new client has no earlier column text to keep. The parent
// link is not among the values, so saving a client leaves parent_id as it is: setParentId is the
// method here that writes it.
ClientsCompanion companionOf(const Client& client, bool update)
{
    ClientsCompanion values;
    values.businessName = client.businessName();
    values.categoriaId = client.categoriaId();
    if (update) {
        values.cuit = columnText(client.cuit(), &Cuit::digits, client.storedCuitText(),
                                 [](const std::optional<QString>& t) { return Cuit::tryParse(t); });
        values.phone = columnText(client.phone(), &PhoneNumber::digits, client.storedPhoneText(),
                                  [](const std::optional<QString>& t) { return PhoneNumber::tryParse(t); });
        values.email = columnText(client.email(), &Email::address, client.storedEmailText(),
                                  [](const std::optional<QString>& t) { return Email::tryParse(t); });
        // Assigned even when it is empty, so that removing the subcategoría writes NULL. The
        // insert below sets the column only when there is a value, since a new row has nothing to
        // clear.
        values.subcategoriaId = client.subcategoriaId();
    } else {
        values.cuit = client.cuit() ? std::optional<QString>(client.cuit()->digits()) : std::nullopt;
        values.phone = client.phone() ? std::optional<QString>(client.phone()->digits()) : std::nullopt;
        values.email = client.email() ? std::optional<QString>(client.email()->address()) : std::nullopt;
        if (client.subcategoriaId())
            values.subcategoriaId = client.subcategoriaId();
    }
    values.address = nullWhenEmpty(client.address());
    values.status = codeOf(client.status());
    values.notes = nullWhenEmpty(client.notes());
    values.tipo = codeOf(client.tipo());
    values.whatsappConsentState = codeOf(client.whatsappConsentState());
    values.whatsappConsentDate = client.whatsappConsentDate();
    values.whatsappConsentMethod = client.whatsappConsentMethod()
        ? std::optional<QString>(codeOf(*client.whatsappConsentMethod()))
        : std::nullopt;
    values.ownerUserId = client.ownerUserId();
    return values;
}

// A NOT NULL column of the current row. A value of another storage class than the column's goes
// through the table's own conversion, as a generic read of the row would.
template <typename T>
T requiredValue(const db::SqliteRows& rows, int index, QLatin1String column)
{
    // A negative index means that the result does not have the column at all. It is told apart
    // from a NULL only for the message, and it must be tested first because isNull needs a real
    // position.
    const bool present = index >= 0;
    if (!present || rows.isNull(index))
        throw db::RowMappingException(QStringLiteral("Column %1 is NOT NULL but the row holds %2")
                                          .arg(column, present ? QStringLiteral("NULL") : QStringLiteral("no value")));
    if constexpr (std::is_same_v<T, qint64>) {
        if (rows.type(index) == db::SqlType::integer)
            return rows.integer(index);
    } else if constexpr (std::is_same_v<T, QString>) {
        if (rows.type(index) == db::SqlType::text)
            return rows.text(index);
    }
    return db::FieldTraits<T>::fromSql(rows.value(index));
}

template <typename T>
std::optional<T> nullableValue(const db::SqliteRows& rows, int index)
{
    if (index < 0 || rows.isNull(index))
        return std::nullopt;
    // The empty column name is harmless here: requiredValue uses the name only in its exception
    // for a missing or NULL value, and both cases have just been ruled out.
    return requiredValue<T>(rows, index, QLatin1String());
}

// A code column (status, tipo, consent): its few values share one string each.
QString codeValue(const db::SqliteRows& rows, int index, QLatin1String column, db::RepeatedTexts& codes)
{
    if (index >= 0 && rows.type(index) == db::SqlType::text)
        return codes.of(rows.utf8(index));
    // Reached for a missing column, a NULL or a value that is not text. The first two throw with
    // the column's name; the last goes through the table's conversion and does not share its
    // string.
    return requiredValue<QString>(rows, index, column);
}

std::optional<QString> nullableCode(const db::SqliteRows& rows, int index, db::RepeatedTexts& codes)
{
    if (index < 0 || rows.isNull(index))
        return std::nullopt;
    return codeValue(rows, index, QLatin1String(), codes);
}

// Maps a select of client rows while SQLite steps through them: a list of thousands of clients
// never exists as a generic result first (memory that a first read must fault in). The columns a
// client does not keep (created_at) are not read.
QList<Client> clientsFrom(db::SqliteRows rows)
{
    // The positions are looked up by name once, before the loop. The select asks for *, so the
    // order of the columns in the table does not matter to the mapping, and no row pays for a
    // search by name.
    const auto at = [&rows](const char* column) { return rows.indexOf(QLatin1StringView(column)); };
    const int id = at("id"), businessName = at("business_name"), cuit = at("cuit"), categoriaId = at("categoria_id"),
              subcategoriaId = at("subcategoria_id"), phone = at("phone"), email = at("email"),
              address = at("address"), status = at("status"), notes = at("notes"), tipo = at("tipo"),
              parentId = at("parent_id"), consentState = at("whatsapp_consent_state"),
              consentDate = at("whatsapp_consent_date"), consentMethod = at("whatsapp_consent_method"),
              ownerUserId = at("owner_user_id");
    // One store per column, declared outside the loop: created anew for each row they would have
    // nothing to share.
    db::RepeatedTexts statuses, tipos, consentStates, consentMethods, owners;
    QList<Client> clients;
    while (rows.next()) {
        ClientRow row;
        row.id = requiredValue<qint64>(rows, id, QLatin1String("id"));
        row.businessName = requiredValue<QString>(rows, businessName, QLatin1String("business_name"));
        row.cuit = nullableValue<QString>(rows, cuit);
        row.categoriaId = requiredValue<qint64>(rows, categoriaId, QLatin1String("categoria_id"));
        row.subcategoriaId = nullableValue<qint64>(rows, subcategoriaId);
        row.phone = nullableValue<QString>(rows, phone);
        row.email = nullableValue<QString>(rows, email);
        row.address = nullableValue<QString>(rows, address);
        row.status = codeValue(rows, status, QLatin1String("status"), statuses);
        row.notes = nullableValue<QString>(rows, notes);
        row.tipo = codeValue(rows, tipo, QLatin1String("tipo"), tipos);
        row.parentId = nullableValue<qint64>(rows, parentId);
        row.whatsappConsentState =
            codeValue(rows, consentState, QLatin1String("whatsapp_consent_state"), consentStates);
        // The column holds whole seconds since 1970 in UTC: 86400 reads as 1970-01-02 00:00:00
        // UTC. A NULL leaves the date unset.
        if (const std::optional<qint64> seconds = nullableValue<qint64>(rows, consentDate))
            row.whatsappConsentDate = QDateTime::fromSecsSinceEpoch(*seconds, Qt::UTC);
        row.whatsappConsentMethod = nullableCode(rows, consentMethod, consentMethods);
        // Few users own clients: their ids repeat like codes.
        row.ownerUserId = nullableCode(rows, ownerUserId, owners);
        // The move selects the overload that takes the texts out of the row instead of copying
        // them. The row is a fresh object in each turn of the loop, so nothing is read from it
        // afterwards.
        clients.append(SqliteClientRepository::clientFromRow(std::move(row)));
    }
    return clients;
}

QList<ServiceAssignment> assignmentsFromRows(const std::vector<AssignmentRow>& rows)
{
    QList<ServiceAssignment> assignments;
    assignments.reserve(qsizetype(rows.size()));
    for (const AssignmentRow& row : rows)
        assignments.append(SqliteClientRepository::assignmentFromRow(row));
    return assignments;
}

// The statement and the mapping of its rows run as one job on the worker: a list of thousands of
// clients costs the UI thread nothing, and no second turn of the event loop sits between them.
QCoro::Task<QList<Client>> selectClients(db::Executor& executor, QString tail, db::SqlParams params)
{
    // The tail is everything that follows the table name: "WHERE id = ?" gives SELECT * FROM the
    // clients table WHERE id = ?. An empty tail selects the whole table in no set order.
    QString sql = QStringLiteral("SELECT * FROM ") + db::quoteIdentifier(clientsTable().sqlName);
    if (!tail.isEmpty())
        sql += QLatin1Char(' ') + tail;
    // The job owns its SQL and parameters because it runs apart from this function. The parameters
    // are moved in, but sql is copied: the same call passes it as the second argument, and the
    // order in which arguments are evaluated is not fixed, so a move could leave that argument
    // empty.
    auto call = executor.run(
        [sql, params = std::move(params)](db::SqliteConnection& c) {
            return clientsFrom(c.rows(sql, params));
        },
        sql);
    co_return co_await call;
}

QCoro::Task<QList<ServiceAssignment>> selectAssignments(db::Executor& executor, QString tail, db::SqlParams params)
{
    QString sql = QStringLiteral("SELECT * FROM ") + db::quoteIdentifier(serviceAssignmentsTable().sqlName);
    if (!tail.isEmpty())
        sql += QLatin1Char(' ') + tail;
    auto call = executor.run(
        [sql, params = std::move(params)](db::SqliteConnection& c) {
            // Unlike the clients, assignments pass through a generic result and the table's own
            // row type before they become domain objects. All of these steps still happen inside
            // the job.
            return assignmentsFromRows(serviceAssignmentsTable().mapAll(c.query(sql, params)));
        },
        sql);
    co_return co_await call;
}

// A missing client is an empty result here, not an error. getClient and updateClientIn turn it
// into ClientNotFoundException, while findParentOf passes it on as "no parent".
QCoro::Task<std::optional<Client>> selectClientById(db::Executor& executor, qint64 clientId)
{
    db::SqlParams params;
    params.emplace_back(clientId);
    auto select = selectClients(executor, QStringLiteral("WHERE id = ?"), std::move(params));
    const QList<Client> clients = co_await std::move(select);
    if (clients.isEmpty())
        co_return std::nullopt;
    co_return clients.first();
}

void checkBusinessName(const Client& client)
{
    // A name of spaces alone is refused. The trimmed text serves only for this test: companionOf
    // writes the name just as the client holds it.
    if (client.businessName().trimmed().isEmpty())
        throw InvalidBusinessNameException();
}

void checkReasonLength(const QString& reason)
{
    // The length is counted in UTF-16 units, as QString counts it, so a character outside the
    // basic plane takes two. A reason of exactly the maximum length is accepted.
    if (reason.size() > kAssignmentReasonMaxLength)
        throw ClientTextTooLongException(QStringLiteral("override_reason"), reason.size(), kAssignmentReasonMaxLength);
}

// A subcategoría must exist and belong to the client's categoría.
QCoro::Task<void> checkSubcategoria(db::Executor& executor, Client client)
{
    // No subcategoría is valid and needs no query. The client is a parameter by value, so the
    // coroutine keeps its own copy while it waits for the database.
    if (!client.subcategoriaId())
        co_return;
    const qint64 subcategoriaId = *client.subcategoriaId();
    db::SqlParams params;
    params.emplace_back(subcategoriaId);
    auto select = executor.select(QStringLiteral("SELECT categoria_id FROM subcategorias WHERE id = ?"),
                                  std::move(params));
    const db::QueryResult result = co_await std::move(select);
    if (result.isEmpty())
        throw SubcategoriaNotFoundException(subcategoriaId);
    // With a client in categoría 3 and a subcategoría 8 stored under 5, the mismatch is reported
    // as (8, 3, 5). An empty result of integerOf never equals the client's categoría, so it is
    // refused as well and reported as 0.
    const std::optional<qint64> actual = integerOf(result.scalar());
    if (actual != client.categoriaId())
        throw SubcategoriaCategoriaMismatchException(subcategoriaId, client.categoriaId(), actual.value_or(0));
}

// SQLite names the column in its message, as in "UNIQUE constraint failed: clients.cuit". Both
// parts are required, so that a clash on another column, or another kind of error, is not
// presented to the user as a duplicate CUIT.
bool isCuitConflict(const db::SqliteException& error)
{
    const QString& text = error.sqliteMessage();
    return text.contains(QStringLiteral("UNIQUE constraint failed")) && text.contains(QStringLiteral("clients.cuit"));
}

// The duplicate-CUIT refusal, naming the client that holds the CUIT when it can be found.
QCoro::Task<CuitAlreadyExistsException> cuitConflict(db::Executor& executor, SqliteClientRepository& store,
                                                     Client client, std::optional<qint64> excludeId)
{
    // The exception is returned, not thrown, so that the caller decides where to raise it. It
    // carries as much as is known: nothing without a CUIT, the CUIT alone when no holder is found,
    // otherwise also the holder's id and name.
    if (!client.cuit())
        co_return CuitAlreadyExistsException(std::nullopt, std::nullopt, std::nullopt);
    auto find = store.findByCuit(executor, *client.cuit(), excludeId);
    const std::optional<Client> holder = co_await std::move(find);
    if (!holder)
        co_return CuitAlreadyExistsException(client.cuit(), std::nullopt, std::nullopt);
    co_return CuitAlreadyExistsException(client.cuit(), holder->id(), holder->businessName());
}

QCoro::Task<void> writeEndDate(db::Executor& executor, qint64 assignmentId, QDateTime endDate)
{
    db::SqlParams params;
    // Only the date is kept; the time of day is dropped. The parameters follow the order of the
    // marks in the statement: date first, id second.
    params.emplace_back(formatDateOnly(endDate));
    params.emplace_back(assignmentId);
    auto update = executor.execute(QStringLiteral("UPDATE service_assignment SET end_date = ? WHERE id = ?"),
                                   std::move(params));
    const db::ExecResult result = co_await std::move(update);
    // SQLite counts a matched row as changed even when the new value equals the old one. Zero
    // therefore means that no assignment has this id, and writing the same end date twice is no
    // error.
    if (result.changes == 0)
        throw AssignmentNotFoundException(assignmentId);
}

} // namespace

// ---- Row mapping --------------------------------------------------------------------------

Client SqliteClientRepository::clientFromRow(const ClientRow& row)
{
    // The explicit copy is a temporary and so binds to the overload that takes an rvalue, which
    // may then empty it. Passing row itself would call this same overload again without end.
    return clientFromRow(ClientRow(row));
}

Client SqliteClientRepository::clientFromRow(ClientRow&& row)
{
    ClientFields fields;
    fields.id = row.id;
    // A CUIT, phone or e-mail that does not parse becomes "none" instead of failing the read. The
    // raw texts are handed over further down as the stored texts, from which columnText decides on
    // the next update whether the column keeps its content.
    fields.cuit = row.cuit ? Cuit::tryParse(row.cuit) : std::nullopt;
    fields.categoriaId = row.categoriaId;
    fields.subcategoriaId = row.subcategoriaId;
    fields.tipo = parseOrThrow<ClientTipo>(row.tipo);
    fields.phone = PhoneNumber::tryParse(row.phone);
    fields.email = Email::tryParse(row.email);
    fields.status = parseOrThrow<ClientStatus>(row.status);
    fields.parentId = row.parentId;
    // A bad consent code must not make the client unreadable, so it falls back to notAsked, the
    // state that claims no consent. Only the validation exception is caught. If the client is
    // later saved as it is, companionOf writes "not_asked" in place of the old code.
    try {
        fields.whatsappConsentState = whatsAppConsentStateFromCode(row.whatsappConsentState);
    } catch (const ConsentValidationException& error) {
        logger().warning(QStringLiteral("Corrupt whatsapp_consent_state \"%1\" for client %2: %3. Degrading to notAsked.")
                             .arg(row.whatsappConsentState, QString::number(row.id), error.toString()));
        fields.whatsappConsentState = WhatsAppConsentState::notAsked;
    }
    fields.whatsappConsentDate = std::move(row.whatsappConsentDate);
    // NULL is an ordinary value here, meaning that no method is recorded, and passes without a
    // warning. Only a text that is present and unknown is logged and dropped.
    if (row.whatsappConsentMethod) {
        try {
            fields.whatsappConsentMethod = whatsAppConsentMethodFromCode(*row.whatsappConsentMethod);
        } catch (const ConsentValidationException& error) {
            logger().warning(QStringLiteral("Corrupt whatsapp_consent_method for client %1: %2. Setting to null.")
                                 .arg(QString::number(row.id), error.toString()));
            fields.whatsappConsentMethod = std::nullopt;
        }
    }
    // The texts last: the parses above read them.
    fields.businessName = std::move(row.businessName);
    fields.address = row.address ? std::move(*row.address) : QString();
    fields.notes = row.notes ? std::move(*row.notes) : QString();
    fields.ownerUserId = std::move(row.ownerUserId);
    fields.storedCuitText = std::move(row.cuit);
    fields.storedPhoneText = std::move(row.phone);
    fields.storedEmailText = std::move(row.email);
    return Client(std::move(fields));
}

// Turns a stored assignment into the domain object. NULL notes and reasons become empty strings,
// while the end date and the custom price stay unset when their columns are NULL.
ServiceAssignment SqliteClientRepository::assignmentFromRow(const AssignmentRow& row)
{
    ServiceAssignmentFields fields;
    fields.id = row.id;
    fields.clientId = row.clientId;
    fields.serviceId = row.serviceId;
    fields.startDate = parseDateOnly(row.startDate);
    if (row.endDate)
        fields.endDate = parseDateOnly(*row.endDate);
    // Unset and zero are different: the presence of an amount is what marks a custom price, and
    // updateAssignment clears the reason when there is none. A stored 150000 becomes
    // Money(150000), an amount in cents.
    if (row.overrideAmountCents)
        fields.overrideAmount = Money(*row.overrideAmountCents);
    fields.overrideReason = row.overrideReason.value_or(QString());
    fields.notes = row.notes.value_or(QString());
    fields.mode = parseOrThrow<AssignmentMode>(row.mode);
    return ServiceAssignment(std::move(fields));
}

// ---- Clients ------------------------------------------------------------------------------

QCoro::Task<QList<Client>> SqliteClientRepository::listClients(db::Executor& executor)
{
    // Not a coroutine itself: it hands on the task of selectClients, which takes the tail and the
    // parameters by value, so nothing local has to live on until the task ends.
    return selectClients(executor, kOrderByName, {});
}

QCoro::Task<ClientsHead> SqliteClientRepository::listClientsHead(db::Executor& executor, int limit)
{
    const QString table = db::quoteIdentifier(clientsTable().sqlName);
    const QString count = QStringLiteral("SELECT COUNT(*) FROM ") + table;
    const QString first = QStringLiteral("SELECT * FROM ") + table + QLatin1Char(' ') + kOrderByName
                          + QStringLiteral(" LIMIT ?");
    // The count and the first rows are read in one job, so the caller gets both from a single
    // wait. With 5000 clients and a limit of 50, total is 5000 and the list holds 50.
    auto call = executor.run(
        [count, first, limit](db::SqliteConnection& c) {
            ClientsHead head;
            head.total = integerOf(c.query(count).scalar()).value_or(0);
            db::SqlParams params;
            // SQLite reads a negative LIMIT as no limit at all, so -1 would load the whole table.
            // Raised to 0 it returns no clients, and the total is still filled in.
            params.emplace_back(qint64(std::max(0, limit)));
            head.clients = clientsFrom(c.rows(first, params));
            return head;
        },
        first);
    co_return co_await call;
}

QCoro::Task<QList<ClientLink>> SqliteClientRepository::listClientLinks(db::Executor& executor)
{
    const QString sql = QStringLiteral("SELECT id, business_name, parent_id FROM ")
                        + db::quoteIdentifier(clientsTable().sqlName) + QLatin1Char(' ') + kOrderByName;
    auto call = executor.run(
        [sql](db::SqliteConnection& c) {
            db::SqliteRows rows = c.rows(sql);
            QList<ClientLink> links;
            while (rows.next()) {
                ClientLink link;
                // The positions 0, 1 and 2 are those of the select list above: id, business_name,
                // parent_id. A change to that list must be made here too.
                link.id = requiredValue<qint64>(rows, 0, QLatin1String("id"));
                link.businessName = requiredValue<QString>(rows, 1, QLatin1String("business_name"));
                link.parentId = nullableValue<qint64>(rows, 2);
                links.append(std::move(link));
            }
            return links;
        },
        sql);
    co_return co_await call;
}

QCoro::Task<QList<ClientIdentity>> SqliteClientRepository::listClientIdentities(db::Executor& executor)
{
    const QString sql = QStringLiteral("SELECT id, business_name, cuit FROM ")
                        + db::quoteIdentifier(clientsTable().sqlName) + QLatin1Char(' ') + kOrderByName;
    auto call = executor.run(
        [sql](db::SqliteConnection& c) {
            db::SqliteRows rows = c.rows(sql);
            QList<ClientIdentity> clients;
            while (rows.next()) {
                ClientIdentity client;
                // Read by position like the links, but here column 2 is the CUIT. Only three
                // columns are fetched, which spares the parsing of phones, e-mails and codes that
                // a full client needs.
                client.id = requiredValue<qint64>(rows, 0, QLatin1String("id"));
                client.businessName = requiredValue<QString>(rows, 1, QLatin1String("business_name"));
                // As a whole client reads it: a stored text that is no CUIT is none.
                client.cuit = Cuit::tryParse(nullableValue<QString>(rows, 2));
                clients.append(std::move(client));
            }
            return clients;
        },
        sql);
    co_return co_await call;
}

// The strict form of the lookup: a missing id throws ClientNotFoundException, so the caller always
// gets a client when the call returns.
QCoro::Task<Client> SqliteClientRepository::getClient(db::Executor& executor, qint64 clientId)
{
    auto select = selectClientById(executor, clientId);
    const std::optional<Client> client = co_await std::move(select);
    if (!client)
        throw ClientNotFoundException(clientId);
    co_return *client;
}

QCoro::Task<QList<Client>> SqliteClientRepository::listClientsByIds(db::Executor& executor, QList<qint64> clientIds)
{
    // Nothing to look for, so no statement is run. For other lists the result follows neither the
    // order nor the count of the ids: unknown ids are simply absent, a repeated id gives its
    // client once, and there is no ORDER BY.
    if (clientIds.isEmpty())
        co_return QList<Client>();
    db::SqlParams params;
    // A statement of its own, because placeholders also fills params and the next line moves them
    // away. Joined into one call, the move could come before the filling.
    const QString tail = QStringLiteral("WHERE id IN (%1)").arg(placeholders(clientIds, params));
    auto select = selectClients(executor, tail, std::move(params));
    co_return co_await std::move(select);
}

QCoro::Task<std::optional<Client>> SqliteClientRepository::findByCuit(db::Executor& executor, Cuit cuit,
                                                                     std::optional<qint64> excludeId)
{
    db::SqlParams params;
    params.emplace_back(cuit.digits());
    QString tail = QStringLiteral("WHERE cuit = ?");
    // Leaves one client out of the search, so that an update does not report a client as the
    // holder of its own CUIT. The id is appended after the CUIT to match the order of the marks.
    if (excludeId) {
        tail += QStringLiteral(" AND id != ?");
        params.emplace_back(*excludeId);
    }
    tail += QStringLiteral(" LIMIT 1");
    auto select = selectClients(executor, tail, std::move(params));
    const QList<Client> clients = co_await std::move(select);
    if (clients.isEmpty())
        co_return std::nullopt;
    co_return clients.first();
}

QCoro::Task<qint64> SqliteClientRepository::createClient(db::Executor& executor, Client client)
{
    // Both checks need only the client itself, so a bad text is refused before a transaction is
    // opened. All the texts of a new client are held to the bounds, since none of them is old
    // data.
    checkBusinessName(client);
    checkClientTextLengths(client.businessName(), client.address(), client.notes());
    auto transaction = db::inTransaction(executor, [this, client](db::Executor& tx) {
        return createClientIn(tx, client);
    });
    co_return co_await std::move(transaction);
}

QCoro::Task<qint64> SqliteClientRepository::createClientIn(db::Executor& tx, Client client)
{
    auto check = checkSubcategoria(tx, client);
    co_await std::move(check);
    // The clash is only noted in the handler and dealt with after it: C++ does not allow co_await
    // inside a catch block, and finding the holder of the CUIT needs a query.
    bool conflict = false;
    qint64 id = 0;
    try {
        auto insert = db::insertRow(tx, clientsTable(), companionOf(client, false));
        id = co_await std::move(insert);
    } catch (const db::SqliteException& error) {
        if (!isCuitConflict(error))
            throw;
        conflict = true;
    }
    if (conflict) {
        // SQLite undoes only the statement that broke the constraint and leaves the transaction
        // open, so the search for the holder can still run on tx. There is no id to exclude,
        // because the new client was not inserted.
        auto lookup = cuitConflict(tx, *this, client, std::nullopt);
        const CuitAlreadyExistsException refusal = co_await std::move(lookup);
        throw refusal;
    }
    co_return id;
}

// Checks the name and leaves the text lengths to updateClientIn, which must first read the stored
// client to know which texts have changed.
QCoro::Task<void> SqliteClientRepository::updateClient(db::Executor& executor, Client client)
{
    checkBusinessName(client);
    auto transaction = db::inTransaction(executor, [this, client](db::Executor& tx) {
        return updateClientIn(tx, client);
    });
    co_await std::move(transaction);
}

QCoro::Task<void> SqliteClientRepository::updateClientIn(db::Executor& tx, Client client)
{
    // Whole-row writes (consent, the categoría cascade, the edit form) carry every text: only
    // those that change are held to the bounds.
    auto read = selectClientById(tx, client.id());
    const std::optional<Client> stored = co_await std::move(read);
    // Checked before anything else because the comparison below needs the stored texts. An unknown
    // id is thus reported as a missing client and not as a text or subcategoría problem.
    if (!stored)
        throw ClientNotFoundException(client.id());
    checkChangedClientTextLengths(client.businessName(), client.address(), client.notes(), stored->businessName(),
                                  stored->address(), stored->notes());
    auto check = checkSubcategoria(tx, client);
    co_await std::move(check);
    bool conflict = false;
    qint64 changed = 0;
    try {
        db::SqlParams where;
        where.emplace_back(client.id());
        // The flag true makes companionOf keep the stored CUIT, phone and e-mail texts that still
        // stand for the same value or that cannot be parsed.
        auto update = db::updateRows(tx, clientsTable(), companionOf(client, true), QStringLiteral("id = ?"),
                                     std::move(where));
        changed = co_await std::move(update);
    } catch (const db::SqliteException& error) {
        if (!isCuitConflict(error))
            throw;
        conflict = true;
    }
    if (conflict) {
        // Handled after the catch block as in createClientIn, but with the client's own id
        // excluded, so that the refusal names the other client.
        auto lookup = cuitConflict(tx, *this, client, client.id());
        const CuitAlreadyExistsException refusal = co_await std::move(lookup);
        throw refusal;
    }
    if (changed == 0)
        throw ClientNotFoundException(client.id());
}

// ---- Account links ------------------------------------------------------------------------

QCoro::Task<void> SqliteClientRepository::setParentId(db::Executor& executor, qint64 clientId,
                                                     std::optional<qint64> parentId)
{
    db::SqlParams params;
    // An empty parent is bound as NULL, which removes the link. The value is bound in both cases
    // because the statement has two marks, with the parent first and the client second.
    if (parentId)
        params.emplace_back(*parentId);
    else
        params.emplace_back(std::monostate());
    params.emplace_back(clientId);
    auto update = executor.execute(QStringLiteral("UPDATE clients SET parent_id = ? WHERE id = ?"), std::move(params));
    const db::ExecResult result = co_await std::move(update);
    if (result.changes == 0)
        throw ClientNotFoundException(clientId);
}

QCoro::Task<QList<Client>> SqliteClientRepository::findChildrenOf(db::Executor& executor, qint64 clientId)
{
    db::SqlParams params;
    params.emplace_back(clientId);
    // The space at the end of the WHERE text is needed: kOrderByName starts directly with ORDER
    // BY.
    return selectClients(executor, QStringLiteral("WHERE parent_id = ? ") + kOrderByName, std::move(params));
}

// Loads the children of many parents with one statement and sorts them into groups. The groups
// follow the order in which the parents were first given, and a parent without children keeps an
// empty list: for parents 7, 3, 7 the result has two groups, 7 and then 3.
QCoro::Task<std::vector<std::pair<qint64, QList<Client>>>>
SqliteClientRepository::findAllChildrenIn(db::Executor& executor, QList<qint64> parentIds)
{
    std::vector<std::pair<qint64, QList<Client>>> groups;
    if (parentIds.isEmpty())
        co_return groups;
    QList<qint64> keys;
    // Each parent's place in `groups`: thousands of principals are looked up once per child.
    QHash<qint64, std::size_t> places;
    for (const qint64 id : parentIds) {
        if (!places.contains(id)) {
            // The size before the append is the index that the new group will get, so the place
            // must be stored first. For parents 7 and 3 the places are 0 and 1.
            places.insert(id, groups.size());
            keys.append(id);
            groups.emplace_back(id, QList<Client>());
        }
    }
    db::SqlParams params;
    const QString tail = QStringLiteral("WHERE parent_id IN (%1) ").arg(placeholders(keys, params)) + kOrderByName;
    auto select = selectClients(executor, tail, std::move(params));
    const QList<Client> children = co_await std::move(select);
    // The parent can be read without a test because the WHERE clause admits only rows whose
    // parent_id is one of the keys, and each key has a place. The rows arrive in name order, so
    // appending keeps each group in that order too.
    for (const Client& child : children)
        groups[places.value(*child.parentId())].second.append(child);
    co_return groups;
}

// Takes two lookups, the child and then its parent. The result is empty in three cases: the client
// does not exist, it has no parent, or no client has the parent's id.
QCoro::Task<std::optional<Client>> SqliteClientRepository::findParentOf(db::Executor& executor, qint64 clientId)
{
    auto selectChild = selectClientById(executor, clientId);
    const std::optional<Client> child = co_await std::move(selectChild);
    if (!child || !child->parentId())
        co_return std::nullopt;
    auto selectParent = selectClientById(executor, *child->parentId());
    co_return co_await std::move(selectParent);
}

QCoro::Task<bool> SqliteClientRepository::hasChildren(db::Executor& executor, qint64 clientId)
{
    db::SqlParams params;
    params.emplace_back(clientId);
    auto select = executor.select(QStringLiteral("SELECT COUNT(id) FROM clients WHERE parent_id = ?"),
                                  std::move(params));
    const db::QueryResult result = co_await std::move(select);
    co_return integerOf(result.scalar()).value_or(0) > 0;
}

// Counts the linked clients and not their parents: two children of the same parent count as 2.
QCoro::Task<qint64> SqliteClientRepository::countLinkedChildren(db::Executor& executor)
{
    auto select = executor.select(QStringLiteral("SELECT COUNT(id) FROM clients WHERE parent_id IS NOT NULL"));
    const db::QueryResult result = co_await std::move(select);
    co_return integerOf(result.scalar()).value_or(0);
}

// ---- Assignments --------------------------------------------------------------------------

QCoro::Task<QList<ServiceAssignment>> SqliteClientRepository::listAssignmentsByClient(db::Executor& executor,
                                                                                     qint64 clientId)
{
    db::SqlParams params;
    params.emplace_back(clientId);
    // The service id settles the order of assignments that start on the same date, so the list
    // comes out the same way on each read.
    return selectAssignments(executor, QStringLiteral("WHERE client_id = ? ORDER BY start_date ASC, service_id ASC"),
                             std::move(params));
}

QCoro::Task<QList<ServiceAssignment>> SqliteClientRepository::listAllAssignments(db::Executor& executor)
{
    return selectAssignments(executor, QStringLiteral("ORDER BY client_id ASC, service_id ASC"), {});
}

QCoro::Task<QList<ServiceAssignment>> SqliteClientRepository::listAssignmentsByIds(db::Executor& executor,
                                                                                  QList<qint64> assignmentIds)
{
    // As with clients by id, an empty list runs no statement, and the others return the
    // assignments found, in no set order.
    if (assignmentIds.isEmpty())
        co_return QList<ServiceAssignment>();
    db::SqlParams params;
    const QString tail = QStringLiteral("WHERE id IN (%1)").arg(placeholders(assignmentIds, params));
    auto select = selectAssignments(executor, tail, std::move(params));
    co_return co_await std::move(select);
}

QCoro::Task<ServiceAssignment> SqliteClientRepository::getAssignment(db::Executor& executor, qint64 assignmentId)
{
    db::SqlParams params;
    params.emplace_back(assignmentId);
    auto select = selectAssignments(executor, QStringLiteral("WHERE id = ?"), std::move(params));
    const QList<ServiceAssignment> assignments = co_await std::move(select);
    // The id selects at most one assignment, so an empty list means that it does not exist, and
    // the first entry is the whole answer.
    if (assignments.isEmpty())
        throw AssignmentNotFoundException(assignmentId);
    co_return assignments.first();
}

QCoro::Task<qint64> SqliteClientRepository::createAssignment(db::Executor& executor, ServiceAssignment assignment)
{
    // A custom price must be at least one cent: 1 passes, 0 and negative amounts are refused. No
    // amount at all is fine and means that there is no custom price.
    if (assignment.overrideAmount() && assignment.overrideAmount()->cents() <= 0)
        throw InvalidOverrideAmountException();
    // The lookups and the insert share one transaction, so the client, service and eligibility
    // that were checked still hold when the row is written.
    auto transaction = db::inTransaction(executor, [this, assignment](db::Executor& tx) {
        return createAssignmentIn(tx, assignment);
    });
    co_return co_await std::move(transaction);
}

QCoro::Task<qint64> SqliteClientRepository::createAssignmentIn(db::Executor& tx, ServiceAssignment assignment)
{
    // An assignment of a client or service that does not exist would be an orphan row that
    // every reader trips over: refused.
    db::SqlParams clientParams;
    clientParams.emplace_back(assignment.clientId());
    // The order of these two columns matters below: rows[0][0] is read as the tipo and rows[0][1]
    // as the categoría.
    auto selectClient = tx.select(QStringLiteral("SELECT tipo, categoria_id FROM clients WHERE id = ?"),
                                  std::move(clientParams));
    const db::QueryResult clientRow = co_await std::move(selectClient);
    if (clientRow.isEmpty())
        throw ClientNotFoundException(assignment.clientId());

    db::SqlParams serviceParams;
    serviceParams.emplace_back(assignment.serviceId());
    auto selectService = tx.select(QStringLiteral("SELECT tipo FROM services WHERE id = ?"), std::move(serviceParams));
    const db::QueryResult serviceRow = co_await std::move(selectService);
    if (serviceRow.isEmpty())
        throw ServiceNotFoundException(assignment.serviceId());

    // A tipo that is not stored as text is passed on as an empty one, so that parseOrThrow is the
    // single place that judges both values.
    const ClientTipo clientTipo = parseOrThrow<ClientTipo>(textOf(clientRow.rows[0][0]).value_or(QString()));
    const ServiceTipo serviceTipo = parseOrThrow<ServiceTipo>(textOf(serviceRow.rows[0][0]).value_or(QString()));
    // Only this pairing is refused: a one-time client cannot take a recurring service. Any other
    // combination of the two goes on to the eligibility check.
    if (clientTipo == ClientTipo::oneTime && serviceTipo == ServiceTipo::recurring) {
        throw ClientServiceTipoMismatchException(assignment.clientId(), codeOf(clientTipo), assignment.serviceId(),
                                                 codeOf(serviceTipo));
    }

    const qint64 categoriaId = integerOf(clientRow.rows[0][1]).value_or(0);
    db::SqlParams eligibilityParams;
    eligibilityParams.emplace_back(assignment.serviceId());
    eligibilityParams.emplace_back(categoriaId);
    // Asks only whether a row exists, so it selects a constant and stops at the first match.
    // Service 12 for a client in categoría 3 needs a row with service_id 12 and categoria_id 3;
    // without one the assignment is refused.
    auto selectEligibility = tx.select(
        QStringLiteral("SELECT 1 FROM service_category_eligibility WHERE service_id = ? AND categoria_id = ? LIMIT 1"),
        std::move(eligibilityParams));
    const db::QueryResult eligible = co_await std::move(selectEligibility);
    if (eligible.isEmpty())
        throw ServiceNotEligibleForCategoriaException(assignment.serviceId(), categoriaId);

    // The insert form takes the three values that an assignment cannot do without. The end date
    // and the amount are set only when present, and otherwise their columns are left out of the
    // values.
    ServiceAssignmentsCompanion values = ServiceAssignmentsCompanion::insert(
        assignment.clientId(), assignment.serviceId(), formatDateOnly(assignment.startDate()));
    if (assignment.endDate())
        values.endDate = std::optional<QString>(formatDateOnly(*assignment.endDate()));
    if (assignment.overrideAmount())
        values.overrideAmountCents = std::optional<qint64>(assignment.overrideAmount()->cents());
    // The reason is bounded whether or not there is a custom price, because here it is stored in
    // both cases. The throw comes before the insert, so nothing has been written yet.
    checkReasonLength(assignment.overrideReason());
    values.overrideReason = nullWhenEmpty(assignment.overrideReason());
    values.notes = nullWhenEmpty(assignment.notes());
    values.mode = codeOf(assignment.mode());
    auto insert = db::insertRow(tx, serviceAssignmentsTable(), values);
    co_return co_await std::move(insert);
}

QCoro::Task<void> SqliteClientRepository::updateAssignment(db::Executor& executor, ServiceAssignment assignment)
{
    // Only a reason over the limit costs the extra read, and only with a custom price, since
    // without one the reason is not written at all.
    if (assignment.overrideAmount() && assignment.overrideReason().size() > kAssignmentReasonMaxLength) {
        // A stored reason kept as it was is old data, not a change: only a new text is bounded.
        db::SqlParams params;
        params.emplace_back(assignment.id());
        auto select = executor.select(QStringLiteral("SELECT override_reason FROM service_assignment WHERE id = ?"),
                                      std::move(params));
        const db::QueryResult stored = co_await std::move(select);
        // The length is already known to be over the limit, so calling the check here means
        // refusing. An identical stored text is let through; a missing row counts as a new text.
        if (stored.isEmpty() || textOf(stored.scalar()) != assignment.overrideReason())
            checkReasonLength(assignment.overrideReason());
    }
    // Carries only the dates, the amount and the reason. The client, the service, the notes and
    // the mode are not set, so an update leaves them as stored even if the assignment passed in
    // differs.
    ServiceAssignmentsCompanion values;
    values.startDate = formatDateOnly(assignment.startDate());
    // Set in both cases: an assignment without an end date writes NULL, which opens an ended
    // assignment again.
    values.endDate = assignment.endDate() ? std::optional<QString>(formatDateOnly(*assignment.endDate())) : std::nullopt;
    if (assignment.overrideAmount()) {
        values.overrideAmountCents = std::optional<qint64>(assignment.overrideAmount()->cents());
        // An empty reason leaves the stored one as it was.
        if (!assignment.overrideReason().isEmpty())
            values.overrideReason = std::optional<QString>(assignment.overrideReason());
    } else {
        // Without a custom price its reason means nothing: both go.
        values.overrideAmountCents = std::optional<qint64>();
        // An empty optional that is assigned writes NULL, whereas a value never assigned leaves
        // the column alone, as with the empty reason above.
        values.overrideReason = std::optional<QString>();
    }
    db::SqlParams where;
    where.emplace_back(assignment.id());
    auto update = db::updateRows(executor, serviceAssignmentsTable(), values, QStringLiteral("id = ?"),
                                 std::move(where));
    const qint64 changed = co_await std::move(update);
    // The update is the test for existence: when no row has the id, nothing is written and the
    // caller gets AssignmentNotFoundException.
    if (changed == 0)
        throw AssignmentNotFoundException(assignment.id());
}

QCoro::Task<void> SqliteClientRepository::endAssignment(db::Executor& executor, qint64 assignmentId,
                                                       QDateTime endDate)
{
    // The assignment is kept and only receives its end date. An end date that was already there is
    // replaced.
    return writeEndDate(executor, assignmentId, std::move(endDate));
}

QCoro::Task<void> SqliteClientRepository::endAssignmentInCascade(db::Executor& executor, QDateTime endDate,
                                                                qint64 assignmentId, QString motivo)
{
    Q_UNUSED(motivo); // recorded by the audit decorator, not stored here
    // The same write as endAssignment, including the exception for an unknown id. Note the
    // parameters: this method takes the date before the id, the other one the id before the date.
    return writeEndDate(executor, assignmentId, std::move(endDate));
}

} // namespace tallyra
