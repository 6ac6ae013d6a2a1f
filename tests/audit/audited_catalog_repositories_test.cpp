/*
 * Runs the audited repositories for services, categorías and subcategorías against a test
 * database, and checks both the rows they write and the change events they store. A fixture wraps
 * a SQLite repository, `inner`, in its audited counterpart, `repo`, and both work on the same
 * `db`. A typical test notes the event count, writes through `repo`, and then uses `since` to look
 * at just the events added by those writes. Reads that only prepare data go through `inner` or
 * plain SQL. The failure tests put a second audited repository over the same `inner` with an audit
 * service that throws, and expect rows and events to stay as they were.
 */
#include "audited_test_support.h"

#include "audit/decorators/audited_categoria_repository.h"
#include "audit/decorators/audited_service_catalog_repository.h"
#include "audit/decorators/audited_subcategoria_repository.h"
#include "categories/infrastructure/sqlite_categoria_repository.h"
#include "categories/infrastructure/sqlite_subcategoria_repository.h"
#include "service_catalog/infrastructure/sqlite_service_catalog_repository.h"
#include "shared/domain/date_functions.h"

using namespace tallyra;
using tallyra::test::canonical;
using tallyra::test::payloadValue;
using tallyra::test::runTask;
using tallyra::test::thrownText;

namespace {

QDateTime day(const char* text)
{
    return parseDateOnly(QString::fromLatin1(text));
}

// Builds a service whose tipo and last flag are fixed, so tests vary just the id, code, name,
// periodicity and active state. Pass id 0 for a service that is still to be created, and the
// stored id for an update.
Service service(qint64 id, const char* code, const char* name, Periodicity periodicity = Periodicity::monthly,
                bool active = true)
{
    return Service(id, QString::fromUtf8(code), QString::fromUtf8(name), periodicity, active, ServiceTipo::recurring,
                   true);
}

// Turns a task that yields an id into one that yields nothing, so that creating calls fit the
// `Task<void>` signature of `Write::run`. The task is taken by value and so lives in this
// coroutine's frame until it is awaited. An exception from it still reaches the caller through
// `co_await`.
QCoro::Task<void> discard(QCoro::Task<qint64> task)
{
    co_await std::move(task);
}

// The events stored after the first `from`.
std::vector<ChangeEvent> since(test::AuditedDatabase& db, qint64 from)
{
    // `from` is an event count taken earlier, so it must not exceed the present number of events,
    // or the iterator would run past the end. With 4 events before and 6 now, the result holds the
    // events at indexes 4 and 5. This relies on `events()` listing them in the order they were
    // stored.
    const std::vector<ChangeEvent> all = db.events();
    return std::vector<ChangeEvent>(all.begin() + from, all.end());
}

// ---- Service catalogue ----

class AuditedCatalogTest : public ::testing::Test {
protected:
    // Goes through the audited repository and therefore stores a created event itself. Tests take
    // their baseline count after calling it, so that this event isn't counted.
    qint64 createHonorarios() { return runTask(repo.createService(db.database, service(0, "hon", "Honorarios"))); }

    // Members are initialised in declaration order, and the initialiser of `repo` reads both
    // `inner` and `db.audit`. `repo` must therefore stay below the other two.
    test::AuditedDatabase db;
    std::shared_ptr<SqliteServiceCatalogRepository> inner = std::make_shared<SqliteServiceCatalogRepository>();
    AuditedServiceCatalogRepository repo{inner, db.audit};
};

TEST_F(AuditedCatalogTest, CreateServiceRecordsItsSnapshot)
{
    const qint64 first = db.eventCount();
    const qint64 id = runTask(repo.createService(db.database, service(0, "hon-m", "Honorarios mensuales")));

    const std::vector<ChangeEvent> events = since(db, first);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].entityType(), ChangeEventEntityType::service);
    EXPECT_EQ(events[0].entityId(), id);
    EXPECT_EQ(events[0].eventType(), ChangeEventType::created);
    EXPECT_EQ(events[0].actor(), QStringLiteral("system"));
    EXPECT_FALSE(events[0].before().has_value());
    // The expected snapshot carries the new id although the service was passed in with id 0, so it
    // has to describe the service as stored and not the argument.
    EXPECT_EQ(canonical(events[0].after()),
              QStringLiteral(R"({"active":true,"code":"hon-m","dependeDeCategoria":true,"id":%1,)"
                             R"("name":"Honorarios mensuales","periodicity":"monthly","tipo":"recurring"})")
                  .arg(id));
    EXPECT_EQ(events[0].humanDescription(), QStringLiteral("Servicio creado: Honorarios mensuales (hon-m)"));
}

