/*
 * Drives an ArcaClientSection for client 7 through its widgets, with the agency calls it needs
 * replaced by coroutines that answer from one FakeAgency struct. A test fills that struct, shows
 * the section in a real window, clicks, and then waits on counters or section state, because
 * results arrive through the event loop. Children are found by object name, so those names are
 * part of what is tested. The struct must be filled before the section is shown, since the first
 * reads start then. Gates hold a call halfway so that the busy state can be observed.
 */
#include "arca/domain/arca_error.h"
#include "client/presentation/arca_client_section.h"
#include "db/disk_open.h"
#include "design_system/feedback/snack_bar.h"
#include "design_system/theme/theme.h"
#include "documents/domain/documents_ports.h"
#include "schema/tallyra_database.h"
#include "settings/application/preference_notifiers.h"
#include "settings/infrastructure/sqlite_app_preferences_repository.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "support/wait_until.h"

#include <QCoro/QCoroSignal>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::runTask;
using tallyra::test::waitUntil;

namespace {

// Holds a fake call until the test opens it.
class CallGate final : public QObject {
    Q_OBJECT
public:
    // Returns without suspending once the gate is open. Otherwise the caller sleeps until the
    // signal fires, so the gate must outlive every call still waiting in it.
    QCoro::Task<void> pass()
    {
        if (!m_open) {
            auto opened = qCoro(this, &CallGate::opened);
            co_await std::move(opened);
        }
    }
    void open()
    {
        // The flag is set before the signal goes out, so a caller that comes back to pass() while
        // the signal is being delivered already finds the gate open.
        m_open = true;
        Q_EMIT opened();
    }

Q_SIGNALS:
    // moc generates the body of this signal, and because the class is declared in a .cpp file, the
    // .moc include at the end has to stay.
    void opened();

private:
    // Goes from false to true once and is never reset, so later calls through the same gate are
    // not held.
    bool m_open = false;
};

// Records the paths in call order instead of starting a program. The fixture keeps a shared
// pointer to it, so the list can be read after the section has used it.
class RecordingOpener final : public OpenFileInOs {
public:
    QCoro::Task<void> open(QString path) override
    {
        opened << path;
        co_return;
    }
    QStringList opened;
};

// What the fake agency services answer, and what they were asked.
struct FakeAgency {
    // Empty means the client's status was never read, which is different from a stored snapshot
    // whose scrapeOk is false.
    std::optional<FiscalStatus> stored;
    // A null pointer means the read succeeds. The other failure fields work the same way.
    std::exception_ptr readFailure;
    // Not owned. Null lets the call run straight through, and the same holds for the other gates.
    CallGate* readGate = nullptr;
    // Counts calls begun, including those still held at a gate or about to fail. The other
    // counters do the same.
    int reads = 0;

    QList<Delegation> delegations;
    std::exception_ptr delegationFailure;
    int delegationReads = 0;

    // When false, pull() reports the lack of a certificate by returning false, not by throwing.
    bool certificate = true;
    std::exception_ptr pullFailure;
    // Replaces `stored` on a successful pull, even when it is empty, so a test that lets a pull
    // succeed has to set it.
    std::optional<FiscalStatus> pulledSnapshot;
    CallGate* pullGate = nullptr;
    int pulls = 0;

    std::exception_ptr generateFailure;
    CallGate* generateGate = nullptr;
    int generations = 0;

