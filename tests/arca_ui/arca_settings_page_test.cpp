/*
 * Drives the ARCA settings page through its widgets, with the page's dependencies supplied by
 * lambdas and objects the fixture owns. Flags and optionals such as `failure`, `stored` and
 * `wizardResult` act as the script: a test sets them, triggers the page and polls until the cards
 * follow. Two timers keep the loading and the wizard coroutines suspended until a test starts
 * them, so the states in between can be checked too. The tests cover the production switch, the
 * certificate card for the different load results, and the way from vault set-up through the
 * wizard to a shown record.
 */
#include "arca_ui_test_support.h"

#include "arca/presentation/arca_settings_page.h"
#include "design_system/feedback/snack_bar.h"
#include "settings/application/preference_notifiers.h"
#include "settings/infrastructure/sqlite_app_preferences_repository.h"

#include <QClipboard>
#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::arca_ui_test;

namespace {

// The page's clock is set to this instant; the records' validity dates are placed relative to it.
const QDateTime kNow(QDate(2026, 12, 15), QTime(10, 0), Qt::UTC);

// The fingerprint is 16 known digits plus 48 times `fill`, 64 in all. The card shows just the
// first 16, so two records with different fills look alike there and differ in the full value.
ArcaCredentials recordFor(const QString& cuit, const QDateTime& validUntil, QChar fill = QLatin1Char('a'))
{
    return ArcaCredentials{.id = 7,
                           .certFingerprint = CertificateFingerprint(QStringLiteral("0123456789abcdef") + QString(48, fill)),
                           .cuit = Cuit::parse(cuit),
                           .validUntil = validUntil,
                           .certFilePath = QStringLiteral("/tmp/x.crt"),
                           .keyPassphraseVaultId = std::nullopt,
                           .keyVaultId = 3,
                           .lastWsaaLoginAt = std::nullopt,
                           .status = ArcaCredentialsStatus::active,
                           .ownerUserId = std::nullopt};
}

// The page's callbacks capture `this`, so the page must go before the members they read; the
// destructor sees to that.
class ArcaSettingsPageTest : public ::testing::Test {
protected:
    // Wires the dependencies but makes no page, so a test can still change the script before
    // show(). The lambdas read the members when called: a flag changed between two calls counts
    // from the next one.
    ArcaSettingsPageTest()
    {
        window.resize(1200, 800);
        // isVisible() holds just for widgets whose parents are all shown, so without this the
        // look-ups of shown children would find nothing.
        window.show();
        deps.production = &production;
        deps.vault = &db.notifier();
        deps.clock = clock;
        // `failure` is checked before `stored`, so a set failure hides a stored record. Both are
        // read after the wait, so values set while a load hangs are the ones it uses.
        deps.loadCredentials = [this]() -> QCoro::Task<std::optional<ArcaCredentials>> {
            // A timeout fired before the load waits here is not remembered, so the gate has to be
            // started after the page has asked.
            if (gated)
                co_await qCoro(&gate, &QTimer::timeout);
            if (failure)
                throw StateError(*failure);
            // A copy: the member must survive the return.
            std::optional<ArcaCredentials> current = stored;
            co_return current;
        };
        // On a yes the vault in `db` is set up for real, so the page's vault notifier changes as
        // it does in use; on a no the vault stays as it was.
        deps.setUpVault = [this](QWidget*) -> QCoro::Task<bool> {
            ++vaultDialogs;
            if (vaultAnswer) {
                QCoro::Task<void> settingUp = db.notifier().setup(SecretText::fromString(u"maestra-1234"));
                co_await std::move(settingUp);
            }
            co_return vaultAnswer;
        };
        // Set-up and unlocking share one answer and one counter, so `vaultDialogs` counts requests
        // of either kind.
        deps.unlockVault = deps.setUpVault;
        deps.certificateService = [this] { return services.certificates; };
        deps.csrOnboarding = [this] { return onboardingAvailable ? services.onboarding : nullptr; };
        // Checks that the page hands on the very service objects it was given, then stays "open"
        // until wizardGate fires. The result is read after that, so a test may set it while the
        // wizard is open.
        deps.openWizard = [this](QWidget*, std::shared_ptr<CertificateService> certificates,
                                 std::shared_ptr<CsrOnboardingService> onboarding, ArcaEnvironment)
            -> QCoro::Task<std::optional<ArcaCredentials>> {
            ++wizards;
            EXPECT_EQ(certificates, services.certificates);
            EXPECT_EQ(onboarding, services.onboarding);
            co_await qCoro(&wizardGate, &QTimer::timeout);
            std::optional<ArcaCredentials> result = wizardResult;
            co_return result;
        };
        // With single-shot timers one start(0) releases one round of waiting; a repeating timer
        // would let later loads or wizards through unasked.
        gate.setSingleShot(true);
        wizardGate.setSingleShot(true);
    }
    // Deletes the page first, then fires both gates and turns the event loop, so a coroutine still
    // suspended on a timer gets its signal while the fixture exists. A test that made no page
    // deletes null, which does nothing.
    ~ArcaSettingsPageTest() override
    {
        delete page;
        gate.start(0);
        wizardGate.start(0);
        QCoreApplication::processEvents();
    }