TEST_F(AuditedCatalogTest, AServiceThatCannotBeReadBackIsRecordedWithItsIdOnly)
{
    // The trigger removes the row as soon as it is inserted. The create call still returns an id,
    // but a later read of that id finds no service.
    db.exec(QStringLiteral("CREATE TRIGGER vanish AFTER INSERT ON services BEGIN "
                           "DELETE FROM services WHERE id = NEW.id; END"));
    const qint64 id = createHonorarios();

    const ChangeEvent event = db.events().back();
    EXPECT_EQ(event.eventType(), ChangeEventType::created);
    // With nothing to read back, the payload shrinks to the id and the description uses the plain
    // word "servicio" in place of name and code. The creation is still recorded.
    EXPECT_EQ(canonical(event.after()), QStringLiteral(R"({"id":%1})").arg(id));
    EXPECT_EQ(event.humanDescription(), QStringLiteral("Servicio creado: servicio"));
}

TEST_F(AuditedCatalogTest, UpdatesRecordOnlyWhenTheSnapshotChanges)
{
    const qint64 id = createHonorarios();
    const qint64 first = db.eventCount();

    // This update writes the values already stored, so it must add no event. That is why three
    // updates give two events below.
    runTask(repo.updateService(db.database, service(id, "hon", "Honorarios")));
    runTask(repo.updateService(db.database, service(id, "hon", "Honorarios mensuales")));
    runTask(repo.updateService(db.database, service(id, "hon", "Honorarios mensuales", Periodicity::annual)));

    const std::vector<ChangeEvent> events = since(db, first);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].eventType(), ChangeEventType::updated);
    EXPECT_EQ(events[0].entityId(), id);
    // A changed name is described as old → new. The next update leaves the name alone and changes
    // just the periodicity, so its description falls back to the name with the code in brackets.
    EXPECT_EQ(events[0].humanDescription(),
              QStringLiteral("Servicio actualizado: \"Honorarios\" → \"Honorarios mensuales\""));
    EXPECT_EQ(payloadValue(events[1].before(), "periodicity"), QStringLiteral(R"("monthly")"));
    EXPECT_EQ(payloadValue(events[1].after(), "periodicity"), QStringLiteral(R"("annual")"));
    EXPECT_EQ(events[1].humanDescription(), QStringLiteral("Servicio actualizado: Honorarios mensuales (hon)"));
}

TEST_F(AuditedCatalogTest, DeactivatingAndDeletingAreAlwaysRecorded)
{
    const qint64 id = createHonorarios();
    const qint64 first = db.eventCount();

    runTask(repo.deactivateService(db.database, id));
    runTask(repo.deactivateService(db.database, id)); // already inactive: recorded again
    runTask(repo.deleteService(db.database, id));

    const std::vector<ChangeEvent> events = since(db, first);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].eventType(), ChangeEventType::deactivated);
    EXPECT_EQ(payloadValue(events[0].before(), "active"), QStringLiteral("true"));
    EXPECT_EQ(payloadValue(events[0].after(), "active"), QStringLiteral("false"));
    EXPECT_EQ(events[0].humanDescription(), QStringLiteral("Servicio desactivado: Honorarios"));
    EXPECT_EQ(events[1].eventType(), ChangeEventType::deactivated);
    // The second deactivation changes nothing, so both sides are equal, yet the event exists. This
    // differs from `updateService`, which stays silent when the snapshots match.
    EXPECT_EQ(canonical(events[1].before()), canonical(events[1].after()));
    EXPECT_EQ(events[2].eventType(), ChangeEventType::deleted);
    EXPECT_EQ(events[2].entityId(), id);
    // The snapshots form a chain: what the deletion reports as its former state is the inactive
    // service that the last deactivation left behind.
    EXPECT_EQ(canonical(events[2].before()), canonical(events[1].after()));
    EXPECT_FALSE(events[2].after().has_value());
    EXPECT_EQ(events[2].humanDescription(), QStringLiteral("Servicio eliminado: Honorarios (hon)"));
    EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM services WHERE id = ?"), {id}), 0);
}

