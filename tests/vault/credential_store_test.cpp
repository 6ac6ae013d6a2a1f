/*
 * Checks the credential store against a real database: fields sealed under the vault key must read
 * back intact, and nothing secret may show up elsewhere. Tests add credentials through the
 * fixture, call the store's coroutines, and then read raw rows or audit events to see what was
 * actually written. Locking and unlocking go through the notifier, whose state decides which store
 * calls can work. Some tests alter rows with plain SQL to reach states that the store would not
 * produce itself. The long scripted session also sends its failures through the error reporter, so
 * that its queue file can be searched as well.
 */
#include "vault_test_support.h"

#include "audit/domain/canonical_json.h"
#include "platform/qt_http_client.h"
#include "shared/logging/scoped_log_capture.h"
#include "support/loopback_http_server.h"
#include "telemetry/application/app_error_reporter.h"
#include "telemetry/infrastructure/telemetry_queue.h"

using namespace tallyra;
using tallyra::test::failureOf;
using tallyra::test::runTask;

namespace {

// failureOf gives the exception type and message as one string, so comparing with this text checks
// both.
const QString kLocked = QStringLiteral("VaultLockedError: vault is locked");

// GoogleTest builds a new fixture object for each test and calls SetUp on it, so rows, audit
// events, clock changes and a locked vault do not carry over from one test to the next.
class CredentialStoreTest : public ::testing::Test {
protected:
    void SetUp() override { db.setUp(); }

    CredentialRepository& store() { return db.credentials(); }
    // Opens the sealed fields of the client's rows, so it needs an unlocked vault.
    QList<Credential> of(const QString& clientId) { return runTask(store().findByClient(db.database, clientId)); }

    // Reads the stored values without opening them. Tests address the columns by position: 0 and 1
    // are the username nonce and ciphertext, 2 and 3 the password's, 4 and 5 the notes', 6 is
    // created_at and 7 is updated_at. Reordering the SELECT would silently change what those tests
    // compare.
    db::QueryResult row(qint64 id)
    {
        return db.query(QStringLiteral("SELECT username_nonce, username_ct, password_nonce, password_ct, notes_nonce, "
                                       "notes_ct, created_at, updated_at FROM client_credentials WHERE id = ?"),
                        {id});
    }

    test::VaultDatabase db;
};

} // namespace

TEST_F(CredentialStoreTest, ACreatedCredentialReadsBackAsGiven)
{
    const Credential created = db.add(QStringLiteral("12"), QStringLiteral("AFIP"), QStringLiteral("20-11111111-2"),
                                      QStringLiteral("contraseña segura"), QStringLiteral("Principal"),
                                      QStringLiteral("Vence en junio"));
    EXPECT_GT(created.id, 0);
    EXPECT_EQ(created.createdAt, created.updatedAt);
    const QList<Credential> listed = of(QStringLiteral("12"));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].id, created.id);
    EXPECT_EQ(listed[0].username.toString(), QStringLiteral("20-11111111-2"));
    EXPECT_EQ(listed[0].password.toString(), QStringLiteral("contraseña segura"));
    EXPECT_EQ(listed[0].label, std::optional<QString>(QStringLiteral("Principal")));
    ASSERT_TRUE(listed[0].notes);
    EXPECT_EQ(listed[0].notes->toString(), QStringLiteral("Vence en junio"));
    // Exact equality works because the test clock moves only when a test advances it.
    EXPECT_EQ(listed[0].createdAt, db.clock->nowUtc());
    EXPECT_EQ(listed[0].updatedAt, listed[0].createdAt);
    EXPECT_TRUE(of(QStringLiteral("13")).isEmpty());
}

