/*
 * Exercises the client repository against a database opened on disk, with a new fixture object for
 * each test. The fixture seeds categorías, subcategorías and services with raw SQL. The tests then
 * write through the repository and read back through it, or go round it with SQL to plant values
 * or to see what a column really holds. Repository calls return tasks, which the fixture's helpers
 * run to completion, so a refusal reaches the test as an ordinary exception. The last tests run
 * repository writes inside a caller's transaction, through free coroutines that take the
 * transaction as their executor.
 */
#include "client/domain/errors.h"
#include "client/infrastructure/sqlite_client_repository.h"
#include "schema/tallyra_database.h"
#include "db/disk_open.h"
#include "shared/domain/argument_value_error.h"
#include "shared/domain/date_functions.h"
#include "shared/domain/spanish_text.h"
#include "shared/logging/scoped_log_capture.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

using namespace tallyra;
using tallyra::test::runTask;

namespace {

// Both constants carry a correct mod-11 check digit. For this one the weighted sum is 148, which
// leaves 5 when divided by 11, and 11 - 5 gives the final 6. Changing a digit means working out
// the last one again.
const Cuit kCuitA = Cuit::parse(QStringLiteral("20-12345678-6"));
const Cuit kCuitB = Cuit::parse(QStringLiteral("30-71234567-1"));

// The input is read as Latin-1, which is enough for plain dates such as "2025-01-01".
QDateTime day(const char* text)
{
    return parseDateOnly(QString::fromLatin1(text));
}

// The text form of what `action` throws, or "" when it throws nothing.
QString thrownText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        // The text starts with the exception's type name, so comparing it checks the type as well
        // as the details. Exceptions not derived from Error pass through and fail the test.
        return error.toString();
    }
    return {};
}

// Gives a cell as text whatever its stored type, so an id can be compared with QString::number.
// NULL becomes a visible marker, which keeps it apart from an empty string.
QString textAt(const db::QueryResult& result, int row, int column)
{
    // The row and column must exist in the result, so a query that may find nothing has to be
    // checked before calling this.
    const db::SqlValue& value = result.rows[std::size_t(row)][std::size_t(column)];
    return db::isNull(value) ? QStringLiteral("<NULL>") : db::sqlValueText(value);
}

// Members are rebuilt for each test, so rows and ids never carry over from one test to the next.
class ClientStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Row ids are kept in members instead of being assumed, so the tests do not depend on what
        // the schema itself inserts.
        categoriaA = exec("INSERT INTO categorias (nombre) VALUES ('Prueba A')").lastInsertRowId;
        categoriaB = exec("INSERT INTO categorias (nombre) VALUES ('Prueba B')").lastInsertRowId;
        subA = exec("INSERT INTO subcategorias (categoria_id, nombre) VALUES (?, 'A1')", {categoriaA}).lastInsertRowId;
        subB = exec("INSERT INTO subcategorias (categoria_id, nombre) VALUES (?, 'B1')", {categoriaB}).lastInsertRowId;
        recurringService = service("T-REC", "recurring");
        oneTimeService = service("T-ONE", "one_time");
        bothService = service("T-BOTH", "both");
        // All three services are eligible for categoriaA alone. A client in categoriaB is
        // therefore refused any of them, which the eligibility case relies on.
        for (const qint64 s : {recurringService, oneTimeService, bothService})
            exec("INSERT INTO service_category_eligibility (service_id, categoria_id) VALUES (?, ?)", {s, categoriaA});
    }

    // The SQL is decoded as UTF-8 because some statements hold accented literals such as 'peña'.
    // Blocks until the statement has finished and rethrows its error.
    db::ExecResult exec(const char* sql, db::SqlParams params = {})
    {
        return runTask(database.execute(QString::fromUtf8(sql), std::move(params)));
    }
    db::QueryResult query(const char* sql, db::SqlParams params = {})
    {
        return runTask(database.select(QString::fromUtf8(sql), std::move(params)));
    }
    // A table name cannot be a bound parameter, so it is spliced into the text. Pass literals
    // only.
    qint64 count(const char* table)
    {
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table));
        return std::get<qint64>(runTask(database.select(sql)).scalar());
    }
    // The periodicity is 'monthly' for each kind, one_time included. The tests vary only tipo.
    qint64 service(const char* code, const char* tipo)
    {
        return exec("INSERT INTO services (code, name, periodicity, tipo) VALUES (?, ?, 'monthly', ?)",
                    {QString::fromLatin1(code), QString::fromLatin1(code), QString::fromLatin1(tipo)})
            .lastInsertRowId;
    }

    // The smallest set of fields that the store accepts: a name and categoriaA, the categoría for
    // which the seeded services are eligible. Tests change single fields from here, so a refusal
    // can be traced to the field they changed.
    ClientFields fields(const char* name, std::optional<Cuit> cuit = std::nullopt) const
    {
        return ClientFields{.businessName = QString::fromUtf8(name), .cuit = cuit, .categoriaId = categoriaA};
    }
    // Returns the id that the store gave the new row, whatever id the fields held.
    qint64 create(const ClientFields& f) { return runTask(store.createClient(database, Client(f))); }
    Client get(qint64 id) { return runTask(store.getClient(database, id)); }
    // Sets no override, end date or mode, so a refusal here comes from the client, the service or
    // how the two fit together.
    qint64 assign(qint64 clientId, qint64 serviceId, const char* start = "2025-01-01")
    {
        return runTask(store.createAssignment(
            database, ServiceAssignment({.clientId = clientId, .serviceId = serviceId, .startDate = day(start)})));
    }

    // Declaration order matters: the database is opened from the home's paths, so home must be
    // built first. Destruction runs the other way, so the database goes before the directory it
    // lives in.
    test::TempHome home;
    TallyraDatabase database{openOnDiskDatabase(home.sharedPaths())};
    SqliteClientRepository store;
    qint64 categoriaA = 0, categoriaB = 0, subA = 0, subB = 0;
    qint64 recurringService = 0, oneTimeService = 0, bothService = 0;
};