TEST_F(AuditedCatalogTest, PriceRowsMarkTheirServiceAsUpdated)
{
    const qint64 id = createHonorarios();
    // `count` returns the single number a query selects, so it serves here to fetch an id and not
    // a number of rows.
    const qint64 categoria = db.count(QStringLiteral("SELECT id FROM categorias WHERE nombre = 'Monotributista'"));
    const qint64 first = db.eventCount();

    // `Money` is given in cents: 500000 here is the value that ends up in `amount_cents`. The
    // returned row id is needed for the update and the deletion that follow.
    const qint64 row =
        runTask(repo.addFeeEntry(db.database, FeeEntry(0, id, categoria, Money(500000), day("2025-01-01"))));
    runTask(repo.updateFeeEntry(db.database, FeeEntry(row, id, categoria, Money(550000), day("2025-02-01"))));
    // This call receives just the price row's id, while the event must name the service. The
    // service has to be found by way of the row, which is gone once the deletion is done.
    runTask(repo.deleteFeeEntry(db.database, row));

    EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM master_fee WHERE service_id = ?"), {id}), 0);
    const std::vector<ChangeEvent> events = since(db, first);
    ASSERT_EQ(events.size(), 3u);
    for (const ChangeEvent& event : events) {
        EXPECT_EQ(event.entityType(), ChangeEventEntityType::service);
        EXPECT_EQ(event.entityId(), id);
        EXPECT_EQ(event.eventType(), ChangeEventType::updated);
        // The snapshot holds no prices: both sides are the service as it was.
        EXPECT_TRUE(event.before().has_value());
        EXPECT_EQ(canonical(event.before()), canonical(event.after()));
        EXPECT_EQ(event.humanDescription(), QStringLiteral("Servicio actualizado: Honorarios (hon)"));
    }
}

TEST_F(AuditedCatalogTest, APriceRowOfNoListedServiceIsDeletedWithoutARecord)
{
    // Plain SQL is used to plant a price row whose `service_id` 9999 matches no service. There is
    // then no service that an event could be about, but the row must still be deletable.
    const qint64 orphan =
        db.exec(QStringLiteral("INSERT INTO master_fee (service_id, categoria_id, amount_cents, effective_from) "
                               "VALUES (9999, (SELECT MIN(id) FROM categorias), 1000, '2025-01-01')"))
            .lastInsertRowId;
    const qint64 first = db.eventCount();

    runTask(repo.deleteFeeEntry(db.database, orphan));

    EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM master_fee WHERE id = ?"), {orphan}), 0);
    EXPECT_EQ(db.eventCount(), first);
    // The row is already gone by the second call, so the store's refusal must come through the
    // audited repository with its own text.
    EXPECT_EQ(thrownText([&] { runTask(repo.deleteFeeEntry(db.database, orphan)); }),
              QStringLiteral("FeeEntryNotFoundException(id=%1)").arg(orphan));
}

TEST_F(AuditedCatalogTest, EligibilityIsRecordedWhenTheListChanges)
{
    const qint64 id = createHonorarios();
    // A newly created service already has eligible categorías, which the assertion below makes
    // sure of. With an empty list, the comparison of the two payloads would prove much less.
    const QList<qint64> current = runTask(inner->listEligibility(db.database, id));
    ASSERT_FALSE(current.isEmpty());
    // The categoría is added after the service, so it isn't in `current` and setting it is a real
    // change. Its id is also higher than the ones in the list, which puts it last in the expected
    // array.
    const qint64 extra = db.exec(QStringLiteral("INSERT INTO categorias (nombre) VALUES ('Extra')")).lastInsertRowId;
    const qint64 first = db.eventCount();

    runTask(repo.setEligibility(db.database, id, current)); // the same set
    runTask(repo.setEligibility(db.database, id, current + QList<qint64>{extra}));

    const std::vector<ChangeEvent> events = since(db, first);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventType(), ChangeEventType::updated);
    EXPECT_EQ(events[0].entityId(), id);
    // Rebuilds the expected JSON array by hand. If `current` were 1, 2, 3 and `extra` 4, the event
    // would have to go from [1,2,3] to [1,2,3,4], without spaces and in the order
    // `listEligibility` gave.
    QStringList ids;
    for (const qint64 c : current)
        ids << QString::number(c);
    EXPECT_EQ(payloadValue(events[0].before(), "eligibility"), QLatin1Char('[') + ids.join(QLatin1Char(',')) + QLatin1Char(']'));
    ids << QString::number(extra);
    EXPECT_EQ(payloadValue(events[0].after(), "eligibility"), QLatin1Char('[') + ids.join(QLatin1Char(',')) + QLatin1Char(']'));
    EXPECT_EQ(events[0].humanDescription(), QStringLiteral("Servicio actualizado: Honorarios (hon)"));
}