    std::exception_ptr storeFailure;
    // Client id and clave in plain text, so a test can compare exactly what arrived.
    QList<std::pair<qint64, QString>> stored_claves;
};

// A free function taking the agency as a parameter: the pointer is copied into the coroutine frame
// and stays usable after a suspension.
QCoro::Task<std::optional<FiscalStatus>> readStatus(FakeAgency* agency)
{
    // Counted before the gate, so a test can wait for `reads == 1` and know that the call has
    // started while its answer is still held back.
    ++agency->reads;
    if (agency->readGate) {
        QCoro::Task<void> waiting = agency->readGate->pass();
        co_await std::move(waiting);
    }
    // Failure and answer are both looked up after the gate, so what counts is the agency's content
    // when the gate opens, not when the call was made.
    if (agency->readFailure)
        std::rethrow_exception(agency->readFailure);
    const std::optional<FiscalStatus> status = agency->stored;
    co_return status;
}

QCoro::Task<QList<Delegation>> listDelegations(FakeAgency* agency)
{
    ++agency->delegationReads;
    // This call has no gate, so it answers or throws without suspending.
    if (agency->delegationFailure)
        std::rethrow_exception(agency->delegationFailure);
    const QList<Delegation> delegations = agency->delegations;
    co_return delegations;
}

// Checks run in a fixed order: gate, certificate, failure, then the new snapshot. A pull that
// returns false or throws leaves `stored` as it was.
QCoro::Task<bool> pull(FakeAgency* agency)
{
    ++agency->pulls;
    if (agency->pullGate) {
        QCoro::Task<void> waiting = agency->pullGate->pass();
        co_await std::move(waiting);
    }
    if (!agency->certificate)
        co_return false;
    if (agency->pullFailure)
        std::rethrow_exception(agency->pullFailure);
    // The caller only gets a bool back, so the new figures become visible through another
    // readStatus() call. That is why a successful refresh takes `reads` from 1 to 2.
    agency->stored = agency->pulledSnapshot;
    co_return true;
}

// The client id becomes part of the path, so client 7 gives "/docs/clientes/7/instructivo.pdf" and
// a wrong id would show up in the path opened later.
QCoro::Task<QString> generate(FakeAgency* agency, qint64 clientId)
{
    ++agency->generations;
    if (agency->generateGate) {
        QCoro::Task<void> waiting = agency->generateGate->pass();
        co_await std::move(waiting);
    }
    if (agency->generateFailure)
        std::rethrow_exception(agency->generateFailure);
    co_return QStringLiteral("/docs/clientes/%1/instructivo.pdf").arg(clientId);
}

QCoro::Task<void> storeClave(FakeAgency* agency, qint64 clientId, SecretText clave)
{
    // Thrown before the append, so a refused clave leaves no entry in the list.
    if (agency->storeFailure)
        std::rethrow_exception(agency->storeFailure);
    agency->stored_claves.append({clientId, clave.toString()});
    co_return;
}

// The client id is fixed at 7 to match the section that the fixture builds. With `ok` false the
// amounts are still filled in, but the section is expected not to show them.
FiscalStatus snapshot(qint64 ccmaCents, qint64 tributosCents, bool ok, QDateTime fetchedAt)
{
    FiscalStatus status;
    status.clientId = 7;
    status.ccmaDebt = Money(ccmaCents);
    status.tributosDebt = Money(tributosCents);
    status.scrapeOk = ok;
    status.fetchedAt = fetchedAt;
    return status;
}

Delegation delegation(const QString& service, DelegationStatus status)
{
    Delegation row;
    row.clientId = 7;
    row.service = service;
    row.status = status;
    return row;
}

// Searches the whole tree below root and gives null when no object has both the name and the type.
// Tests use that null to check that a part was not built at all, as opposed to being hidden.
template <typename T>
T* named(QObject* root, const QString& name)
{
    return root->findChild<T*>(name);
}

// The text of a shown labelled part (a chip or a line keeps its text in "<name>Text").
QString shownText(QWidget* root, const QString& name)
{
    // Widgets added to a shown layout appear with the next pass of the event loop.
    QCoreApplication::processEvents();
    // Looked up as a plain QWidget because the part may be a label or a container holding one.
    auto* part = named<QWidget>(root, name);
    // Missing, hidden and blank parts all come back as an empty string, so an empty result alone
    // does not tell which it was. Visibility is judged relative to root, so it does not depend on
    // root itself being on screen.
    if (!part || !part->isVisibleTo(root))
        return QString();
    if (auto* label = qobject_cast<QLabel*>(part))
        return label->text();
    // For a chip such as "arcaDebtCcma" this finds the inner label "arcaDebtCcmaText".
    auto* text = named<QLabel>(part, name + QStringLiteral("Text"));
    return text ? text->text() : QString();
}

// Owns everything the section is given by pointer or captured reference: agency, production
// switch, opener, navigation list and window. A test can change the agency while the section is
// alive, because the section's calls reach it by address.
class ArcaClientSectionTest : public ::testing::Test {
protected:
    ArcaClientSectionTest() { window.resize(720, 600); }
    ~ArcaClientSectionTest() override
    {
        // The section goes first, while the database behind its production switch is still open.
        // Deleting it also removes it from the window, so the window does not delete it again, and
        // a null pointer left by a loop is harmless.
        delete section;
        database.close();
    }