    // Meant for one call per test: a second page would take the first one's place in `page`, and
    // the first would live on until the window goes.
    ArcaSettingsPage* show()
    {
        page = new ArcaSettingsPage(deps, &window);
        page->resize(1000, 700);
        page->show();
        return page;
    }
    // The shown one: a replaced card lingers until deleted.
    template <typename T = QWidget>
    T* child(const QString& name)
    {
        // Falls back to a hidden match so that a test can fetch a widget to check that it is not
        // visible. Null means that no child has this name and type.
        T* shown = shownChild<T>(page, name);
        return shown ? shown : page->findChild<T*>(name);
    }
    // Presses a button once it is shown: the page rebuilds its cards when the vault or the
    // stored request change, and a busy machine can ask between two builds.
    void press(const QString& name)
    {
        // Looked up anew at each poll, since a rebuild may delete the button found before. A
        // failed ASSERT leaves this helper alone; the calling test goes on.
        QPushButton* button = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            button = child<QPushButton>(name);
            return button && button->isVisible();
        })) << name.toStdString();
        button->click();
    }
    bool cardShown(const QString& name)
    {
        return test::waitUntil([&] {
            auto* card = child(name);
            return card && card->isVisible();
        });
    }
    // Gives null when the wait runs out, so callers must assert before using the dialog.
    QDialog* question()
    {
        QDialog* found = nullptr;
        test::waitUntil([&] {
            found = shownChild<QDialog>(page, QStringLiteral("productionConfirmDialog"));
            return found != nullptr;
        });
        return found;
    }
    // Reads the database past the notifier, which shows that a change was written and not just
    // held in memory. An empty value equals neither true nor false.
    std::optional<bool> storedProduction()
    {
        return test::runTask(SqliteAppPreferencesRepository().getArcaProductionEnabled(services.db.database));
    }

    // Two databases take part: the services and the preference use this one, whose vault is
    // unlocked from the start, while the page watches the vault in `db`.
    StudioServices services;
    test::VaultDatabase db; // a vault of its own, not yet set up
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kNow);
    // Built over `services.db.database`, so `services` has to stay declared above it.
    ArcaProductionEnabledNotifier production{std::make_shared<SqliteAppPreferencesRepository>(), services.db.database};
    ArcaSettingsPageDeps deps;
    QTimer gate;
    QTimer wizardGate;
    bool gated = false;
    std::optional<QString> failure;
    std::optional<ArcaCredentials> stored;
    bool vaultAnswer = true;
    int vaultDialogs = 0;
    bool onboardingAvailable = true;
    int wizards = 0;
    std::optional<ArcaCredentials> wizardResult;
    QWidget window;
    QPointer<ArcaSettingsPage> page;
};

} // namespace