TEST_F(AuditedCatalogTest, StoreRefusalsPassUnchangedAndRecordNothing)
{
    const qint64 id = createHonorarios();
    // The price row makes the service referenced, which is what causes `deleteService` to refuse
    // further down.
    db.exec(QStringLiteral("INSERT INTO master_fee (service_id, categoria_id, amount_cents, effective_from) "
                           "VALUES (?, (SELECT MIN(id) FROM categorias), 1000, '2025-01-01')"),
            {id});
    const qint64 first = db.eventCount();

    EXPECT_EQ(thrownText([&] { runTask(repo.createService(db.database, service(0, "hon", "Otro"))); }),
              QStringLiteral("ServiceCodeAlreadyExistsException(code=hon)"));
    EXPECT_EQ(thrownText([&] { runTask(repo.createService(db.database, service(0, "Hon", "Otro"))); }),
              QStringLiteral("InvalidServiceCodeException(must be lowercase a-z 0-9 -, got \"Hon\")"));
    // A name made of blanks counts as missing, so two spaces are refused just as no name would be.
    EXPECT_EQ(thrownText([&] { runTask(repo.updateService(db.database, service(id, "hon", "  "))); }),
              QStringLiteral("InvalidServiceNameException(service name is required)"));
    EXPECT_EQ(thrownText([&] { runTask(repo.deleteService(db.database, id)); }),
              QStringLiteral("ServiceHasReferencesException(id=%1)").arg(id));
    EXPECT_EQ(thrownText([&] { runTask(repo.setEligibility(db.database, 999, {1})); }),
              QStringLiteral("ServiceNotFoundException(id=999)"));
    EXPECT_EQ(thrownText([&] { runTask(repo.deactivateService(db.database, 999)); }),
              QStringLiteral("ServiceNotFoundException(id=999)"));

    EXPECT_EQ(db.eventCount(), first);
    // Finding the service with its old name shows that neither the refused rename nor the refused
    // deletion touched the row.
    EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM services WHERE id = ? AND name = 'Honorarios'"), {id}), 1);
}