// Compares the whole client after a round trip, so a column that is left out or swapped in the
// mapping shows up. The parent link is written by its own call, after the create.
TEST_F(ClientStoreTest, CreatedClientReadsBackWithConsentAndAccountLink)
{
    const qint64 parent = create(fields("Grupo Principal"));
    ClientFields f = fields("Pérez Hnos", kCuitA);
    f.subcategoriaId = subA;
    f.tipo = ClientTipo::oneTime;
    f.phone = PhoneNumber::parse(QStringLiteral("11 2345-6789"));
    f.email = Email::parse(QStringLiteral("Ventas@Perez.com.ar"));
    f.address = QStringLiteral("Av. Siempreviva 742");
    f.status = ClientStatus::suspended;
    f.whatsappConsentState = WhatsAppConsentState::optedIn;
    // The extra 123 ms are there to be dropped: 1700000000123 ms is expected back as 1700000000 s.
    f.whatsappConsentDate = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    f.whatsappConsentMethod = WhatsAppConsentMethod::manual;
    f.ownerUserId = QStringLiteral("u-1");
    f.id = 999; // ignored on create
    const qint64 id = create(f);
    runTask(store.setParentId(database, id, parent));

    const Client read = get(id);
    ClientFields expected = f;
    expected.id = id;
    expected.parentId = parent;
    expected.whatsappConsentDate = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC); // whole seconds
    EXPECT_EQ(read, Client(expected));

    // Looks at the raw columns, since the read-back alone cannot show the stored form. The CUIT
    // loses its dashes, the e-mail is lowercased, and the phone "11 2345-6789" becomes 54 followed
    // by 1123456789.
    const db::QueryResult row = query("SELECT cuit, phone, email, notes, created_at IS NOT NULL FROM clients WHERE id = ?", {id});
    EXPECT_EQ(textAt(row, 0, 0), QStringLiteral("20123456786"));
    EXPECT_EQ(textAt(row, 0, 1), QStringLiteral("541123456789"));
    EXPECT_EQ(textAt(row, 0, 2), QStringLiteral("ventas@perez.com.ar"));
    EXPECT_EQ(textAt(row, 0, 3), QStringLiteral("<NULL>")); // empty notes stored as NULL
    EXPECT_EQ(textAt(row, 0, 4), QStringLiteral("1"));

    EXPECT_EQ(runTask(store.findParentOf(database, id)), get(parent));
    EXPECT_TRUE(runTask(store.hasChildren(database, parent)));
    EXPECT_EQ(runTask(store.countLinkedChildren(database)), 1);
    EXPECT_EQ(runTask(store.findByCuit(database, kCuitA)), read);
    // The third argument leaves one client out of the search. That lets an update look for other
    // holders of a CUIT without finding the row being updated.
    EXPECT_EQ(runTask(store.findByCuit(database, kCuitA, id)), std::nullopt);
}

// A column whose text cannot be parsed reads as absent, and an update that passes the absent value
// back must not erase the text. The steps go through the three outcomes: kept, replaced and
// cleared.
TEST_F(ClientStoreTest, UpdateKeepsStoredValuesThatNoLongerParse)
{
    const qint64 id = create(fields("Viejo"));
    const qint64 parent = create(fields("Principal"));
    runTask(store.setParentId(database, id, parent));
    // Planted with SQL because the Cuit, PhoneNumber and Email values of a client cannot carry
    // such texts.
    exec("UPDATE clients SET cuit = '20-1', phone = '12', email = 'sin-arroba' WHERE id = ?", {id});

    const Client stored = get(id);
    EXPECT_EQ(stored.cuit(), std::nullopt);
    EXPECT_EQ(stored.phone(), std::nullopt);
    EXPECT_EQ(stored.email(), std::nullopt);

    // An edit of another field writes the unreadable texts back as they were.
    ClientFields edited = stored.fields();
    // The edited fields now hold no CUIT, phone or e-mail, exactly as if the user had cleared
    // them. The store can tell the two apart only by what the row holds.
    edited.businessName = QStringLiteral("Nuevo nombre");
    runTask(store.updateClient(database, Client(edited)));
    db::QueryResult row = query("SELECT business_name, cuit, phone, email, parent_id FROM clients WHERE id = ?", {id});
    EXPECT_EQ(textAt(row, 0, 0), QStringLiteral("Nuevo nombre"));
    EXPECT_EQ(textAt(row, 0, 1), QStringLiteral("20-1"));
    EXPECT_EQ(textAt(row, 0, 2), QStringLiteral("12"));
    EXPECT_EQ(textAt(row, 0, 3), QStringLiteral("sin-arroba"));
    EXPECT_EQ(textAt(row, 0, 4), QString::number(parent)); // the account link stays

    // A value the user enters replaces the stored text.
    edited = get(id).fields();
    // Only the phone gets a readable value. The CUIT is still absent in the fields, so its old
    // text must survive this second update too.
    edited.phone = PhoneNumber::parse(QStringLiteral("1123456789"));
    runTask(store.updateClient(database, Client(edited)));
    row = query("SELECT cuit, phone, email FROM clients WHERE id = ?", {id});
    EXPECT_EQ(textAt(row, 0, 0), QStringLiteral("20-1"));
    EXPECT_EQ(textAt(row, 0, 1), QStringLiteral("541123456789"));

    // Clearing a readable value does clear it.
    edited = get(id).fields();
    // The same absent value as in the first update, but the stored 541123456789 can be read, so
    // this time absence means the user removed it and NULL is written.
    edited.phone = std::nullopt;
    runTask(store.updateClient(database, Client(edited)));
    EXPECT_EQ(textAt(query("SELECT phone FROM clients WHERE id = ?", {id}), 0, 0), QStringLiteral("<NULL>"));
}