// load() is not called before the first press, so the page begins with a preference it does not
// know yet and has to behave as in test mode.
TEST_F(ArcaSettingsPageTest, TheSwitchAsksBeforeProductionAndTurnsOffAtOnce)
{
    show();
    auto* toggle = child<QToolButton>(QStringLiteral("productionToggle"));
    // Still loading: test mode, and a press asks.
    EXPECT_TRUE(production.isLoading());
    EXPECT_TRUE(child(QStringLiteral("sandboxStrip"))->isVisible());
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Modo homologación activo"));
    EXPECT_TRUE(hasLabel(page, QStringLiteral("MODO HOMOLOGACIÓN — Los datos son de prueba y no tienen valor legal.")));

    toggle->click();
    QDialog* asked = question();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->findChild<QLabel*>(QStringLiteral("confirmTitle"))->text(), QStringLiteral("Activar modo producción"));
    asked->findChild<QPushButton*>(QStringLiteral("confirmCancel"))->click();
    // Waits until the dialog is out of sight, so the next question() cannot pick up this one.
    test::waitUntil([&] { return !shownChild<QDialog>(page, QStringLiteral("productionConfirmDialog")); });
    EXPECT_FALSE(page->productionOn());
    EXPECT_TRUE(child(QStringLiteral("sandboxStrip"))->isVisible());

    production.load();
    ASSERT_TRUE(test::waitUntil([&] { return !production.isLoading(); }));
    toggle->click();
    asked = question();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->findChild<QPushButton*>(QStringLiteral("confirmAccept"))->text(),
              QStringLiteral("Activar producción"));
    asked->findChild<QPushButton*>(QStringLiteral("confirmAccept"))->click();
    // The write ends some time after the click, so the stored value is awaited before the page is
    // checked.
    ASSERT_TRUE(test::waitUntil([&] { return storedProduction() == true; }));
    EXPECT_TRUE(page->productionOn());
    EXPECT_FALSE(child(QStringLiteral("sandboxStrip"))->isVisible());
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Modo producción activo"));

    toggle->click();
    // Read with no wait after the click: the page has to switch before the write is done, and the
    // stored value is awaited below.
    EXPECT_FALSE(page->productionOn()) << "off at once";
    EXPECT_TRUE(child(QStringLiteral("sandboxStrip"))->isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return storedProduction() == false; }));
    EXPECT_EQ(shownChild<QDialog>(page, QStringLiteral("productionConfirmDialog")), nullptr);
}

// Each reloadCredentials() runs the load again with what `stored` and `failure` hold by then,
// which is how one page goes through all the cards.
TEST_F(ArcaSettingsPageTest, TheCertificateCardFollowsTheRecord)
{
    gated = true;
    show();
    EXPECT_TRUE(child(QStringLiteral("certLoading"))->isVisible());
    // The load has been waiting on the gate since show(). `stored` is still unset, so its release
    // brings up the empty card.
    gate.start(0);
    ASSERT_TRUE(cardShown(QStringLiteral("noCertCard")));
    EXPECT_TRUE(hasLabel(page, QStringLiteral("Sin certificado configurado")));
    gated = false;

    // The end of validity is inclusive: at 10:00:00 a certificate valid until 10:00:00 still
    // holds, while one valid until 09:59:59 has expired.
    const struct {
        const char* name;
        QDateTime validUntil;
        bool expired;
    } records[] = {
        {"valid until this very instant", kNow, false},
        {"one second past", kNow.addSecs(-1), true},
        {"a year ahead", kNow.addDays(365), false},
    };
    for (const auto& c : records) {
        stored = recordFor(QStringLiteral("20123456786"), c.validUntil);
        page->reloadCredentials();
        ASSERT_TRUE(cardShown(QStringLiteral("certStatusCard"))) << c.name;
        EXPECT_EQ(child(QStringLiteral("certStatusCard"))->property("expired").toBool(), c.expired) << c.name;
        // A missing chip and a hidden one both count as "not expired".
        auto* chip = child<QLabel>(QStringLiteral("expiredChip"));
        EXPECT_EQ(chip != nullptr && chip->isVisible(), c.expired) << c.name;
        EXPECT_EQ(child<QLabel>(QStringLiteral("cuitValue"))->text(), QStringLiteral("20-12345678-6"));
        // The card shows the local day, so the expected text is converted too: 10:00 UTC on the
        // 15th is already midnight of the 16th at UTC+14.
        EXPECT_EQ(child<QLabel>(QStringLiteral("validUntilValue"))->text(),
                  c.validUntil.toLocalTime().toString(QStringLiteral("dd/MM/yyyy")));
        EXPECT_EQ(child<QLabel>(QStringLiteral("fingerprintValue"))->text(), QStringLiteral("0123456789abcdef…"));
    }

    child<QToolButton>(QStringLiteral("copyFingerprintButton"))->click();
    // The label is cut to 16 digits, but the button has to copy all 64.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), stored->certFingerprint.value());
    EXPECT_EQ(QGuiApplication::clipboard()->text().size(), 64);
    SnackBar* bar = SnackBarHost::of(page)->current();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->findChild<QLabel*>(QStringLiteral("snackBarMessage"))->text(),
              QStringLiteral("Huella digital copiada al portapapeles"));

    // The exception's own text must not reach the card, which shows a general sentence after its
    // prefix.
    failure = QStringLiteral("disk I/O error");
    page->reloadCredentials();
    ASSERT_TRUE(cardShown(QStringLiteral("certError")));
    EXPECT_EQ(child<QLabel>(QStringLiteral("certError"))->text(),
              QStringLiteral("Error al cargar certificado: ")
                  + QStringLiteral("No se pudo completar la operación. Volvé a intentar; si se repite, escribinos "
                                   "desde Ajustes → Soporte."));

    auto* tabs = child<QTabWidget>(QStringLiteral("arcaTabs"));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Certificado"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Delegaciones"));
    // A tab widget keeps the pages of its other tabs hidden, so the card can be seen only after
    // the switch.
    tabs->setCurrentIndex(1);
    ASSERT_TRUE(cardShown(QStringLiteral("emptyDelegations")));
    EXPECT_TRUE(hasLabel(page, QStringLiteral("Sin delegaciones registradas")));
}