TEST_F(AuditedCatalogTest, AFailingAuditRecordUndoesEveryWrite)
{
    const qint64 id = createHonorarios();
    const qint64 categoria = db.count(QStringLiteral("SELECT id FROM categorias WHERE nombre = 'Monotributista'"));
    const qint64 row =
        runTask(repo.addFeeEntry(db.database, FeeEntry(0, id, categoria, Money(500000), day("2025-01-01"))));
    // Counts the whole eligibility table, not just this service's rows. The `setEligibility` case
    // compares against this number, so nothing may alter that table between here and the loop.
    const qint64 eligible = db.count(QStringLiteral("SELECT COUNT(*) FROM service_category_eligibility"));
    const qint64 first = db.eventCount();

    // One write to try, together with a query that tells whether it was undone. `run` takes the
    // writer interface and not a fixed object, so the same list can be used with both failing
    // repositories below.
    struct Write {
        const char* name;
        std::function<QCoro::Task<void>(ServiceCatalogWriter&, db::Executor&)> run;
        QString unchanged; // 1 while the write left no trace
    };
    // The queries must yield 1 when nothing changed, and they get there in different ways. SQLite
    // evaluates a comparison such as `COUNT(*) = 0` to 1 when it holds, a plain count finds the
    // one untouched row, and `SELECT active` returns the flag, which is 1 while the service is
    // still active.
    const std::vector<Write> writes = {
        {"createService",
         [](ServiceCatalogWriter& r, db::Executor& e) { return discard(r.createService(e, service(0, "nuevo", "Nuevo"))); },
         QStringLiteral("SELECT COUNT(*) = 0 FROM services WHERE code = 'nuevo'")},
        {"updateService", [id](ServiceCatalogWriter& r, db::Executor& e) { return r.updateService(e, service(id, "hon", "Otro")); },
         QStringLiteral("SELECT COUNT(*) FROM services WHERE name = 'Honorarios'")},
        {"deactivateService", [id](ServiceCatalogWriter& r, db::Executor& e) { return r.deactivateService(e, id); },
         QStringLiteral("SELECT active FROM services WHERE id = %1").arg(id)},
        {"addFeeEntry",
         [id, categoria](ServiceCatalogWriter& r, db::Executor& e) {
             // This would be a second price row for the service, so a count of exactly 1 shows
             // that it was taken back and that the first row survived.
             return discard(r.addFeeEntry(e, FeeEntry(0, id, categoria, Money(700000), day("2025-06-01"))));
         },
         QStringLiteral("SELECT COUNT(*) = 1 FROM master_fee WHERE service_id = %1").arg(id)},
        {"updateFeeEntry",
         [id, categoria, row](ServiceCatalogWriter& r, db::Executor& e) {
             // Would overwrite the 500000 cents with 1, so finding a row that still holds 500000
             // proves the old price is back.
             return r.updateFeeEntry(e, FeeEntry(row, id, categoria, Money(1), day("2025-01-01")));
         },
         QStringLiteral("SELECT COUNT(*) FROM master_fee WHERE amount_cents = 500000")},
        {"deleteFeeEntry", [row](ServiceCatalogWriter& r, db::Executor& e) { return r.deleteFeeEntry(e, row); },
         QStringLiteral("SELECT COUNT(*) FROM master_fee WHERE id = %1").arg(row)},
        {"setEligibility", [id](ServiceCatalogWriter& r, db::Executor& e) { return r.setEligibility(e, id, {}); },
         QStringLiteral("SELECT COUNT(*) = %1 FROM service_category_eligibility").arg(eligible)},
    };
    // Two rounds: in the first, the audit service fails without storing anything, and in the
    // second it hands the event to the real one before it throws. The second round is the stricter
    // one, since the stored event must disappear along with the data. The list can be run twice
    // because each undone write leaves the starting state for the next.
    for (const bool recordFirst : {false, true}) {
        AuditedServiceCatalogRepository failing(
            inner, std::make_shared<test::FailingAuditService>(recordFirst ? db.audit : nullptr));
        for (const Write& write : writes) {
            SCOPED_TRACE(std::string(write.name) + (recordFirst ? " (after storing)" : ""));
            EXPECT_EQ(thrownText([&] { runTask(write.run(failing, db.database)); }),
                      QStringLiteral("StateError: audit store unavailable"));
            EXPECT_EQ(db.count(write.unchanged), 1);
            EXPECT_EQ(db.eventCount(), first);
        }
    }
    // Deleting needs a service without price rows.
    const qint64 bare = runTask(repo.createService(db.database, service(0, "bare", "Sin precios")));
    // Creating the extra service through the working `repo` stored an event of its own, so the
    // earlier baseline `first` no longer fits and a new one is taken.
    const qint64 afterBare = db.eventCount();
    AuditedServiceCatalogRepository failing(inner, std::make_shared<test::FailingAuditService>());
    EXPECT_EQ(thrownText([&] { runTask(failing.deleteService(db.database, bare)); }),
              QStringLiteral("StateError: audit store unavailable"));
    EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM services WHERE id = ?"), {bare}), 1);
    EXPECT_EQ(db.eventCount(), afterBare);
}

// ---- Categorías ----

class AuditedCategoriaTest : public ::testing::Test {
protected:
    static Categoria exento(qint64 id = 0)
    {
        // Designated initialisers must follow the order in which the fields are declared. Fields
        // left out keep their defaults, which show up in the snapshot test as active, not base,
        // and without an AFIP code.
        return Categoria({.id = id,
                          .nombre = QStringLiteral("Exento"),
                          .descripcion = QStringLiteral("Sin IVA"),
                          .alicuotaIvaDefault = 21.0,
                          .orden = 7});
    }

    // Reads through `inner`, so checks look at the database itself and don't depend on the
    // repository under test.
    Categoria stored(qint64 id) { return runTask(inner->get(db.database, id)); }

    test::AuditedDatabase db;
    // The repository shares the clock of `db`, so a test that advances that clock also moves the
    // timestamps written here. `db` has to be declared first for the clock to exist at this point.
    std::shared_ptr<SqliteCategoriaRepository> inner = std::make_shared<SqliteCategoriaRepository>(db.clock);
    AuditedCategoriaRepository repo{inner, db.audit};
};