TEST_F(ClientStoreTest, CategoriaChangeClearsTheSubcategoria)
{
    ClientFields f = fields("Con sub");
    f.subcategoriaId = subA;
    const qint64 id = create(f);

    // subA belongs to categoriaA, so keeping it beside categoriaB would be the mismatch that the
    // store refuses.
    runTask(store.updateClient(database, get(id).withCategoria(categoriaB, std::nullopt)));
    EXPECT_EQ(get(id).categoriaId(), categoriaB);
    EXPECT_EQ(get(id).subcategoriaId(), std::nullopt);
    // The column is read directly as well, so a leftover id cannot hide behind the mapping.
    EXPECT_EQ(textAt(query("SELECT subcategoria_id FROM clients WHERE id = ?", {id}), 0, 0), QStringLiteral("<NULL>"));

    // The accepted counterpart of the mismatch refusal: subB does belong to categoriaB.
    runTask(store.updateClient(database, get(id).withCategoria(categoriaB, subB)));
    EXPECT_EQ(get(id).subcategoriaId(), subB);
}

// Prepares one faulty input for each rule, runs them all and compares the error texts, then checks
// that no refusal left a trace in the tables.
TEST_F(ClientStoreTest, ValidationRefusalsAndTheirTexts)
{
    const qint64 holder = create(fields("Titular", kCuitA));
    // This client stays in categoriaA, where the services are eligible, so its refusal can only
    // come from its kind.
    const qint64 oneTimeClient = [&] {
        ClientFields f = fields("Eventual");
        f.tipo = ClientTipo::oneTime;
        return create(f);
    }();
    // Serves two cases: being in categoriaB makes it ineligible for the services, and having no
    // CUIT makes it the target for a stolen one.
    const qint64 otherCategoria = [&] {
        ClientFields f = fields("Otra categoría");
        f.categoriaId = categoriaB;
        return create(f);
    }();
    // Taken after the three valid creates, so the count to return to is 3.
    const qint64 clientsBefore = count("clients");

    // Spaces alone must count as blank, not merely an empty string.
    ClientFields blank = fields("   ");
    ClientFields unknownSub = fields("X");
    unknownSub.subcategoriaId = 9999;
    ClientFields foreignSub = fields("X");
    // subB exists but belongs to categoriaB, while fields() sets categoriaA. This separates a
    // mismatch from the unknown id above.
    foreignSub.subcategoriaId = subB;
    ClientFields duplicate = fields("Copia", kCuitA);
    ClientFields stolen = get(otherCategoria).fields();
    stolen.cuit = kCuitA;
    // Zero is the boundary value, since an override has to be positive.
    ServiceAssignmentFields zeroOverride{.clientId = holder, .serviceId = bothService, .startDate = day("2025-01-01"),
                                         .overrideAmount = Money(0)};
    // Old or imported data: texts past what the forms take are refused before any write.
    ClientFields longName = fields("X");
    // One character past the limit of 200. The notes below use 2001 against their own limit of
    // 2000.
    longName.businessName = QString(201, QLatin1Char('n'));
    ClientFields longAddress = fields("Domicilio largo");
    longAddress.address = QString(201, QLatin1Char('d'));
    // Starts from a stored client because this case goes through an update, so the length rule is
    // checked on that path as well as on create.
    ClientFields longNotes = get(holder).fields();
    longNotes.notes = QString(2001, QLatin1Char('x'));
    // The amount of 500 is valid, which leaves the length of the reason as the only thing to
    // refuse.
    ServiceAssignmentFields longReason{.clientId = holder, .serviceId = bothService, .startDate = day("2025-01-01"),
                                       .overrideAmount = Money(500), .overrideReason = QString(201, QLatin1Char('r'))};

    // The label is printed on a mismatch, the action is run through thrownText, and the text is
    // what it must throw. An action that throws nothing yields "", which matches none of the
    // cases.
    struct Case {
        const char* what;
        std::function<void()> action;
        QString text;
    };
    // Each action breaks one rule where it can. The eligibility case uses the "both" service so
    // that the client's kind cannot be the cause. The blank update carries an id and nothing else,
    // so the name has to be checked before its other missing fields. Actions capture locals by
    // reference and must run while those are still in scope.
    const Case cases[] = {
        {"blank name", [&] { create(blank); },
         QStringLiteral("InvalidBusinessNameException(business name is required)")},
        {"blank name on update", [&] { runTask(store.updateClient(database, Client(ClientFields{.id = holder}))); },
         QStringLiteral("InvalidBusinessNameException(business name is required)")},
        {"unknown subcategoría", [&] { create(unknownSub); },
         QStringLiteral("SubcategoriaNotFoundException: id 9999 not found")},
        {"subcategoría of another categoría", [&] { create(foreignSub); },
         QStringLiteral("SubcategoriaCategoriaMismatchException: subcategoria %1 belongs to categoria %2, expected %3")
             .arg(subB)
             .arg(categoriaB)
             .arg(categoriaA)},
        {"duplicate CUIT on create", [&] { create(duplicate); },
         QStringLiteral("CuitAlreadyExistsException(cuit=20-12345678-6)")},
        {"duplicate CUIT on update", [&] { runTask(store.updateClient(database, Client(stolen))); },
         QStringLiteral("CuitAlreadyExistsException(cuit=20-12345678-6)")},
        {"update of a missing client", [&] { runTask(store.updateClient(database, Client(ClientFields{.id = 4242, .businessName = QStringLiteral("N"), .categoriaId = categoriaA}))); },
         QStringLiteral("ClientNotFoundException(id=4242)")},
        {"one-time client, recurring service", [&] { assign(oneTimeClient, recurringService); },
         QStringLiteral("ClientServiceTipoMismatchException(client=%1 tipo=one_time / service=%2 tipo=recurring)")
             .arg(oneTimeClient)
             .arg(recurringService)},
        {"service not eligible", [&] { assign(otherCategoria, bothService); },
         QStringLiteral("ServiceNotEligibleForCategoriaException(service=%1, categoria=%2)")
             .arg(bothService)
             .arg(categoriaB)},
        {"override of zero", [&] { runTask(store.createAssignment(database, ServiceAssignment(zeroOverride))); },
         QStringLiteral("InvalidOverrideAmountException(override must be positive)")},
        {"name of 201 characters", [&] { create(longName); },
         QStringLiteral("ClientTextTooLongException(column=business_name, length=201, max=200)")},
        {"address of 201 characters", [&] { create(longAddress); },
         QStringLiteral("ClientTextTooLongException(column=address, length=201, max=200)")},
        {"notes of 2001 characters on update", [&] { runTask(store.updateClient(database, Client(longNotes))); },
         QStringLiteral("ClientTextTooLongException(column=notes, length=2001, max=2000)")},
        {"reason of 201 characters", [&] { runTask(store.createAssignment(database, ServiceAssignment(longReason))); },
         QStringLiteral("ClientTextTooLongException(column=override_reason, length=201, max=200)")},
        {"missing client", [&] { assign(4242, bothService); }, QStringLiteral("ClientNotFoundException(id=4242)")},
        {"missing service", [&] { assign(holder, 4242); }, QStringLiteral("ServiceNotFoundException(id=4242)")},
    };
    // EXPECT rather than ASSERT, so one wrong text does not hide the cases after it.
    for (const Case& c : cases)
        EXPECT_EQ(thrownText(c.action), c.text) << c.what;

    // The refused updates also had target rows, so those are read again below: the CUIT is still
    // absent and the notes are still empty.
    EXPECT_EQ(count("clients"), clientsBefore);
    EXPECT_EQ(count("service_assignment"), 0);
    EXPECT_EQ(get(otherCategoria).cuit(), std::nullopt);
    EXPECT_TRUE(get(holder).notes().isEmpty());
    // message() is the Spanish sentence for the user, unlike the diagnostic text compared above.
    // It turns the column name into a label and gives the limit of 200, not the length of 201.
    EXPECT_EQ(ClientTextTooLongException(QStringLiteral("business_name"), 201, 200).message(),
              QStringLiteral("La razón social no puede tener más de 200 caracteres. Acortalo y volvé a guardar."));
}