    ArcaSectionDeps deps()
    {
        FakeAgency* fake = &agency;
        ArcaSectionDeps deps;
        // The lambdas are not coroutines themselves. They pass the captured pointer on as an
        // argument, so a suspended call does not depend on the lambda object still existing.
        deps.readFiscalStatus = [fake](qint64) { return readStatus(fake); };
        deps.listDelegations = [fake](qint64) { return listDelegations(fake); };
        deps.pullFiscalStatus = [fake](qint64) { return pull(fake); };
        deps.generateInstructivo = [fake](qint64 clientId) { return generate(fake, clientId); };
        deps.storeClaveFiscal = [fake](qint64 clientId, SecretText clave) {
            return storeClave(fake, clientId, std::move(clave));
        };
        // Handed over as a raw pointer, so the notifier must outlive the section.
        deps.production = &production;
        deps.openFile = opener;
        deps.navigate = [this](const QString& location) { navigations << location; };
        return deps;
    }
    ArcaClientSection* show()
    {
        // The window is the parent, and the raw pointer is kept so that a test can delete the
        // section early and build another in the same window.
        section = new ArcaClientSection(7, deps(), &window);
        window.show();
        // Returns once both first reads have settled, so tests start from one status read and one
        // delegation read. A failed read counts as settled too. EXPECT is used because ASSERT
        // would need a function returning void.
        EXPECT_TRUE(waitUntil([&] {
            return section->statusState() != ArcaClientSection::StatusState::loading
                && !section->isLoadingDelegations();
        }));
        return section;
    }
    // An empty string means that no bar is showing at the moment.
    QString snack()
    {
        SnackBar* bar = SnackBarHost::of(&window)->current();
        return bar ? bar->request().message : QString();
    }
    // Points into the current bar, so it must be fetched again after a bar is dismissed or
    // replaced.
    const SnackBarRequest* snackRequest()
    {
        SnackBar* bar = SnackBarHost::of(&window)->current();
        return bar ? &bar->request() : nullptr;
    }
    void clickRefresh()
    {
        // Looked up on each click, because the button does not exist while the status is loading.
        auto* refresh = named<QToolButton>(section, QStringLiteral("arcaRefreshButton"));
        ASSERT_NE(refresh, nullptr);
        QTest::mouseClick(refresh, Qt::LeftButton);
    }
    // A fixed UTC moment, so the expected text does not depend on when the test runs.
    QDateTime fetched() const { return QDateTime(QDate(2025, 3, 4), QTime(13, 5), QTimeZone::utc()); }
    // The section shows local time, so the expectation is converted as well. On a machine at
    // UTC-3, 13:05 UTC reads "04/03/2025 10:05".
    QString fetchedShown() const { return fetched().toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")); }

    // Members are built in this order and destroyed in reverse: the database opens on the paths of
    // `home`, and the notifier needs the database.
    test::TempHome home;
    TallyraDatabase database{openOnDiskDatabase(home.sharedPaths())};
    ArcaProductionEnabledNotifier production{std::make_shared<SqliteAppPreferencesRepository>(), database};
    FakeAgency agency;
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    QStringList navigations;
    QWidget window;
    ArcaClientSection* section = nullptr;
};

} // namespace

TEST_F(ArcaClientSectionTest, TheStatusBlockShowsWhatIsStored)
{
    // Each row pairs a stored snapshot or a read failure with the state it must lead to and the
    // one object whose text proves it.
    const struct {
        const char* name;
        std::optional<FiscalStatus> stored;
        bool readFails;
        ArcaClientSection::StatusState state;
        QString shown; // the object whose text is checked
        QString expected;
    } cases[] = {
        {"never read", std::nullopt, false, ArcaClientSection::StatusState::none, QStringLiteral("arcaStatusEmpty"),
         QStringLiteral("Sin consultas previas al estado fiscal.")},
        {"unreadable", std::nullopt, true, ArcaClientSection::StatusState::failed, QStringLiteral("arcaStatusError"),
         QStringLiteral("No se pudo cargar el estado fiscal.")},
        {"last attempt failed", snapshot(0, 0, false, fetched()), false, ArcaClientSection::StatusState::loaded,
         QStringLiteral("arcaLastAttemptFailed"), QStringLiteral("Último intento fallido · ") + fetchedShown()},
        {"read", snapshot(123456, 0, true, fetched()), false, ArcaClientSection::StatusState::loaded,
         QStringLiteral("arcaUpdatedAt"), QStringLiteral("Actualizado: ") + fetchedShown()},
    };
    for (const auto& current : cases) {
        SCOPED_TRACE(current.name);
        agency.stored = current.stored;
        agency.readFailure =
            current.readFails ? std::make_exception_ptr(std::runtime_error("disk I/O error")) : nullptr;
        show();
        EXPECT_EQ(section->statusState(), current.state);
        EXPECT_EQ(shownText(section, current.shown), current.expected);
        // Every state but loading offers the refresh.
        EXPECT_NE(named<QToolButton>(section, QStringLiteral("arcaRefreshButton")), nullptr);
        // Figures appear only for a successful snapshot. The "last attempt failed" row has a
        // snapshot but scrapeOk false, so both debt chips must be absent, not merely zero.
        const bool amounts = current.stored && current.stored->scrapeOk;
        EXPECT_EQ(named<QWidget>(section, QStringLiteral("arcaDebtCcma")) != nullptr, amounts);
        EXPECT_EQ(named<QWidget>(section, QStringLiteral("arcaDebtTributos")) != nullptr, amounts);
        // The window lives through all rows, so the old section has to go before the next show().
        // Clearing the pointer keeps the fixture's destructor from deleting it twice.
        delete section;
        section = nullptr;
    }
}

TEST_F(ArcaClientSectionTest, DebtChipsWarnOnlyAboutWhatIsOwed)
{
    // One debt above zero and one at exactly zero, so both chip styles are seen in the same view.
    agency.stored = snapshot(123456, 0, true, fetched());
    show();
    EXPECT_EQ(shownText(section, QStringLiteral("arcaDebtCcma")),
              QStringLiteral("Deuda CCMA: ") + formatPesos(Money(123456)));
    EXPECT_EQ(shownText(section, QStringLiteral("arcaDebtTributos")),
              QStringLiteral("Deuda Tributos: ") + formatPesos(Money(0)));
    auto* owed = named<QWidget>(section, QStringLiteral("arcaDebtCcma"));
    auto* clear = named<QWidget>(section, QStringLiteral("arcaDebtTributos"));
    const ColorScheme& scheme = Theme::current().scheme();
    // The colour is compared as the #AARRGGBB text written into the style sheet, so a change in
    // how the chip formats its colour would fail here too.
    EXPECT_TRUE(owed->styleSheet().contains(scheme.errorContainer.name(QColor::HexArgb)))
        << owed->styleSheet().toStdString();
    EXPECT_FALSE(clear->styleSheet().contains(scheme.errorContainer.name(QColor::HexArgb)))
        << clear->styleSheet().toStdString();
}

TEST_F(ArcaClientSectionTest, ASpinnerStandsInWhileTheSnapshotLoads)
{
    CallGate gate;
    agency.readGate = &gate;
    agency.stored = snapshot(100, 200, true, fetched());
    // Built by hand because show() waits for loading to end, which cannot happen while the gate is
    // closed.
    section = new ArcaClientSection(7, deps(), &window);
    window.show();
    // Once the read is counted it is held at the gate, so the loading state checked next cannot
    // slip away.
    ASSERT_TRUE(waitUntil([&] { return agency.reads == 1; }));
    EXPECT_EQ(section->statusState(), ArcaClientSection::StatusState::loading);
    EXPECT_NE(named<QWidget>(section, QStringLiteral("arcaStatusSpinner")), nullptr);
    EXPECT_EQ(named<QWidget>(section, QStringLiteral("arcaRefreshButton")), nullptr);
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return section->statusState() == ArcaClientSection::StatusState::loaded; }));
    EXPECT_EQ(named<QWidget>(section, QStringLiteral("arcaStatusSpinner")), nullptr);
}