TEST_F(AuditedCategoriaTest, CreateRecordsTheStoredCategoria)
{
    const qint64 first = db.eventCount();
    const qint64 id = runTask(repo.create(db.database, exento()));

    const std::vector<ChangeEvent> events = since(db, first);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].entityType(), ChangeEventEntityType::category);
    EXPECT_EQ(events[0].entityId(), id);
    EXPECT_EQ(events[0].eventType(), ChangeEventType::created);
    // A missing AFIP code appears as an explicit null and isn't dropped from the payload.
    // `updated_at` is not part of the snapshot.
    EXPECT_EQ(canonical(events[0].after()),
              QStringLiteral(R"({"activa":true,"alicuotaIvaDefault":21.0,"codigoAfip":null,"descripcion":"Sin IVA",)"
                             R"("esBase":false,"id":%1,"nombre":"Exento","orden":7})")
                  .arg(id));
    EXPECT_EQ(events[0].humanDescription(), QStringLiteral("Categoría creada: Exento"));
}

TEST_F(AuditedCategoriaTest, UpdatesAreDescribedByWhatChanged)
{
    const qint64 id = runTask(repo.create(db.database, exento()));
    // One edit to a stored categoría and the sentence it should produce.
    struct Step {
        const char* name;
        std::function<void(CategoriaFields&)> change;
        const char* description; // "" when nothing is recorded
    };
    // The steps build on each other and can't be reordered: after the rename, the later sentences
    // all say "Exentos", and "reactivate" needs the step before it. A new name gives old → new, a
    // switch of `activa` gives its own wording, and another change such as `orden` gets the
    // general sentence.
    const std::vector<Step> steps = {
        {"identical (only updated_at moves)", [](CategoriaFields&) {}, ""},
        {"rename", [](CategoriaFields& f) { f.nombre = QStringLiteral("Exentos"); },
         "Categoría renombrada: \"Exento\" → \"Exentos\""},
        {"deactivate", [](CategoriaFields& f) { f.activa = false; }, "Categoría desactivada: Exentos"},
        {"reactivate", [](CategoriaFields& f) { f.activa = true; }, "Categoría reactivada: Exentos"},
        {"orden", [](CategoriaFields& f) { f.orden = 9; }, "Categoría actualizada: Exentos"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Moves the time on, so that even the identical update writes a new `updated_at`. Without
        // this, that step wouldn't show that a changed timestamp alone is not recorded.
        db.clock->advanceSeconds(60);
        const qint64 first = db.eventCount();
        // Starts from what is stored now, so just the field touched by the step differs.
        CategoriaFields fields = stored(id).fields();
        step.change(fields);
        runTask(repo.update(db.database, Categoria(fields)));
        const std::vector<ChangeEvent> events = since(db, first);
        if (QByteArray(step.description).isEmpty()) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        // Switching a categoría off is still an event of type updated, and only the sentence tells
        // it apart. Services have a separate deactivated type.
        EXPECT_EQ(events[0].eventType(), ChangeEventType::updated);
        EXPECT_EQ(events[0].entityId(), id);
        EXPECT_EQ(events[0].humanDescription(), QString::fromUtf8(step.description));
        EXPECT_TRUE(hasDiff(events[0].before(), events[0].after()));
    }
}

TEST_F(AuditedCategoriaTest, DeleteRecordsTheFormerCategoriaAndRefusalsRecordNothing)
{
    const qint64 id = runTask(repo.create(db.database, exento()));
    const qint64 inUse = runTask(repo.create(db.database, Categoria({.nombre = QStringLiteral("Usada")})));
    // A single client that points to the categoría is enough to block its removal, and it accounts
    // for the "1 cliente" in the expected message.
    db.exec(QStringLiteral("INSERT INTO clients (business_name, categoria_id) VALUES ('Cliente', ?)"), {inUse});
    const qint64 first = db.eventCount();

    EXPECT_EQ(thrownText([&] { runTask(repo.remove(db.database, 999)); }), QStringLiteral("CategoriaNotFoundException: id 999 not found"));
    EXPECT_EQ(thrownText([&] { runTask(repo.remove(db.database, inUse)); }),
              QStringLiteral("CategoriaInUseException: No se puede eliminar la categoría porque está en uso (1 cliente). "
                             "Desactivala en lugar de eliminarla."));
    // The names clash with the categoría created at the start, since `exento()` yields the same
    // fields each time.
    EXPECT_EQ(thrownText([&] { runTask(repo.create(db.database, exento())); }),
              QStringLiteral("DuplicateCategoriaException: nombre \"Exento\" already exists"));
    EXPECT_EQ(db.eventCount(), first);

    runTask(repo.remove(db.database, id));

    const std::vector<ChangeEvent> events = since(db, first);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventType(), ChangeEventType::deleted);
    EXPECT_EQ(events[0].entityId(), id);
    EXPECT_EQ(payloadValue(events[0].before(), "nombre"), QStringLiteral(R"("Exento")"));
    EXPECT_FALSE(events[0].after().has_value());
    EXPECT_EQ(events[0].humanDescription(), QStringLiteral("Categoría eliminada: Exento"));
    // Of the two ids just the one in use may remain, so a count of 1 covers both the deletion and
    // the refusal.
    EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM categorias WHERE id IN (?, ?)"), {id, inUse}), 1);
}