TEST_F(ClientStoreTest, DuplicateCuitNamesTheHolderAndOwnCuitPasses)
{
    const qint64 holder = create(fields("Titular", kCuitA));
    const qint64 other = create(fields("Otro", kCuitB));
    // The exception is caught by type because its text holds only the CUIT. The id and name of the
    // holder can be checked only through its accessors.
    try {
        ClientFields f = get(other).fields();
        f.cuit = kCuitA;
        runTask(store.updateClient(database, Client(f)));
        ADD_FAILURE() << "duplicate CUIT accepted";
    } catch (const CuitAlreadyExistsException& error) {
        EXPECT_EQ(error.cuit(), kCuitA);
        EXPECT_EQ(error.existingClientId(), holder);
        EXPECT_EQ(error.existingBusinessName(), QStringLiteral("Titular"));
    }
    // The client keeps the CUIT it already holds. The duplicate check must leave out the row being
    // updated, or no client with a CUIT could be edited.
    ClientFields same = get(holder).fields();
    same.notes = QStringLiteral("sin cambios de CUIT");
    runTask(store.updateClient(database, Client(same)));
    EXPECT_EQ(get(holder).notes(), QStringLiteral("sin cambios de CUIT"));
}

// Covers accepted pairs. The refused one, a one-time client with a recurring service, is among the
// validation cases.
TEST_F(ClientStoreTest, KindMatrixLetsOneTimeClientsTakeOneTimeAndBothServices)
{
    ClientFields f = fields("Eventual");
    f.tipo = ClientTipo::oneTime;
    const qint64 oneTime = create(f);
    // tipo is left at its default, which has to let the client take a recurring service.
    const qint64 recurring = create(fields("Mensual"));
    EXPECT_GT(assign(oneTime, bothService), 0);
    EXPECT_GT(assign(oneTime, oneTimeService), 0);
    EXPECT_GT(assign(recurring, recurringService), 0);
    EXPECT_GT(assign(recurring, oneTimeService), 0);
    EXPECT_EQ(count("service_assignment"), 4);
}