TEST_F(ArcaClientSectionTest, TheTestModeBandShowsUnlessProductionIsKnownToBeOn)
{
    show();
    auto* band = named<QWidget>(section, QStringLiteral("arcaTestModeBand"));
    ASSERT_NE(band, nullptr);
    // show() does not wait for the switch, so its value is still unknown here. Unknown has to be
    // treated like off, and the band stays visible.
    EXPECT_FALSE(production.value().has_value());
    EXPECT_TRUE(band->isVisibleTo(section)) << "while the switch loads";
    EXPECT_EQ(named<QLabel>(band, QStringLiteral("arcaTestModeText"))->text(),
              QStringLiteral("MODO HOMOLOGACIÓN — Los datos son de prueba y no tienen valor legal."));
    // The same band is checked after each change, so it has to follow the notifier without the
    // section being rebuilt.
    runTask(production.set(true));
    EXPECT_FALSE(band->isVisibleTo(section));
    runTask(production.set(false));
    EXPECT_TRUE(band->isVisibleTo(section));
}

TEST_F(ArcaClientSectionTest, ARefreshShowsTheNewSnapshot)
{
    agency.stored = snapshot(500000, 0, true, fetched());
    // Both amounts and the date differ from the stored snapshot, so old figures cannot pass for
    // new ones.
    agency.pulledSnapshot = snapshot(0, 7500, true, fetched().addDays(1));
    CallGate gate;
    agency.pullGate = &gate;
    show();
    clickRefresh();
    ASSERT_TRUE(waitUntil([&] { return agency.pulls == 1; }));
    EXPECT_TRUE(section->isPulling());
    EXPECT_NE(named<QWidget>(section, QStringLiteral("arcaRefreshSpinner")), nullptr);
    // A second press while the first runs does nothing.
    runTask(section->refreshFiscalStatus());
    // pull() counts before it reaches the gate, so a second pull would already have raised this to
    // 2.
    EXPECT_EQ(agency.pulls, 1);
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !section->isPulling() && agency.reads == 2; }));
    // A separate wait is needed because `reads` goes up when the reread starts, before its result
    // is on screen.
    ASSERT_TRUE(waitUntil([&] { return !shownText(section, QStringLiteral("arcaDebtTributos")).isEmpty(); }));
    EXPECT_EQ(shownText(section, QStringLiteral("arcaDebtTributos")),
              QStringLiteral("Deuda Tributos: ") + formatPesos(Money(7500)));
    EXPECT_EQ(shownText(section, QStringLiteral("arcaDebtCcma")),
              QStringLiteral("Deuda CCMA: ") + formatPesos(Money(0)));
    EXPECT_EQ(snack(), QStringLiteral("Estado fiscal actualizado."));
    EXPECT_NE(named<QToolButton>(section, QStringLiteral("arcaRefreshButton")), nullptr);
}