TEST_F(AuditedCategoriaTest, AFailingAuditRecordUndoesEveryWrite)
{
    const qint64 id = runTask(repo.create(db.database, exento()));
    const qint64 first = db.eventCount();
    // Given the real audit service, this one stores the event before it throws, so the event must
    // be undone as well as the row.
    AuditedCategoriaRepository failing(inner, std::make_shared<test::FailingAuditService>(db.audit));
    CategoriaFields renamed = stored(id).fields();
    renamed.nombre = QStringLiteral("Otro");

    // The order matters little as long as rollback works: the removal comes last and still finds
    // the categoría because the update before it was undone. The lambdas capture by reference,
    // which holds because they run inside this loop.
    for (const auto& write : std::vector<std::function<void()>>{
             [&] { runTask(failing.create(db.database, Categoria({.nombre = QStringLiteral("Nueva")}))); },
             [&] { runTask(failing.update(db.database, Categoria(renamed))); },
             [&] { runTask(failing.remove(db.database, id)); },
         })
        EXPECT_EQ(thrownText(write), QStringLiteral("StateError: audit store unavailable"));

    EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM categorias WHERE nombre = 'Nueva'")), 0);
    EXPECT_EQ(stored(id).nombre(), QStringLiteral("Exento"));
    EXPECT_EQ(db.eventCount(), first);
}

// ---- Subcategorías ----

class AuditedSubcategoriaTest : public ::testing::Test {
protected:
    // Runs after the members are built, so the database is ready to be queried. The tests count on
    // a categoría named "Monotributista" being there from the start.
    void SetUp() override
    {
        monotributo = db.count(QStringLiteral("SELECT id FROM categorias WHERE nombre = 'Monotributista'"));
    }

    // The parent id is a parameter so that a test can also name a categoría that doesn't exist.
    // The limit has a fraction, which lets the snapshot test show that it is kept as 1500000.5.
    Subcategoria bandL(qint64 categoriaId) const
    {
        return Subcategoria({.categoriaId = categoriaId,
                             .nombre = QStringLiteral("L"),
                             .topeFacturacion = 1500000.5,
                             .orden = 11});
    }

    test::AuditedDatabase db;
    qint64 monotributo = 0;
    std::shared_ptr<SqliteSubcategoriaRepository> inner = std::make_shared<SqliteSubcategoriaRepository>(db.clock);
    std::shared_ptr<SqliteCategoriaRepository> categorias = std::make_shared<SqliteCategoriaRepository>(db.clock);
    // The name lookup reads through `categorias`, so that member must be declared before `repo`. A
    // subcategoría itself holds just the id of its categoría, and the descriptions get the name
    // from this lookup.
    AuditedSubcategoriaRepository repo{inner, db.audit, categoriaNameLookupOn(categorias)};
};