TEST_F(ClientStoreTest, AssignmentRoundTripUpdateAndEnd)
{
    const qint64 client = create(fields("Cliente"));
    // The mode is oneTime although the service is recurring, so the value read back must come from
    // the assignment's own column and not from the service.
    const qint64 id = runTask(store.createAssignment(
        database, ServiceAssignment({.clientId = client, .serviceId = recurringService, .startDate = day("2025-02-01"),
                                     .overrideAmount = Money(150000), .overrideReason = QStringLiteral("Acuerdo"),
                                     .notes = QStringLiteral("n"), .mode = AssignmentMode::oneTime})));
    const ServiceAssignment read = runTask(store.getAssignment(database, id));
    EXPECT_EQ(read, ServiceAssignment({.id = id, .clientId = client, .serviceId = recurringService,
                                       .startDate = day("2025-02-01"), .overrideAmount = Money(150000),
                                       .overrideReason = QStringLiteral("Acuerdo"), .notes = QStringLiteral("n"),
                                       .mode = AssignmentMode::oneTime}));

    // An empty reason keeps the stored one; the notes and mode never change here.
    ServiceAssignmentFields changed = read.fields();
    // The amount changes while the reason is emptied. With an amount present, an empty reason
    // means "not given", so "Acuerdo" must stay.
    changed.overrideAmount = Money(200000);
    changed.overrideReason.clear();
    changed.endDate = day("2025-06-01");
    changed.notes = QStringLiteral("ignored");
    changed.mode = AssignmentMode::recurring;
    runTask(store.updateAssignment(database, ServiceAssignment(changed)));
    ServiceAssignment after = runTask(store.getAssignment(database, id));
    EXPECT_EQ(after.overrideAmount(), Money(200000));
    EXPECT_EQ(after.overrideReason(), QStringLiteral("Acuerdo"));
    EXPECT_EQ(after.endDate(), day("2025-06-01"));
    EXPECT_EQ(after.notes(), QStringLiteral("n"));
    EXPECT_EQ(after.mode(), AssignmentMode::oneTime);

    // No end date reopens; no custom price drops its reason too.
    changed = after.fields();
    // With the amount gone, the same empty reason now has a different result: the stored reason is
    // dropped with the price it explained. The columns are read directly to show that all three
    // are NULL.
    changed.endDate = std::nullopt;
    changed.overrideAmount = std::nullopt;
    changed.overrideReason.clear();
    runTask(store.updateAssignment(database, ServiceAssignment(changed)));
    const db::QueryResult row =
        query("SELECT end_date, override_amount_cents, override_reason FROM service_assignment WHERE id = ?", {id});
    EXPECT_EQ(textAt(row, 0, 0), QStringLiteral("<NULL>"));
    EXPECT_EQ(textAt(row, 0, 1), QStringLiteral("<NULL>"));
    EXPECT_EQ(textAt(row, 0, 2), QStringLiteral("<NULL>"));

    // The end date is the UTC calendar day of the instant given.
    runTask(store.endAssignmentInCascade(database, QDateTime(QDate(2025, 7, 9), QTime(23, 30), Qt::UTC), id,
                                         QStringLiteral("cambio de tipo de cliente")));
    // 23:30 UTC on 9 July is already 10 July in zones an hour or more ahead, so a conversion to
    // such a local time would store the wrong day.
    EXPECT_EQ(textAt(query("SELECT end_date FROM service_assignment WHERE id = ?", {id}), 0, 0),
              QStringLiteral("2025-07-09"));

    const QString missing = QStringLiteral("AssignmentNotFoundException(id=4242)");
    EXPECT_EQ(thrownText([&] { runTask(store.endAssignment(database, 4242, day("2025-01-01"))); }), missing);
    // Reuses fields that were accepted a moment ago, so the unknown id is the only reason left for
    // the refusal.
    changed.id = 4242;
    EXPECT_EQ(thrownText([&] { runTask(store.updateAssignment(database, ServiceAssignment(changed))); }), missing);
    EXPECT_EQ(thrownText([&] { runTask(store.getAssignment(database, 4242)); }), missing);
}

TEST_F(ClientStoreTest, ListingOrders)
{
    // Created out of name order, so neither ids nor byte order gives the expected list. By bytes
    // "beta" would follow "Gamma", and the names starting with Á and Ñ would come last.
    const qint64 b = create(fields("beta"));
    const qint64 a = create(fields("Alfa"));
    const qint64 n = create(fields("Ñandú"));
    const qint64 c = create(fields("Gamma"));
    const qint64 accented = create(fields("Álvarez"));
    QList<qint64> names;
    for (const Client& client : runTask(store.listClients(database)))
        names << client.id();
    // Spanish order: accents and case aside, ñ after n.
    EXPECT_EQ(names, (QList<qint64>{a, accented, b, c, n}));

    // The services were seeded as recurring, one-time, both, so their ids rise in that order. y
    // and z share a start date and are told apart by service id, while x starts later.
    const qint64 x = assign(b, bothService, "2025-03-01");
    const qint64 y = assign(b, recurringService, "2025-01-01");
    const qint64 z = assign(b, oneTimeService, "2025-01-01");
    // Client a has the higher id although "Alfa" sorts before "beta", so w must come last when
    // ordering is by client id.
    const qint64 w = assign(a, recurringService, "2025-05-01");
    QList<qint64> byClient;
    for (const ServiceAssignment& s : runTask(store.listAssignmentsByClient(database, b)))
        byClient << s.id();
    EXPECT_EQ(byClient, (QList<qint64>{y, z, x})); // start date, then service id
    QList<qint64> all;
    for (const ServiceAssignment& s : runTask(store.listAllAssignments(database)))
        all << s.id();
    EXPECT_EQ(all, (QList<qint64>{y, z, x, w})); // client id, then service id

    // An empty id list is a valid request that gives an empty result.
    EXPECT_TRUE(runTask(store.listClientsByIds(database, {})).isEmpty());
    EXPECT_TRUE(runTask(store.listAssignmentsByIds(database, {})).isEmpty());
    EXPECT_EQ(runTask(store.listClientsByIds(database, {c, a})).size(), 2);
    // An unknown id is skipped, not reported as an error, so the result can be shorter than the
    // request.
    EXPECT_EQ(runTask(store.listAssignmentsByIds(database, {w, 4242})).size(), 1);
}