TEST_F(CredentialStoreTest, EveryWriteSealsWithFreshNonces)
{
    // Both credentials hold the same username and password, so a difference in the password's
    // nonce and ciphertext can come only from the sealing. A repeated nonce under one key would
    // break GCM's protection.
    const Credential a = db.add(QStringLiteral("1"), QStringLiteral("AFIP"), QStringLiteral("u"), QStringLiteral("igual"));
    const Credential b = db.add(QStringLiteral("1"), QStringLiteral("ARBA"), QStringLiteral("u"), QStringLiteral("igual"));
    EXPECT_NE(row(a.id).rows[0][2], row(b.id).rows[0][2]);
    EXPECT_NE(row(a.id).rows[0][3], row(b.id).rows[0][3]);

    const db::QueryResult before = row(a.id);
    // Without this step the update would carry the same time as the creation, and the check that
    // updated_at changed would fail.
    db.clock->advanceSeconds(60);
    // The credential is passed back unchanged, which shows that an update seals the fields again
    // even when their content is the same.
    const Credential updated = runTask(store().update(db.database, a));
    const db::QueryResult after = row(a.id);
    // These are the three nonce columns. Column 4 is null here because the credential has no
    // notes, and null before and after would look like a reused nonce, hence the check inside the
    // loop.
    for (int column : {0, 2, 4}) {
        if (!db::isNull(before.rows[0][column])) {
            EXPECT_NE(after.rows[0][column], before.rows[0][column]) << column;
        }
    }
    EXPECT_EQ(after.rows[0][6], before.rows[0][6]);
    EXPECT_NE(after.rows[0][7], before.rows[0][7]);
    EXPECT_EQ(updated.updatedAt, db.clock->nowUtc());
    EXPECT_EQ(updated.createdAt, a.createdAt);
}

TEST_F(CredentialStoreTest, AbsentAndEmptyNotesStayApart)
{
    const Credential none = db.add(QStringLiteral("1"), QStringLiteral("AFIP"), QStringLiteral("u"), QStringLiteral("p"));
    // An empty QString is a value, unlike the nullopt before it, which stands for the missing
    // label.
    const Credential empty = db.add(QStringLiteral("1"), QStringLiteral("ARBA"), QStringLiteral("u"), QStringLiteral("p"),
                                    std::nullopt, QString());
    EXPECT_TRUE(db::isNull(row(none.id).rows[0][4]));
    EXPECT_TRUE(db::isNull(row(none.id).rows[0][5]));
    // GCM ciphertext is as long as its plaintext and the tag adds 16 bytes, so empty notes take 0
    // + 16 = 16 bytes. That is what tells them apart from absent notes, which are stored as null
    // in both columns.
    EXPECT_EQ(std::get<QByteArray>(row(empty.id).rows[0][5]).size(), 16);
    const QList<Credential> listed = of(QStringLiteral("1"));
    EXPECT_FALSE(listed[0].notes);
    ASSERT_TRUE(listed[1].notes);
    EXPECT_EQ(listed[1].notes->toString(), QString());
}

TEST_F(CredentialStoreTest, ALockedVaultRefusesWhatNeedsTheKeyOnly)
{
    const Credential kept = db.add(QStringLiteral("1"), QStringLiteral("AFIP"), QStringLiteral("u"), QStringLiteral("p"));
    // The credential is added before locking because creating one needs the key, as the refused
    // create further down shows.
    db.notifier().lock();
    EXPECT_EQ(failureOf(store().findByClient(db.database, QStringLiteral("1"))), kLocked);
    EXPECT_EQ(failureOf(store().findById(db.database, kept.id)), kLocked);
    EXPECT_EQ(failureOf(store().update(db.database, kept)), kLocked);
    CredentialDraft draft{QStringLiteral("1"),
                          QStringLiteral("ARBA"),
                          SecretText::fromString(u"u"),
                          SecretText::fromString(u"p"),
                          {},
                          {}};
    EXPECT_EQ(failureOf(store().create(db.database, draft)), kLocked);
    // System names are stored in clear and deleting a row opens nothing, so these two calls must
    // still work with the vault locked.
    EXPECT_EQ(runTask(store().distinctSystems(db.database)), QStringList{QStringLiteral("AFIP")});
    runTask(store().remove(db.database, kept.id));
    EXPECT_EQ(db.count(QStringLiteral("SELECT COUNT(*) FROM client_credentials")), 0);
}