TEST_F(ArcaClientSectionTest, AFailedRefreshSaysWhyAndKeepsTheLastGoodFigures)
{
    // The NetworkError row expects that error's own user message, while the plain runtime_error
    // row expects a general text that hides the internal wording. The first row has no exception,
    // because a missing certificate is reported by pull() returning false.
    const struct {
        const char* name;
        bool certificate;
        std::exception_ptr failure;
        QString message;
    } cases[] = {
        {"no certificate", false, nullptr,
         QStringLiteral("Configurá el certificado ARCA antes de consultar el estado fiscal.")},
        {"no clave fiscal", true, std::make_exception_ptr(ScrapingError::noCredentials(7)),
         QStringLiteral("No hay clave fiscal guardada para este cliente. Ingresá la clave fiscal desde el detalle del "
                        "cliente.")},
        {"portal down", true, std::make_exception_ptr(NetworkError::serverError(503, QStringLiteral("portal"))),
         NetworkError::serverError(503, QStringLiteral("portal")).userMessage()},
        {"vault locked", true, std::make_exception_ptr(std::runtime_error("Bad state: Vault is locked")),
         QStringLiteral("No se pudo consultar el estado fiscal. Intentá nuevamente.")},
    };
    for (const auto& current : cases) {
        SCOPED_TRACE(current.name);
        // Resets the counters and failures of the previous row. The struct keeps its address, so
        // the pointer captured by the lambdas remains valid.
        agency = FakeAgency{};
        agency.stored = snapshot(123456, 0, true, fetched());
        agency.certificate = current.certificate;
        agency.pullFailure = current.failure;
        // What a failed read may have stored shows only when the page is opened again.
        agency.pulledSnapshot = snapshot(0, 0, false, fetched().addDays(1));
        show();
        clickRefresh();
        // Both conditions are needed: right after the click, "not pulling" alone could be true
        // before the refresh has begun.
        ASSERT_TRUE(waitUntil([&] { return !section->isPulling() && snack() == current.message; }))
            << snack().toStdString();
        // Only the first read: a failed pull must not trigger a reread, so the figures on screen
        // stay as they were.
        EXPECT_EQ(agency.reads, 1);
        EXPECT_EQ(shownText(section, QStringLiteral("arcaDebtCcma")),
                  QStringLiteral("Deuda CCMA: ") + formatPesos(Money(123456)));
        EXPECT_EQ(shownText(section, QStringLiteral("arcaUpdatedAt")),
                  QStringLiteral("Actualizado: ") + fetchedShown());
        EXPECT_NE(named<QToolButton>(section, QStringLiteral("arcaRefreshButton")), nullptr);
        ASSERT_NE(snackRequest(), nullptr);
        if (!current.certificate) {
            // This message offers no retry, since pulling again cannot help until a certificate is
            // set up.
            EXPECT_EQ(snackRequest()->duration, std::optional<std::chrono::milliseconds>(std::chrono::seconds(6)));
            EXPECT_TRUE(snackRequest()->actionLabel.isEmpty());
        } else {
            // A failed read is offered again from the error itself.
            EXPECT_EQ(snackRequest()->actionLabel, QStringLiteral("Reintentar"));
            snackRequest()->onAction();
            // The first pull plus the retry makes 2. The retry fails as well, because pullFailure
            // is still set.
            ASSERT_TRUE(waitUntil([&] { return agency.pulls == 2 && !section->isPulling(); }));
        }
        // The retry's own error queues behind the first one.
        while (SnackBarHost::of(&window)->current()) {
            // The bars are looked up through the window, which outlives the section, so one left
            // over would be read as the next row's message.
            SnackBarHost::of(&window)->dismissCurrent();
            QCoreApplication::processEvents();
        }
        delete section;
        section = nullptr;
    }
}