// Every list of clients by name, and its first rows, come in the collation's order (equal names
// by id), however the name was written: created, renamed, inserted or renamed by a statement of its
// own (an import, an audited write), or written by another tool before this connection opened.
TEST_F(ClientStoreTest, ListsFollowTheCollationOrderHoweverTheNameWasWritten)
{
    // A shared prefix of 70 characters puts the difference at the far end, where an order made
    // from a shortened name could not tell the rows apart.
    const QString prefix = QStringLiteral("Cooperativa de Provisión de Obras y Servicios Públicos de Villa María ");
    // The test's own model of the table. Every later write to a name must be repeated here,
    // because the expected order is computed from these rows.
    struct Row {
        QString name;
        qint64 id = 0;
    };
    std::vector<Row> rows;
    // Near ties on purpose: names that differ in case, accents, ñ against n, or digits. The two
    // "Ana" entries are equal, so only their ids can order them.
    const char* const created[] = {"Zapata", "Óptica Sur", "álvarez", "Alvarez", "ALVAREZ", "Ñandú SRL", "Nandu SRL",
                                   "nuevo", "Nuñez", "nuñez", "Cliente 10", "Cliente 2", "Ana", "Ana", "ana", "Écija"};
    for (const char* name : created)
        rows.push_back({QString::fromUtf8(name), create(fields(name))});
    // Inserted past the repository, so the order cannot rest on something that createClient alone
    // does.
    for (const char* tail : {"sucursal 2", "Sucursal 10", "sucursal 10", "sucursal 1 bis"}) {
        const QString name = prefix + QString::fromUtf8(tail);
        rows.push_back({name, exec("INSERT INTO clients (business_name, categoria_id) VALUES (?, ?)",
                                   {name, categoriaA}).lastInsertRowId});
    }
    // Renamed through the store and by a statement.
    ClientFields renamed = get(rows[0].id).fields();
    // Moves the client from the end of the alphabet to its start. A sort key left over from
    // "Zapata" would put it in the wrong place.
    renamed.businessName = QStringLiteral("Abril");
    runTask(store.updateClient(database, Client(renamed)));
    rows[0].name = QStringLiteral("Abril");
    exec("UPDATE clients SET business_name = 'peña' WHERE id = ?", {rows[1].id});
    rows[1].name = QStringLiteral("peña");

    // Works on any executor, so the same check serves this connection and the reopened one. It
    // captures rows by reference and sorts a copy on each call, so rows added in between are
    // included.
    const auto expectCollationOrder = [&](db::Executor& on, const char* when) {
        SCOPED_TRACE(when);
        std::vector<Row> expected = rows;
        // compareSpanish is the reference for the stored keys, with the id deciding between names
        // it finds equal.
        std::stable_sort(expected.begin(), expected.end(), [](const Row& a, const Row& b) {
            const int order = compareSpanish(a.name, b.name);
            return order != 0 ? order < 0 : a.id < b.id;
        });
        QList<qint64> order;
        for (const Row& row : expected)
            order << row.id;
        QList<qint64> listed;
        for (const Client& client : runTask(store.listClients(on)))
            listed << client.id();
        EXPECT_EQ(listed, order);
        const ClientsHead head = runTask(store.listClientsHead(on, 5));
        QList<qint64> first;
        for (const Client& client : head.clients)
            first << client.id();
        EXPECT_EQ(first, order.mid(0, 5));
        // The total counts every client, not just the five returned: 20 on the first call and 21
        // after the outside insert.
        EXPECT_EQ(head.total, qint64(rows.size()));
        QList<qint64> links;
        for (const ClientLink& link : runTask(store.listClientLinks(on)))
            links << link.id;
        EXPECT_EQ(links, order);
    };
    expectCollationOrder(database, "written by this program");

    // Another tool adds a client (it knows no keys), and a key made under other rules is left
    // from elsewhere: the next opening makes them again.
    database.close();
    const QString file = databaseFilePath(*home.sharedPaths());
    {
        // A bare connection to the same file stands in for the other tool. It is closed again
        // before the program's own opening.
        db::SqliteConnection other;
        other.open(file);
        const qint64 added = other.execute(QStringLiteral("INSERT INTO clients (business_name, categoria_id) "
                                                          "VALUES ('Bautista', ?)"),
                                           {categoriaA}).lastInsertRowId;
        rows.push_back({QStringLiteral("Bautista"), added});
        // A key that is present but wrong, so filling in only the missing keys on opening would
        // not repair this row.
        other.execute(QStringLiteral("UPDATE clients SET sort_key = x'0000' WHERE id = ?"), {rows[3].id});
        // Keys as this program makes them under a newer ICU (the least newer and a new major
        // version) and an older one: the collator's version follows the key's layout byte.
        const struct {
            // An index into rows, not a client id.
            std::size_t row;
            // Position within the key. Byte 0 is the layout byte and bytes 1 to 4 hold the
            // version, so 1 is its major part and 4 its least part.
            int versionByte;
            int step;
        } otherIcu[] = {{4, 4, +1}, {5, 1, +1}, {6, 1, -1}};
        for (const auto& made : otherIcu) {
            QByteArray key = spanishSortKey(rows[made.row].name);
            // One layout byte and four version bytes make 5, so a longer key has content after
            // them and the index below is in range.
            ASSERT_GT(key.size(), 5);
            const auto byte = static_cast<unsigned char>(key.at(made.versionByte));
            // Stepping must not wrap: 0xff + 1 would become 0 and turn a newer version into an
            // older one. The cast to unsigned matters because plain char may be signed.
            ASSERT_TRUE(made.step > 0 ? byte < 0xff : byte > 0);
            key[made.versionByte] = char(byte + made.step);
            other.execute(QStringLiteral("UPDATE clients SET sort_key = ? WHERE id = ?"), {key, rows[made.row].id});
        }
        // Confirms the premise that the other connection leaves the new client's key NULL. Without
        // this, the check after reopening would prove nothing.
        EXPECT_TRUE(db::isNull(other.query(QStringLiteral("SELECT sort_key FROM clients WHERE id = ?"), {added})
                                   .scalar()));
        other.close();
    }
    // Opening has to repair the keys by itself, since no client is written through this connection
    // before the lists are read.
    TallyraDatabase reopened(openDatabaseFile(file));
    expectCollationOrder(reopened, "after another tool wrote");
    // Every key is the one this ICU makes, not only in the order they give.
    for (const Row& row : rows) {
        const db::QueryResult stored =
            runTask(reopened.select(QStringLiteral("SELECT sort_key FROM clients WHERE id = ?"), {row.id}));
        EXPECT_EQ(stored.scalar(), db::SqlValue(spanishSortKey(row.name))) << row.name.toStdString();
    }

    // The first rows are a walk of the key's index, not a sort of every name.
    const db::QueryResult plan = runTask(
        reopened.select(QStringLiteral("EXPLAIN QUERY PLAN SELECT * FROM clients ORDER BY sort_key, id LIMIT 5")));
    // The last column of each plan row is the step's description.
    QStringList steps;
    for (const auto& step : plan.rows)
        steps << db::sqlValueText(step.back());
    // Exactly one step is expected. If SQLite had to sort, the plan would hold a second step for a
    // temporary B-tree.
    EXPECT_EQ(steps, QStringList{QStringLiteral("SCAN clients USING INDEX idx_clients_sort_key")});
    reopened.close();
}