TEST_F(ArcaSettingsPageTest, TheWizardOpensOnlyOverAnUnlockedVaultAndItsRecordIsShown)
{
    db.initialize();
    show();
    ASSERT_TRUE(cardShown(QStringLiteral("noCertCard")));

    // Declined vault set-up: no wizard, no message.
    vaultAnswer = false;
    press(QStringLiteral("configureCertButton"));
    // The flag falls when the attempt is over, so the counters read next are final.
    ASSERT_TRUE(test::waitUntil([&] { return !page->isOpeningWizard(); }));
    EXPECT_EQ(vaultDialogs, 1);
    EXPECT_EQ(wizards, 0);

    // The set-up succeeds and the wizard follows without a second press; a press meanwhile does nothing.
    vaultAnswer = true;
    press(QStringLiteral("configureCertButton"));
    ASSERT_TRUE(test::waitUntil([&] { return wizards == 1; }));
    EXPECT_EQ(vaultDialogs, 2);
    // The first wizard is still held by wizardGate, so this press meets a running attempt; both
    // counters staying put shows that it was ignored.
    press(QStringLiteral("configureCertButton"));
    EXPECT_EQ(wizards, 1);
    EXPECT_EQ(vaultDialogs, 2);

    // Closed without a record: nothing read again.
    wizardGate.start(0);
    ASSERT_TRUE(test::waitUntil([&] { return !page->isOpeningWizard(); }));
    EXPECT_TRUE(cardShown(QStringLiteral("noCertCard")));

    // Ended with "Finalizar": the card shows the new record.
    stored = recordFor(QStringLiteral("27111111117"), kNow.addDays(30), QLatin1Char('b'));
    // Set along with `stored`, so the card gets the same record whether the page takes the
    // wizard's result or loads again.
    wizardResult = stored;
    press(QStringLiteral("configureCertButton"));
    ASSERT_TRUE(test::waitUntil([&] { return wizards == 2; }));
    EXPECT_EQ(vaultDialogs, 2) << "the vault is unlocked now";
    wizardGate.start(0);
    ASSERT_TRUE(cardShown(QStringLiteral("certStatusCard")));
    EXPECT_EQ(child<QLabel>(QStringLiteral("cuitValue"))->text(), QStringLiteral("27-11111111-7"));

    // Without the request service the wizard is not opened.
    onboardingAvailable = false;
    press(QStringLiteral("replaceCertButton"));
    // The message marks the end of the attempt, so a wizard count still at 2 shows that none was
    // opened.
    ASSERT_TRUE(test::waitUntil([&] { return SnackBarHost::of(page)->current() != nullptr; }));
    EXPECT_EQ(SnackBarHost::of(page)->current()->findChild<QLabel*>(QStringLiteral("snackBarMessage"))->text(),
              QStringLiteral("El servicio de certificados no está disponible. Intentá de nuevo en unos segundos."));
    EXPECT_EQ(wizards, 2);
}