TEST_F(CredentialStoreTest, TaxAgencyRowsStayOutOfTheListsButNotLookalikeSystems)
{
    db.add(QStringLiteral("1"), QStringLiteral("AFIP"), QStringLiteral("u"), QStringLiteral("p"));
    // A login of the user's whose system happens to begin with the same letters.
    db.add(QStringLiteral("1"), QStringLiteral("ARCA provincial"), QStringLiteral("u"), QStringLiteral("p"));
    // Written with plain SQL, since these rows do not have the shape of a user credential. The
    // username ciphertext is an empty blob inside the statement, so each row binds five values:
    // client, system, username nonce, password nonce and password ciphertext.
    const QString insert = QStringLiteral(
        "INSERT INTO client_credentials (client_id, system, username_nonce, username_ct, password_nonce, password_ct, "
        "created_at, updated_at) VALUES (?, ?, ?, x'', ?, ?, '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z')");
    for (const char* system : {kTaxAgencyStudioKeySystem, kTaxAgencyPendingKeySystem, kTaxAgencyPortalPasswordSystem})
        db.exec(insert, {QStringLiteral("1"), QString::fromLatin1(system), QByteArray(32, '\x01'),
                         QByteArray(12, '\x02'), QByteArray(40, '\x03')});
    QStringList systems;
    for (const Credential& credential : of(QStringLiteral("1")))
        systems.append(credential.system);
    // The exclusion must go by the exact system names: a filter on a shared prefix would also hide
    // the user's own "ARCA provincial".
    EXPECT_EQ(systems, (QStringList{QStringLiteral("AFIP"), QStringLiteral("ARCA provincial")}));
    EXPECT_EQ(runTask(store().distinctSystems(db.database)),
              (QStringList{QStringLiteral("AFIP"), QStringLiteral("ARCA provincial")}));
    const qint64 portal = std::get<qint64>(
        db.query(QStringLiteral("SELECT id FROM client_credentials WHERE system = 'arca_client_clave_fiscal'")).scalar());
    // A lookup by id does not filter by system, so the row is found, and its made-up bytes then
    // fail authentication. Here the error reaches the caller, whereas a listing marks a damaged
    // row as unreadable and goes on.
    EXPECT_EQ(failureOf(store().findById(db.database, portal)),
              QStringLiteral("DecryptionAuthError: GCM authentication tag mismatch"));
}

TEST_F(CredentialStoreTest, DistinctSystemsListsEachSystemOnceInCodePointOrder)
{
    for (const char* client : {"1", "2", "3"})
        db.add(QString::fromLatin1(client), QStringLiteral("AFIP"), QStringLiteral("u"), QStringLiteral("p"));
    db.add(QStringLiteral("1"), QStringLiteral("banco"), QStringLiteral("u"), QStringLiteral("p"));
    db.add(QStringLiteral("2"), QStringLiteral("ANSES"), QStringLiteral("u"), QStringLiteral("p"));
    // AFIP is stored for three clients but appears once. ANSES was added after banco and still
    // comes before it, so the order does not follow insertion.
    EXPECT_EQ(runTask(store().distinctSystems(db.database)),
              (QStringList{QStringLiteral("AFIP"), QStringLiteral("ANSES"), QStringLiteral("banco")}));
}