TEST_F(ArcaClientSectionTest, TheDelegationAreaNamesWhatIsNotDelegated)
{
    const QString constancia = QStringLiteral("ws_sr_constancia_inscripcion");
    // An empty list and a failed read both give no chips and no "all delegated" line, since
    // nothing is known. In the last row, three delegations give two chips: the delegated one is
    // left out, and `unknown` counts as not delegated.
    const struct {
        const char* name;
        QList<Delegation> delegations;
        bool readFails;
        QStringList chips;
        bool allDelegated;
    } cases[] = {
        {"none known", {}, false, {}, false},
        {"unreadable", {}, true, {}, false},
        {"all delegated", {delegation(constancia, DelegationStatus::delegated)}, false, {}, true},
        {"some missing",
         {delegation(constancia, DelegationStatus::notDelegated),
          delegation(QStringLiteral("ws_a"), DelegationStatus::delegated),
          delegation(QStringLiteral("ws_z"), DelegationStatus::unknown)},
         false,
         {QStringLiteral("No delegado: Constancia de Inscripción"), QStringLiteral("No delegado: ws_z")},
         false},
    };
    for (const auto& current : cases) {
        SCOPED_TRACE(current.name);
        agency.delegations = current.delegations;
        agency.delegationFailure =
            current.readFails ? std::make_exception_ptr(std::runtime_error("no such table")) : nullptr;
        show();
        QStringList chips;
        // The texts are compared as an ordered list, so the chips must follow the order of the
        // delegations. "ws_z" has no readable name to show and appears under its own code.
        for (QWidget* chip : section->findChildren<QWidget*>(QStringLiteral("arcaNotDelegated")))
            chips << named<QLabel>(chip, QStringLiteral("arcaNotDelegatedText"))->text();
        EXPECT_EQ(chips, current.chips);
        EXPECT_EQ(shownText(section, QStringLiteral("arcaDelegationHint")).isEmpty(), current.chips.isEmpty());
        if (!current.chips.isEmpty()) {
            EXPECT_EQ(shownText(section, QStringLiteral("arcaDelegationHint")),
                      QStringLiteral("Generá el instructivo y enviáselo al cliente para completar la delegación."));
        }
        // shownText() gives an empty string for a missing or hidden line, which matches the empty
        // expectation of the other rows.
        EXPECT_EQ(shownText(section, QStringLiteral("arcaAllDelegated")),
                  current.allDelegated ? QStringLiteral("Todos los servicios delegados") : QString());
        // The instructions can be generated in every case.
        EXPECT_TRUE(named<QPushButton>(section, QStringLiteral("arcaInstructivoButton"))->isEnabled());
        delete section;
        section = nullptr;
    }
}

TEST_F(ArcaClientSectionTest, AGeneratedInstructivoCanBeOpenedAndRereadsTheDelegations)
{
    CallGate gate;
    agency.generateGate = &gate;
    show();
    auto* button = named<QPushButton>(section, QStringLiteral("arcaInstructivoButton"));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return agency.generations == 1; }));
    // A disabled button ignores mouse clicks, so the second attempt below calls the method
    // directly to reach the section's own check.
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(named<QWidget>(section, QStringLiteral("arcaInstructivoSpinner"))->isVisibleTo(section));
    runTask(section->generateInstructivo());
    EXPECT_EQ(agency.generations, 1) << "a second press while generating does nothing";
    // Changed while generation is held, after the first read returned an empty list. The chip
    // counted later can therefore only come from a reread.
    agency.delegations = {delegation(QStringLiteral("ws_sr_constancia_inscripcion"), DelegationStatus::notDelegated)};
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !section->isGenerating(); }));
    EXPECT_TRUE(button->isEnabled());
    // One read when the section was shown and one after the document was generated.
    EXPECT_EQ(agency.delegationReads, 2);
    EXPECT_EQ(section->findChildren<QWidget*>(QStringLiteral("arcaNotDelegated")).size(), 1);
    const SnackBarRequest* request = snackRequest();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->message, QStringLiteral("Instructivo generado en Documentos."));
    EXPECT_EQ(request->actionLabel, QStringLiteral("Abrir"));
    EXPECT_EQ(request->duration, std::optional<std::chrono::milliseconds>(std::chrono::seconds(5)));
    // Runs the action as a press on the bar's button would. The file is opened asynchronously,
    // hence the wait.
    request->onAction();
    ASSERT_TRUE(waitUntil([&] { return !opener->opened.isEmpty(); }));
    EXPECT_EQ(opener->opened, QStringList{QStringLiteral("/docs/clientes/7/instructivo.pdf")});
}