TEST_F(AuditedSubcategoriaTest, EventsAreDescribedWithTheCategoriaName)
{
    const qint64 first = db.eventCount();
    const qint64 id = runTask(repo.create(db.database, bandL(monotributo)));
    SubcategoriaFields same = runTask(inner->get(db.database, id)).fields();
    runTask(repo.update(db.database, Subcategoria(same))); // nothing changed
    SubcategoriaFields renamed = same;
    renamed.nombre = QStringLiteral("M");
    runTask(repo.update(db.database, Subcategoria(renamed)));
    runTask(repo.remove(db.database, id));

    const std::vector<ChangeEvent> events = since(db, first);
    // Four calls give three events, because the update with unchanged fields stores none.
    ASSERT_EQ(events.size(), 3u);
    for (const ChangeEvent& event : events) {
        EXPECT_EQ(event.entityType(), ChangeEventEntityType::subcategory);
        EXPECT_EQ(event.entityId(), id);
    }
    EXPECT_EQ(events[0].eventType(), ChangeEventType::created);
    // Each `arg` call fills the lowest numbered marker left, so the categoría id goes into %1 and
    // the subcategoría id into %2. Swapping the two calls would swap the ids.
    EXPECT_EQ(canonical(events[0].after()),
              QStringLiteral(R"({"activa":true,"alicuotaIva":null,"categoriaId":%1,"codigoAfip":null,)"
                             R"("descripcion":null,"id":%2,"nombre":"L","orden":11,"topeFacturacion":1500000.5})")
                  .arg(monotributo)
                  .arg(id));
    EXPECT_EQ(events[0].humanDescription(), QStringLiteral("L (Monotributista)"));
    EXPECT_EQ(events[1].eventType(), ChangeEventType::updated);
    EXPECT_EQ(payloadValue(events[1].before(), "nombre"), QStringLiteral(R"("L")"));
    EXPECT_EQ(payloadValue(events[1].after(), "nombre"), QStringLiteral(R"("M")"));
    EXPECT_EQ(events[1].humanDescription(), QStringLiteral("M (Monotributista)"));
    EXPECT_EQ(events[2].eventType(), ChangeEventType::deleted);
    EXPECT_FALSE(events[2].after().has_value());
    // The deletion is described with the name held just before it, "M" after the rename, and not
    // with the name given at creation.
    EXPECT_EQ(events[2].humanDescription(), QStringLiteral("M (Monotributista)"));
}

TEST_F(AuditedSubcategoriaTest, WithoutTheCategoriaNameTheStandardSentenceIsUsed)
{
    // No categoría has the id 9999, yet the create succeeds. The lookup then has no name to offer,
    // so the description changes to the standard sentence, which shows the id in place of the
    // name.
    const qint64 id = runTask(repo.create(db.database, bandL(9999)));

    const ChangeEvent event = db.events().back();
    EXPECT_EQ(event.entityId(), id);
    EXPECT_EQ(event.humanDescription(), QStringLiteral("Subcategoría creada: L (categoría#9999)"));
}

TEST_F(AuditedSubcategoriaTest, RefusalsAndAFailingAuditRecordLeaveNothing)
{
    const qint64 id = runTask(repo.create(db.database, bandL(monotributo)));
    const qint64 first = db.eventCount();
    // A complete set of fields in which just the id is unknown, so the refusal can't come from
    // another value.
    SubcategoriaFields missing = bandL(monotributo).fields();
    missing.id = 999;
    EXPECT_EQ(thrownText([&] { runTask(repo.update(db.database, Subcategoria(missing))); }),
              QStringLiteral("SubcategoriaNotFoundException: id 999 not found"));
    EXPECT_EQ(thrownText([&] { runTask(repo.remove(db.database, 999)); }),
              QStringLiteral("SubcategoriaNotFoundException: id 999 not found"));

    AuditedSubcategoriaRepository failing(inner, std::make_shared<test::FailingAuditService>(db.audit),
                                          categoriaNameLookupOn(categorias));
    // Copied from the stored row so that it keeps its id and the update reaches the existing
    // subcategoría. `fresh` below is built from scratch, because it is meant to be created.
    SubcategoriaFields renamed = runTask(inner->get(db.database, id)).fields();
    renamed.nombre = QStringLiteral("Z");
    SubcategoriaFields fresh = bandL(monotributo).fields();
    fresh.nombre = QStringLiteral("N");
    for (const auto& write : std::vector<std::function<void()>>{
             [&] { runTask(failing.create(db.database, Subcategoria(fresh))); },
             [&] { runTask(failing.update(db.database, Subcategoria(renamed))); },
             [&] { runTask(failing.remove(db.database, id)); },
         })
        EXPECT_EQ(thrownText(write), QStringLiteral("StateError: audit store unavailable"));

    // "N" would come from the create and "Z" from the update, so one query covers both. The next
    // one shows that the row survived the failed removal under its old name.
    EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM subcategorias WHERE nombre IN ('N', 'Z')")), 0);
    EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM subcategorias WHERE id = ? AND nombre = 'L'"), {id}), 1);
    EXPECT_EQ(db.eventCount(), first);
}

} // namespace