TEST_F(CredentialStoreTest, WritesAreAuditedWithoutSecrets)
{
    const Credential created = db.add(QStringLiteral("12"), QStringLiteral("AFIP"), QStringLiteral("usuario-secreto"),
                                      QStringLiteral("clave-secreta"), QStringLiteral("Principal"),
                                      QStringLiteral("nota-secreta"));
    // The edit drops the label and changes the password: the first must show in the audit entry as
    // a missing key, the second must not show at all.
    Credential edited = created;
    edited.label.reset();
    edited.password = SecretText::fromString(u"otra-clave-secreta");
    runTask(store().update(db.database, edited));
    runTask(store().remove(db.database, created.id));
    runTask(store().remove(db.database, 4242)); // gone already: still recorded

    const std::vector<ChangeEvent> events = db.events();
    // One create, one update and two deletes, in the order of the calls.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].eventType(), ChangeEventType::created);
    EXPECT_EQ(events[0].entityType(), ChangeEventEntityType::credentialVault);
    EXPECT_EQ(events[0].entityId(), created.id);
    // The canonical form has its keys in sorted order, so the whole string can be compared. It
    // holds the id, client, system and label, and none of the sealed fields.
    EXPECT_EQ(canonicalJson(events[0].after()),
              QStringLiteral("{\"clientId\":\"12\",\"id\":%1,\"label\":\"Principal\",\"system\":\"AFIP\"}").arg(created.id));
    // A creation has no earlier state and a deletion no later one, so each leaves that side empty.
    EXPECT_FALSE(events[0].before());
    EXPECT_EQ(events[0].humanDescription(), QStringLiteral("Credencial creada: AFIP (Principal)"));
    EXPECT_EQ(events[1].eventType(), ChangeEventType::updated);
    EXPECT_EQ(canonicalJson(events[1].after()),
              QStringLiteral("{\"clientId\":\"12\",\"id\":%1,\"system\":\"AFIP\"}").arg(created.id));
    EXPECT_EQ(events[1].humanDescription(), QStringLiteral("Credencial actualizada: AFIP"));
    EXPECT_EQ(events[2].eventType(), ChangeEventType::deleted);
    EXPECT_FALSE(events[2].after());
    EXPECT_EQ(events[2].humanDescription(), QStringLiteral("Credencial eliminada (id=%1)").arg(created.id));
    EXPECT_EQ(events[3].entityId(), 4242);
    for (const ChangeEvent& event : events) {
        const QString text = canonicalJson(event.before()) + canonicalJson(event.after()) + event.humanDescription();
        // The changed password "otra-clave-secreta" contains "clave-secreta", so the search for
        // the first password covers the second too.
        for (const char* secret : {"usuario-secreto", "clave-secreta", "nota-secreta"})
            EXPECT_FALSE(text.contains(QLatin1String(secret))) << secret;
    }
}

TEST_F(CredentialStoreTest, UpdatingAVanishedCredentialFailsAndRecordsNothing)
{
    const Credential created = db.add(QStringLiteral("1"), QStringLiteral("AFIP"), QStringLiteral("u"), QStringLiteral("p"));
    // Deleting with SQL goes around the store, so no audit event is recorded for it. The count on
    // the next line then holds only the creation, and any growth would come from the failed
    // update.
    db.exec(QStringLiteral("DELETE FROM client_credentials"));
    const std::size_t events = db.events().size();
    EXPECT_EQ(failureOf(store().update(db.database, created)),
              QStringLiteral("CredentialNotFoundError: credential %1 not found").arg(created.id));
    EXPECT_EQ(db.events().size(), events);
}