TEST_F(ArcaClientSectionTest, AFailedInstructivoSaysWhyAndOffersTheSettingsWithoutACertificate)
{
    // Used both as the thrown error and as the source of the expected text, so the two cannot
    // drift apart.
    const CertificateError missing =
        CertificateError::missing(QStringLiteral("No ARCA certificate configured — set up the certificate first"));
    const struct {
        const char* name;
        std::exception_ptr failure;
        QString message;
        QString action;
    } cases[] = {
        {"no certificate", std::make_exception_ptr(missing), missing.userMessage(),
         QStringLiteral("Ir a ajustes ARCA")},
        {"agency error", std::make_exception_ptr(NetworkError::timeout(QStringLiteral("x"))),
         NetworkError::timeout(QStringLiteral("x")).userMessage(), QString()},
        {"disk full", std::make_exception_ptr(std::runtime_error("No space left on device")),
         QStringLiteral("No se pudo generar el instructivo. Intentá nuevamente."), QString()},
    };
    for (const auto& current : cases) {
        SCOPED_TRACE(current.name);
        agency.generateFailure = current.failure;
        show();
        QTest::mouseClick(named<QPushButton>(section, QStringLiteral("arcaInstructivoButton")), Qt::LeftButton);
        // The counter is checked too, because isGenerating() is also false before the click has
        // taken effect.
        ASSERT_TRUE(waitUntil([&] { return agency.generations > 0 && !section->isGenerating(); }));
        ASSERT_NE(snackRequest(), nullptr);
        EXPECT_EQ(snackRequest()->message, current.message);
        EXPECT_EQ(snackRequest()->actionLabel, current.action);
        if (!current.action.isEmpty()) {
            EXPECT_EQ(snackRequest()->duration, std::optional<std::chrono::milliseconds>(std::chrono::seconds(8)));
            snackRequest()->onAction();
            // The list is not cleared between rows. One entry is enough because a single row
            // offers this action.
            EXPECT_EQ(navigations, QStringList{QStringLiteral("/settings/arca")});
        }
        EXPECT_EQ(agency.delegationReads, 1) << "no reread after a failure";
        EXPECT_TRUE(named<QPushButton>(section, QStringLiteral("arcaInstructivoButton"))->isEnabled());
        SnackBarHost::of(&window)->dismissCurrent();
        // Clears the counters, so the next row's wait on `generations` and its check for one
        // delegation read start from zero.
        agency = FakeAgency{};
        delete section;
        section = nullptr;
    }
}

namespace {

// Clicks the button and waits until the dialog is visible. The result of the wait is not checked,
// so the pointer can be null when no dialog appears, and callers must test it first.
ClaveFiscalDialog* openDialog(ArcaClientSection* section)
{
    QTest::mouseClick(named<QPushButton>(section, QStringLiteral("arcaClaveFiscalButton")), Qt::LeftButton);
    ClaveFiscalDialog* dialog = nullptr;
    waitUntil([&] {
        dialog = section->findChild<ClaveFiscalDialog*>();
        return dialog && dialog->isVisible();
    });
    return dialog;
}

// Replaces whatever both fields held and presses save, so one dialog can be filled again and
// again.
void fill(ClaveFiscalDialog* dialog, const QString& clave, const QString& confirm)
{
    named<QLineEdit>(dialog, QStringLiteral("claveFiscalField"))->setText(clave);
    named<QLineEdit>(dialog, QStringLiteral("claveFiscalConfirmField"))->setText(confirm);
    QTest::mouseClick(named<QPushButton>(dialog, QStringLiteral("saveButton")), Qt::LeftButton);
}

} // namespace