// A list of clients whose codes and owners vary from row to row (more owners than a read keeps
// shared) maps each row to its own values; a value a column cannot hold fails the read.
TEST_F(ClientStoreTest, ListingMapsEachRowToItsOwnCodesAndOwners)
{
    // Codes repeat in cycles of three, so neighbouring rows differ and a value carried over from
    // the row before would be noticed.
    const std::vector<ClientStatus> statuses = {ClientStatus::active, ClientStatus::suspended, ClientStatus::baja};
    const std::vector<WhatsAppConsentState> states = {WhatsAppConsentState::notAsked, WhatsAppConsentState::optedIn,
                                                      WhatsAppConsentState::revoked};
    QList<Client> expected;
    for (int i = 0; i < 14; ++i) {
        // Two-digit padding makes name order equal creation order, so the expected list needs no
        // sorting. The temporary byte array lives until the end of the statement, after fields()
        // has made its own copy.
        ClientFields f = fields(QStringLiteral("Cliente %1").arg(i, 2, 10, QLatin1Char('0')).toUtf8().constData());
        f.status = statuses[std::size_t(i) % statuses.size()];
        f.tipo = i % 2 ? ClientTipo::oneTime : ClientTipo::recurring;
        f.whatsappConsentState = states[std::size_t(i) % states.size()];
        if (f.whatsappConsentState != WhatsAppConsentState::notAsked) {
            f.whatsappConsentMethod = WhatsAppConsentMethod::manual;
            // Adding i gives each consent its own second, so two rows cannot trade dates
            // unnoticed.
            f.whatsappConsentDate = QDateTime::fromSecsSinceEpoch(1700000000 + i, Qt::UTC);
        }
        // Rows 3, 7 and 11 have no owner. The other eleven share nine owners, with u-0 and u-1
        // returning at rows 12 and 13 after the rest have been seen.
        if (i % 4 != 3)
            f.ownerUserId = QStringLiteral("u-%1").arg(i % 12);
        f.notes = i % 5 ? QString() : QStringLiteral("nota %1").arg(i);
        // The new id goes back into the fields so that the expected client equals the one read.
        f.id = create(f);
        expected << Client(f);
    }
    EXPECT_EQ(runTask(store.listClients(database)), expected);

    // The last row has i = 13, and 13 % 3 = 1 makes it opted in, so this replaces a real date. One
    // unreadable cell must fail the whole list and not drop its row.
    exec("UPDATE clients SET whatsapp_consent_date = 'ayer' WHERE id = ?", {expected.last().id()});
    EXPECT_EQ(thrownText([&] { runTask(store.listClients(database)); }),
              QStringLiteral("RowMappingException: Text \"ayer\" is not an integer"));
}

TEST_F(ClientStoreTest, AccountLinkQueries)
{
    const qint64 five = create(fields("Cinco"));
    const qint64 nine = create(fields("Nueve"));
    const qint64 childB = create(fields("b hija"));
    const qint64 childA = create(fields("A hija"));
    runTask(store.setParentId(database, childB, five));
    runTask(store.setParentId(database, childA, five));

    // The ids are asked for with the later one first. The groups must follow the request, and a
    // client without children still gets a group, an empty one.
    const auto groups = runTask(store.findAllChildrenIn(database, {nine, five}));
    // ASSERT because the lines below index into the groups.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].first, nine);
    EXPECT_TRUE(groups[0].second.isEmpty());
    EXPECT_EQ(groups[1].first, five);
    ASSERT_EQ(groups[1].second.size(), 2);
    // "A hija" was created after "b hija", so children are ordered by name and not by id.
    EXPECT_EQ(groups[1].second[0].id(), childA);
    EXPECT_EQ(groups[1].second[1].id(), childB);
    EXPECT_TRUE(runTask(store.findAllChildrenIn(database, {})).empty());
    EXPECT_EQ(runTask(store.findChildrenOf(database, five)), groups[1].second);

    // The links alone: every client's id, name and parent, in the Spanish order of the full list.
    using Link = std::tuple<qint64, QString, std::optional<qint64>>;
    std::vector<Link> links;
    for (const ClientLink& link : runTask(store.listClientLinks(database)))
        links.emplace_back(link.id, link.businessName, link.parentId);
    EXPECT_EQ(links, (std::vector<Link>{{childA, QStringLiteral("A hija"), five},
                                        {childB, QStringLiteral("b hija"), five},
                                        {five, QStringLiteral("Cinco"), std::nullopt},
                                        {nine, QStringLiteral("Nueve"), std::nullopt}}));

    // A parent row that is gone gives no parent; unlinking writes NULL.
    exec("DELETE FROM clients WHERE id = ?", {five});
    // childA still stores the deleted client's id, so the lookup has to cope with a link that
    // leads nowhere.
    EXPECT_EQ(runTask(store.findParentOf(database, childA)), std::nullopt);
    runTask(store.setParentId(database, childA, std::nullopt));
    EXPECT_EQ(get(childA).parentId(), std::nullopt);
    // What remains is childB, whose parent row is gone: the count looks at the stored link, not at
    // whether the parent exists.
    EXPECT_EQ(runTask(store.countLinkedChildren(database)), 1);
    EXPECT_EQ(thrownText([&] { runTask(store.setParentId(database, 4242, nine)); }),
              QStringLiteral("ClientNotFoundException(id=4242)"));
}