namespace {

// The session's failures go where an uncaught one would: the error reporter, which queues what the
// (here failing) server refuses.
QByteArray queuedReports(const std::vector<std::exception_ptr>& failures)
{
    test::TempHome home;
    test::LoopbackHttpServer server;
    // Every report is answered with 503, so sending fails and the reporter has to put the report
    // in the queue file.
    server.setDefaultReply(test::LoopbackHttpServer::answer(503));
    // The reporter shares ownership of the queue, and this function keeps its own pointer to ask
    // for the file path afterwards.
    auto queue = std::make_shared<TelemetryQueue>(TelemetryQueue::defaultFilePath(home.paths()));
    AppErrorReporter reporter(
        std::make_shared<QtHttpClient>(), server.baseUrl(),
        []() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(QStringLiteral("t")); },
        []() -> QCoro::Task<QString> { co_return QStringLiteral("machine-1"); }, queue, std::chrono::seconds(2));
    for (const std::exception_ptr& failure : failures)
        runTask(reporter.report(failure, QStringLiteral("#0 vault")));
    // Read while the temporary home is still in scope. If nothing was queued the result is empty,
    // which the caller's search for "VaultLockedError" turns into a failure.
    QFile file(queue->filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

// A scripted session: none of its secrets may be readable in the database file, the log, the
// audit trail or the error-report queue.
TEST_F(CredentialStoreTest, NoSecretIsLeftInClearInTheFileTheLogOrTheAuditTrail)
{
    // Capturing starts before the first credential is written, so the records cover the whole
    // session.
    ScopedLogCapture capture;
    // In order: username, first password, notes and replacement password. The distinctive values
    // make a chance match in a binary file very unlikely.
    const QStringList secrets = {QStringLiteral("Usuario-Ñandú-7781"), QStringLiteral("Clave-Secreta-9931"),
                                 QStringLiteral("Nota-Reservada-4410"), QStringLiteral("Clave-Nueva-2207")};
    const Credential created =
        db.add(QStringLiteral("5"), QStringLiteral("AFIP"), secrets[0], secrets[1], std::nullopt, secrets[2]);
    Credential edited = created;
    edited.password = SecretText::fromString(secrets[3]);
    runTask(store().update(db.database, edited));
    // The rest of the session depends on this change: the vault is locked next, and only the new
    // password is used to open it again.
    runTask(db.notifier().changeMasterPassword(store(), db.database, SecretText::fromString(u"maestra-1234"),
                                               SecretText::fromString(u"Maestra-Nueva-5566")));
    db.notifier().lock();
    std::vector<std::exception_ptr> failures;
    // Runs a task and keeps its exception instead of letting it end the test. A task that succeeds
    // adds nothing, so the count of three below also proves that each of the three steps failed.
    const auto keepFailure = [&failures](auto task) {
        try {
            runTask(std::move(task));
        } catch (...) {
            failures.push_back(std::current_exception());
        }
    };
    keepFailure(db.notifier().unlock(SecretText::fromString(u"Maestra-Equivocada-1")));
    keepFailure(store().findByClient(db.database, QStringLiteral("5")));
    // The vault must be open for the last failure; while locked, the update would stop with the
    // locked error before it looked for the row.
    runTask(db.notifier().unlock(SecretText::fromString(u"Maestra-Nueva-5566")));
    Credential vanished = edited;
    // Moves the id to a row that does not exist, so the update fails while carrying a credential
    // full of real secrets, which is when a careless message could leak them.
    vanished.id += 1000;
    keepFailure(store().update(db.database, vanished));
    ASSERT_EQ(failures.size(), 3u);
    const QByteArray queued = queuedReports(failures);
    // Shows that reports really reached the queue. Without it, the searches below would also pass
    // on empty bytes.
    ASSERT_TRUE(queued.contains("VaultLockedError")) << queued.left(400).toStdString();
    // Closed before the file is read, so that the session has no write still to come.
    db.database.close();

    const QByteArray file = db.fileBytes();
    ASSERT_FALSE(file.isEmpty());
    QString logged;
    for (const LogRecord& record : capture.records())
        logged += record.message + record.errorText() + QLatin1Char('\n');
    // Adds the three master passwords used along the way: the one replaced, its successor and the
    // wrong attempt.
    for (const QString& secret : secrets + QStringList{QStringLiteral("maestra-1234"), QStringLiteral("Maestra-Nueva-5566"),
                                                       QStringLiteral("Maestra-Equivocada-1")}) {
        EXPECT_FALSE(file.contains(secret.toUtf8())) << secret.toStdString();
        EXPECT_FALSE(logged.contains(secret)) << secret.toStdString();
        EXPECT_FALSE(queued.contains(secret.toUtf8())) << secret.toStdString();
    }
}

TEST_F(CredentialStoreTest, ADamagedRowOfAnyKindIsListedApartAndHidesNothingElse)
{
    // Each damage that a row can carry: a sealed field that does not open, one stored as text
    // instead of bytes, a client id stored as a number, a date that does not read.
    const struct {
        const char* system;
        const char* damage;
        // Bound as it is, so its type matters as much as its content: text or a number in a column
        // that should hold bytes is damage in itself.
        db::SqlValue value;
        // Whether both dates are still expected to be valid. Damage to a sealed field leaves them
        // readable.
        bool datesRead;
    } cases[] = {
        {"ARBA", "password_ct", QByteArray(20, '\x01'), true},
        {"AGIP", "password_ct", QStringLiteral("not a blob"), true},
        {"ANSES", "username_nonce", qint64(12), true},
        {"IIBB", "created_at", QStringLiteral("ayer a la tarde"), false},
        {"Banco", "updated_at", qint64(5), false},
    };
    // An intact credential goes in before the damaged ones and another after them, to show that
    // reading carries on past the damage.
    const Credential first = db.add(QStringLiteral("7"), QStringLiteral("AFIP"), QStringLiteral("u1"), QStringLiteral("p1"));
    for (const auto& c : cases) {
        const Credential added = db.add(QStringLiteral("7"), QString::fromLatin1(c.system), QStringLiteral("u"),
                                        QStringLiteral("p"), QStringLiteral("etiqueta"));
        // The column name is put into the text because SQL parameters can stand only for values;
        // the damaging value itself is bound and keeps its type.
        db.exec(QStringLiteral("UPDATE client_credentials SET %1 = ? WHERE id = ?").arg(QLatin1String(c.damage)),
                {c.value, added.id});
    }
    const Credential last = db.add(QStringLiteral("7"), QStringLiteral("Zeta"), QStringLiteral("u9"), QStringLiteral("p9"));

    const QList<Credential> listed = of(QStringLiteral("7"));
    // One intact row, five damaged and one intact make 7. They are listed in the order they were
    // added, so cases[0], ARBA, is at index 1 and cases[4], Banco, at index 5.
    ASSERT_EQ(listed.size(), 7);
    EXPECT_FALSE(listed.first().unreadable);
    EXPECT_EQ(listed.first().password.toString(), QStringLiteral("p1"));
    EXPECT_FALSE(listed.last().unreadable);
    EXPECT_EQ(listed.last().password.toString(), QStringLiteral("p9"));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Credential& damaged = listed.at(i + 1);
        SCOPED_TRACE(cases[i].system);
        // A damaged row stays in the list with its system, label and client, which are stored in
        // clear, so it can still be recognised. Its password comes back empty, even when only a
        // date or the username nonce was damaged.
        EXPECT_TRUE(damaged.unreadable);
        EXPECT_EQ(damaged.system, QString::fromLatin1(cases[i].system));
        EXPECT_EQ(damaged.label, std::optional<QString>(QStringLiteral("etiqueta")));
        EXPECT_EQ(damaged.clientId, QStringLiteral("7"));
        EXPECT_TRUE(damaged.password.isEmpty());
        // One unreadable date is enough to make the left side false: IIBB loses created_at and
        // Banco updated_at, while the three rows with sealed-field damage keep both.
        EXPECT_EQ(damaged.createdAt.isValid() && damaged.updatedAt.isValid(), cases[i].datesRead);
    }
    // Lookups by id must also keep working for the intact rows on either side of the damage.
    EXPECT_EQ(runTask(store().findById(db.database, first.id))->password.toString(), QStringLiteral("p1"));
    EXPECT_EQ(runTask(store().findById(db.database, last.id))->username.toString(), QStringLiteral("u9"));
}