TEST_F(ArcaClientSectionTest, TheClaveFiscalDialogChecksBothFieldsBeforeStoring)
{
    show();
    // "1234567" has 7 characters, one under the minimum of 8, and is repeated correctly, so only
    // the length can be refused. The last pair is long enough and differs in its final character,
    // so only the comparison can fail.
    const struct {
        const char* name;
        QString clave;
        QString confirm;
        QString claveError;
        QString confirmError;
    } cases[] = {
        {"empty", QString(), QString(), QStringLiteral("La clave es obligatoria."), QString()},
        {"short", QStringLiteral("1234567"), QStringLiteral("1234567"),
         QStringLiteral("La clave fiscal debe tener al menos 8 caracteres."), QString()},
        {"different", QStringLiteral("clave-larga-1"), QStringLiteral("clave-larga-2"), QString(),
         QStringLiteral("Las claves no coinciden.")},
    };
    // The same dialog serves all rows, so each row also checks that the error of the one before is
    // gone: "different" expects no clave error right after "short" produced one.
    ClaveFiscalDialog* dialog = openDialog(section);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(named<QLineEdit>(dialog, QStringLiteral("claveFiscalField"))->text().isEmpty());
    EXPECT_EQ(named<QLineEdit>(dialog, QStringLiteral("claveFiscalField"))->echoMode(), QLineEdit::Password);
    for (const auto& current : cases) {
        SCOPED_TRACE(current.name);
        fill(dialog, current.clave, current.confirm);
        EXPECT_EQ(shownText(dialog, QStringLiteral("claveFiscalError")), current.claveError);
        EXPECT_EQ(shownText(dialog, QStringLiteral("claveFiscalConfirmError")), current.confirmError);
        EXPECT_TRUE(dialog->isVisible());
        // The cursor goes to the field refused.
        EXPECT_EQ(dialog->focusWidget(),
                  named<QLineEdit>(dialog,
                                   current.claveError.isEmpty() ? QStringLiteral("claveFiscalConfirmField")
                                                                : QStringLiteral("claveFiscalField")));
    }
    // Checked after all the refused rows, so none of them may have reached the store call.
    EXPECT_TRUE(agency.stored_claves.isEmpty());

    // The eye shows the clave; a valid pair is stored exactly as typed and closes the dialog.
    QTest::mouseClick(named<QToolButton>(dialog, QStringLiteral("claveFiscalFieldEye")), Qt::LeftButton);
    EXPECT_EQ(named<QLineEdit>(dialog, QStringLiteral("claveFiscalField"))->echoMode(), QLineEdit::Normal);
    // The outer spaces and the accented letters would expose trimming or a lossy text conversion
    // on the way to the store.
    fill(dialog, QStringLiteral(" Clave Ñandú 9 "), QStringLiteral(" Clave Ñandú 9 "));
    ASSERT_TRUE(waitUntil([&] { return !agency.stored_claves.isEmpty(); }));
    EXPECT_EQ(agency.stored_claves.first(), std::make_pair(qint64(7), QStringLiteral(" Clave Ñandú 9 ")));
    // Waits for the dialog object to be deleted, not just hidden.
    EXPECT_TRUE(waitUntil([&] { return section->findChild<ClaveFiscalDialog*>() == nullptr; }));
    EXPECT_TRUE(snack().isEmpty());
}

TEST_F(ArcaClientSectionTest, AClaveFiscalThatCannotBeStoredKeepsTheDialogOpen)
{
    // The three kinds of failure lead to different texts: an agency error brings its own user
    // message, the locked vault tells the user where to unlock it, and anything else gets a
    // general text.
    const struct {
        const char* name;
        std::exception_ptr failure;
        QString message;
    } cases[] = {
        {"agency error", std::make_exception_ptr(ScrapingError::noCredentials(7)),
         ScrapingError::noCredentials(7).userMessage()},
        {"vault locked",
         std::make_exception_ptr(StateError(QStringLiteral("Vault is locked — cannot access clave fiscal"))),
         QStringLiteral("La bóveda está bloqueada. Desbloqueala desde la pestaña Credenciales.")},
        {"anything else", std::make_exception_ptr(std::runtime_error("database is locked")),
         QStringLiteral("No se pudo guardar la clave fiscal. Intentá nuevamente.")},
    };
    show();
    for (const auto& current : cases) {
        SCOPED_TRACE(current.name);
        // Read by storeClave() on each call, so one section can go through all rows without being
        // rebuilt.
        agency.storeFailure = current.failure;
        ClaveFiscalDialog* dialog = openDialog(section);
        ASSERT_NE(dialog, nullptr);
        fill(dialog, QStringLiteral("clave-segura"), QStringLiteral("clave-segura"));
        ASSERT_TRUE(waitUntil([&] { return !shownText(dialog, QStringLiteral("claveFiscalSaveError")).isEmpty(); }));
        EXPECT_EQ(shownText(dialog, QStringLiteral("claveFiscalSaveError")), current.message);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->isSaving());
        // The typed clave stays in the field and the save button works again, so the user can
        // retry without retyping.
        EXPECT_EQ(named<QLineEdit>(dialog, QStringLiteral("claveFiscalField"))->text(), QStringLiteral("clave-segura"));
        EXPECT_TRUE(named<QPushButton>(dialog, QStringLiteral("saveButton"))->isEnabled());
        dialog->reject();
        // The old dialog must be gone before the next row, or openDialog() could find it instead
        // of the new one.
        waitUntil([&] { return section->findChild<ClaveFiscalDialog*>() == nullptr; });
    }
}

#include "arca_client_section_test.moc"