TEST_F(ClientStoreTest, CorruptConsentCodesDegradeWithAWarning)
{
    const qint64 id = create(fields("Consentido"));
    // The table's CHECK constraints would reject these codes. They are switched off just for the
    // planting and then restored.
    exec("PRAGMA ignore_check_constraints = ON");
    exec("UPDATE clients SET whatsapp_consent_state = 'quizás', whatsapp_consent_method = 'paloma' WHERE id = ?", {id});
    exec("PRAGMA ignore_check_constraints = OFF");

    // Starts after the planting and before the read, so the captured records belong to the read.
    ScopedLogCapture capture;
    const Client read = get(id);
    EXPECT_EQ(read.whatsappConsentState(), WhatsAppConsentState::notAsked);
    EXPECT_EQ(read.whatsappConsentMethod(), std::nullopt);
    const QList<LogRecord> records = capture.recordsOf(QStringLiteral("tallyra.client.sqlite_repository"));
    // One warning per bad column, the state before the method. The size is asserted first because
    // both records are then indexed.
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].level, LogLevel::warning);
    EXPECT_EQ(records[0].message,
              QStringLiteral("Corrupt whatsapp_consent_state \"quizás\" for client %1: "
                             "ConsentValidationException(estado inválido: quizás). Degrading to notAsked.")
                  .arg(id));
    EXPECT_EQ(records[1].message, QStringLiteral("Corrupt whatsapp_consent_method for client %1: "
                                                 "ConsentValidationException(método inválido: paloma). Setting to null.")
                                      .arg(id));

    // A kind that cannot be read fails the read.
    exec("PRAGMA ignore_check_constraints = ON");
    // Unlike the consent codes, the kind has no fallback value, so the read throws instead of
    // logging a warning.
    exec("UPDATE clients SET tipo = 'semanal' WHERE id = ?", {id});
    exec("PRAGMA ignore_check_constraints = OFF");
    try {
        get(id);
        ADD_FAILURE() << "unreadable kind accepted";
    } catch (const ArgumentValueError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("unknown client tipo"));
        EXPECT_EQ(error.invalidValue(), QStringLiteral("semanal"));
    }
}

// --- Transactions -----------------------------------------------------------------------------

QCoro::Task<int> createThenFail(db::Executor& tx, SqliteClientRepository* store, Client client)
{
    // The client is a by-value parameter, so it lives in this coroutine's frame and stays valid
    // while the write is suspended.
    auto create = store->createClient(tx, client);
    co_await std::move(create);
    // Thrown after the write has finished, so there is a row for the transaction to roll back.
    throw StateError(QStringLiteral("caller failed after the write"));
}

// Makes three writes in one transaction and survives a refusal of the middle one. Returns 1 if the
// duplicate was refused and 0 if it was accepted.
QCoro::Task<int> createAroundARefusal(db::Executor& tx, SqliteClientRepository* store, Client first, Client duplicate,
                                      Client last)
{
    auto createFirst = store->createClient(tx, first);
    co_await std::move(createFirst);
    int refused = 0;
    try {
        auto createDuplicate = store->createClient(tx, duplicate);
        co_await std::move(createDuplicate);
    } catch (const CuitAlreadyExistsException&) {
        // co_await is not allowed inside a catch handler, so the handler only sets a flag and the
        // last write follows outside it. Any other exception leaves the coroutine and fails the
        // whole transaction.
        refused = 1;
    }
    auto createLast = store->createClient(tx, last);
    co_await std::move(createLast);
    co_return refused;
}

TEST_F(ClientStoreTest, WritesJoinTheCallersTransaction)
{
    const Client lost(fields("Perdido"));
    // The lambda is not itself a coroutine. It hands the client to a free coroutine that keeps its
    // own copy, so nothing depends on the captures once the lambda has returned.
    auto failing = [this, lost](db::Executor& tx) {
        return createThenFail(tx, &store, lost);
    };
    EXPECT_EQ(thrownText([&] { runTask(db::inTransaction(database, failing)); }),
              QStringLiteral("StateError: caller failed after the write"));
    // The write had succeeded inside the transaction, so an empty table shows that it was not
    // committed on its own.
    EXPECT_EQ(count("clients"), 0);

    // A refused write inside the caller's transaction rolls back only its own savepoint.
    const Client first(fields("Primero", kCuitA));
    // Has the same CUIT as a client that is not yet committed, so the duplicate check has to read
    // through the caller's transaction.
    const Client duplicate(fields("Duplicado", kCuitA));
    const Client last(fields("Último", kCuitB));
    auto body = [this, first, duplicate, last](db::Executor& tx) {
        return createAroundARefusal(tx, &store, first, duplicate, last);
    };
    EXPECT_EQ(runTask(db::inTransaction(database, body)), 1);
    QStringList names;
    for (const Client& client : runTask(store.listClients(database)))
        names << client.businessName();
    // Rows from before and after the refusal are both kept, so the refusal undid neither the
    // earlier write nor the transaction's ability to go on.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Primero"), QStringLiteral("Último")}));
}

} // namespace
