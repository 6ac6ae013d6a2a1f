#include "client_ui_fixture.h"

#include "arca/domain/arca_error.h"
#include "client/presentation/clients_list_model.h"
#include "client/presentation/create_client_dialog.h"
#include "shared/logging/scoped_log_capture.h"
#include "support/page_limit.h"
#include "support/run_task.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tallyra {
namespace {

using test::ClientUiFixture;
using test::waitLoaded;

// The last digit is the CUIT's modulo 11 check digit. Weights 5 4 3 2 7 6 5 4 3 2 over 2012345678
// give 148; 148 mod 11 is 5, and 11 - 5 = 6. Changing the final 6 to 0, as some tests do,
// therefore makes a CUIT of the right length that still fails.
const QString validCuit = QStringLiteral("20-12345678-6");

// What the label shows, or "" while it is hidden.
QString shownText(QWidget& root, const char* objectName)
{
    // A label that does not exist gives "<missing>" and a hidden one gives "", so a test can tell
    // a part that was not built from one that is merely not shown.
    auto* label = root.findChild<QLabel*>(QString::fromLatin1(objectName));
    if (!label)
        return QStringLiteral("<missing>");
    // isVisibleTo asks whether the label would show if root were shown, so the answer does not
    // depend on root itself being on screen.
    return label->isVisibleTo(&root) ? label->text() : QString();
}

// Searches all descendants and returns null when none has both the type and the name. Most callers
// use the result at once, so renaming an object in the dialog means renaming it here too.
template <typename T>
T* child(QWidget& root, const char* objectName)
{
    return root.findChild<T*>(QString::fromLatin1(objectName));
}

// Replaces the field's text through key events, one per character, so input handling such as the
// CUIT mask runs as it does for a user. The field is cleared first because several tests type into
// the same field more than once.
void typeInto(QWidget& root, const char* objectName, const QString& text)
{
    auto* field = child<QLineEdit>(root, objectName);
    field->clear();
    QTest::keyClicks(field, text);
}

// Runs the event loop until the combo has an entry, for at most 30 seconds, and returns false on
// timeout. Callers assert on it, since a choice made before the entries arrive would select
// nothing.
bool waitCategorias(CreateClientDialog& dialog)
{
    return QTest::qWaitFor([&] { return child<QComboBox>(dialog, "categoriaCombo")->count() > 0; }, 30000);
}

// Needs the categorías loaded: findText gives -1 for a name that is not there, and
// setCurrentIndex(-1) leaves the combo without a selection instead of failing.
void chooseCategoria(CreateClientDialog& dialog, const QString& name)
{
    auto* combo = child<QComboBox>(dialog, "categoriaCombo");
    combo->setCurrentIndex(combo->findText(name));
}

// GoogleTest builds a new instance for every TEST_F, so clients, navigations and the registry port
// set in one test do not reach the next.
class CreateClientDialogTest : public ::testing::Test {
protected:
    ClientUiFixture fx;
};

TEST_F(CreateClientDialogTest, ValidatorsShowTheirMessagesOnlyWhenCreateIsPressed)
{
    // One row is one submission: the three typed values, then the text expected in each of the
    // four labels, where "" means nothing is shown.
    struct Case {
        const char* name;
        QString businessName, cuit, email;
        QString nameError, cuitError, emailError, dialogError;
    };
    // The rows with an empty CUIT or e-mail expect no error for it, so both are optional and are
    // checked only when filled. No row chooses a categoría, yet just the last one expects the
    // message about it: errors in the fields come first and hold it back.
    const std::vector<Case> cases = {
        {"blank name", "   ", "", "", "Obligatorio", "", "", ""},
        {"wrong check digit", "Alfa", "20123456780", "", "", "Dígito verificador inválido", "", ""},
        {"nine digits", "Alfa", "201234567", "", "", "CUIT debe tener 11 dígitos", "", ""},
        {"bad e-mail", "Alfa", "", "alfa@", "", "", "Formato de email inválido", ""},
        {"all wrong at once", "", "2012", "x", "Obligatorio", "CUIT debe tener 11 dígitos", "Formato de email inválido", ""},
        {"valid but no categoría", "Alfa", "20123456786", "alfa@estudio.com", "", "", "", "Seleccioná una categoría."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each row, so messages left by the previous submission cannot satisfy or
        // spoil the next checks.
        CreateClientDialog dialog(fx.dialogDeps());
        dialog.show();
        typeInto(dialog, "businessNameField", c.businessName);
        typeInto(dialog, "cuitField", c.cuit);
        typeInto(dialog, "emailField", c.email);
        EXPECT_EQ(shownText(dialog, "cuitError"), QString()); // nothing before submitting
        QTest::mouseClick(child<QPushButton>(dialog, "createButton"), Qt::LeftButton);
        EXPECT_EQ(shownText(dialog, "businessNameError"), c.nameError);
        EXPECT_EQ(shownText(dialog, "cuitError"), c.cuitError);
        EXPECT_EQ(shownText(dialog, "emailError"), c.emailError);
        EXPECT_EQ(shownText(dialog, "dialogError"), c.dialogError);
        // A refused form must not start a save at all; a save still running here could store a
        // client after the checks.
        EXPECT_FALSE(dialog.isSaving());
    }
    // Checked once after the loop because fx is shared by all rows: a client stored by any of them
    // would show up here.
    EXPECT_TRUE(fx.storedClients().isEmpty());
}

TEST_F(CreateClientDialogTest, TheCuitFieldInsertsItsSeparatorsAndKeepsElevenDigits)
{
    // The separator appears with the digit that follows it: "20" stays as it is and "201" becomes
    // "20-1". In the third text the letter is dropped, which leaves twelve digits, and the
    // twelfth, the final 7, is cut off.
    EXPECT_EQ(maskCuitText(QStringLiteral("20")), QStringLiteral("20"));
    EXPECT_EQ(maskCuitText(QStringLiteral("201")), QStringLiteral("20-1"));
    EXPECT_EQ(maskCuitText(QStringLiteral("20a1234567867")), QStringLiteral("20-12345678-6"));
    CreateClientDialog dialog(fx.dialogDeps());
    // Eleven plain digits are typed and the dashes come from the field, which shows that the mask
    // is connected to it and not just correct when called directly.
    typeInto(dialog, "cuitField", QStringLiteral("20123456786"));
    EXPECT_EQ(child<QLineEdit>(dialog, "cuitField")->text(), validCuit);
}

TEST_F(CreateClientDialogTest, SubcategoriasShowOnlyForACategoriaThatHasThemAndResetOnChange)
{
    // Added before the dialog is built, so that the dialog's own load of the categorías finds it.
    // It has no subcategorías, which makes it the opposite case to Monotributista.
    fx.addCategoria(QStringLiteral("Sociedades"));
    CreateClientDialog dialog(fx.dialogDeps());
    dialog.show();
    ASSERT_TRUE(waitCategorias(dialog));
    auto* subcategorias = child<QComboBox>(dialog, "subcategoriaCombo");

    chooseCategoria(dialog, QStringLiteral("Monotributista"));
    // The subcategorías may arrive after the choice, so the test waits for the combo to appear
    // before it reads the entries.
    ASSERT_TRUE(QTest::qWaitFor([&] { return subcategorias->isVisibleTo(&dialog); }, 30000));
    EXPECT_EQ(subcategorias->itemText(0), QStringLiteral("— Sin subcategoría —"));
    // One entry for none plus the eleven letters A to K makes 12.
    EXPECT_EQ(subcategorias->count(), 12); // none, then A to K
    // Moves off index 0; otherwise the check for a reset at the end would pass even if the choice
    // were kept.
    subcategorias->setCurrentIndex(subcategorias->findText(QStringLiteral("C")));

    chooseCategoria(dialog, QStringLiteral("Sociedades"));
    // Lets pending events run once, so that a hide which is carried out by the event loop has
    // happened before the check.
    QTest::qWait(0);
    EXPECT_FALSE(subcategorias->isVisibleTo(&dialog));
    chooseCategoria(dialog, QStringLiteral("Monotributista"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return subcategorias->isVisibleTo(&dialog); }, 30000));
    // Returning to the same categoría must not bring back "C": the combo starts again at the entry
    // for none.
    EXPECT_EQ(subcategorias->currentIndex(), 0);
}

TEST_F(CreateClientDialogTest, CreatingFromTheListRefreshesItAndGoesToTheNewClient)
{
    ClientsListPage page(fx.pageDeps());
    page.show();
    ASSERT_TRUE(waitLoaded(page));
    QTest::mouseClick(child<QPushButton>(page, "newClientButton"), Qt::LeftButton);
    // The page opens the dialog as its own child, so it can be found by type below the page.
    auto* dialog = page.findChild<CreateClientDialog*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitCategorias(*dialog));
    // The outer spaces and, further down, the capitals in the e-mail are deliberate: the stored
    // client must have the name trimmed and the address in lower case.
    typeInto(*dialog, "businessNameField", QStringLiteral("  Estudio Norte SA  "));
    chooseCategoria(*dialog, QStringLiteral("Monotributista"));
    auto* tipo = child<QComboBox>(*dialog, "tipoCombo");
    tipo->setCurrentIndex(tipo->findText(QStringLiteral("Único")));
    typeInto(*dialog, "emailField", QStringLiteral("Norte@Estudio.com"));
    QTest::mouseClick(child<QPushButton>(*dialog, "createButton"), Qt::LeftButton);

    // Navigation is the sign that the creation went through; the store is read only after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fx.navigations().isEmpty(); }, 30000));
    const QList<Client> stored = fx.storedClients();
    ASSERT_EQ(stored.size(), 1);
    const Client& client = stored.first();
    EXPECT_EQ(client.businessName(), QStringLiteral("Estudio Norte SA"));
    // The CUIT field was left untouched, and that must be stored as no value, not as an empty
    // CUIT.
    EXPECT_FALSE(client.cuit().has_value());
    EXPECT_EQ(client.tipo(), ClientTipo::oneTime);
    EXPECT_EQ(client.email()->address(), QStringLiteral("norte@estudio.com"));
    EXPECT_EQ(client.whatsappConsentState(), WhatsAppConsentState::notAsked);
    // Comparing the whole list also proves that there was exactly one navigation, to the id the
    // store gave the new client.
    EXPECT_EQ(fx.navigations(), QStringList{QStringLiteral("/clients/") + QString::number(client.id())});
    EXPECT_EQ(page.generation(), 1);
    // The refresh may still be running when the navigation is recorded, so the page is awaited a
    // second time before its rows are read.
    ASSERT_TRUE(waitLoaded(page));
    ASSERT_EQ(page.model()->rowCount(), 1);
    EXPECT_EQ(page.model()->rows().first().client.id(), client.id());
}

TEST_F(CreateClientDialogTest, ConConsentimientoGrantsTheConsentNowWithTheManualMethod)
{
    CreateClientDialog dialog(fx.dialogDeps());
    dialog.show();
    ASSERT_TRUE(waitCategorias(dialog));
    typeInto(dialog, "businessNameField", QStringLiteral("Alfa"));
    typeInto(dialog, "cuitField", QStringLiteral("20123456786"));
    chooseCategoria(dialog, QStringLiteral("Monotributista"));
    auto* consent = child<QComboBox>(dialog, "consentCombo");
    consent->setCurrentIndex(consent->findText(QStringLiteral("Con consentimiento")));
    QTest::mouseClick(child<QPushButton>(dialog, "createButton"), Qt::LeftButton);
    // A QDialog's result starts as Rejected, so waiting for Accepted cannot succeed before the
    // dialog has really finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.result() == QDialog::Accepted && !dialog.isVisible(); }, 30000));

    // Reads the client back through the service, so the consent checked below is what was stored
    // and not what the form held.
    const Client client = test::runTask(fx.clientService().getClient(*dialog.createdClientId()));
    EXPECT_EQ(client.cuit()->toString(), validCuit);
    EXPECT_EQ(client.whatsappConsentState(), WhatsAppConsentState::optedIn);
    // An exact match works because the fixture's clock gives the same instant here as it gave
    // during the save; a running clock would make this fail.
    EXPECT_EQ(client.whatsappConsentDate(), fx.clock().nowUtc());
    EXPECT_EQ(client.whatsappConsentMethod(), WhatsAppConsentMethod::manual);
    EXPECT_FALSE(dialog.consentFailure().has_value());
}

// The client is created before its consent is written. When that write fails the dialog must
// not stay open with the same data: a second "Crear cliente" would create the client twice.
TEST_F(CreateClientDialogTest, AFailedConsentGrantClosesWithTheCreatedClientAndNeverDuplicatesIt)
{
    // The trigger fires on an UPDATE that names the consent column and leaves INSERT alone. The
    // client is therefore stored, and the separate consent write after it is aborted.
    test::runTask(fx.database().execute(QStringLiteral(
        "CREATE TRIGGER refuse_consent BEFORE UPDATE OF whatsapp_consent_state ON clients "
        "BEGIN SELECT RAISE(ABORT, 'consent write refused'); END")));
    ClientsListPage page(fx.pageDeps());
    page.show();
    ASSERT_TRUE(waitLoaded(page));
    QTest::mouseClick(child<QPushButton>(page, "newClientButton"), Qt::LeftButton);
    // The closing dialog may be destroyed while the event loop runs; a QPointer turns null then,
    // where a plain pointer would dangle.
    QPointer<CreateClientDialog> dialog = page.findChild<CreateClientDialog*>();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(waitCategorias(*dialog));
    typeInto(*dialog, "businessNameField", QStringLiteral("Sin CUIT SRL"));
    chooseCategoria(*dialog, QStringLiteral("Monotributista"));
    auto* consent = child<QComboBox>(*dialog, "consentCombo");
    consent->setCurrentIndex(consent->findText(QStringLiteral("Con consentimiento")));
    // A plain pointer is enough here because the button is not used again once the wait below lets
    // the dialog close.
    auto* create = child<QPushButton>(*dialog, "createButton");
    QTest::mouseClick(create, Qt::LeftButton);
    // Saving at once: the button is off and reads "Creando…", so a second click does nothing.
    EXPECT_FALSE(create->isEnabled());
    EXPECT_EQ(create->text(), QStringLiteral("Creando…"));
    QTest::mouseClick(create, Qt::LeftButton);
    QTest::mouseClick(create, Qt::LeftButton);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !fx.navigations().isEmpty(); }, 30000));
    const QList<Client> stored = fx.storedClients();
    ASSERT_EQ(stored.size(), 1);
    // The refused write leaves the state the client was created with, although the form asked for
    // consent.
    EXPECT_EQ(stored.first().whatsappConsentState(), WhatsAppConsentState::notAsked);
    // The failed consent does not stop the flow: the app still goes to the created client, once.
    EXPECT_EQ(fx.navigations(), QStringList{QStringLiteral("/clients/") + QString::number(stored.first().id())});
    ASSERT_TRUE(waitLoaded(page));
    EXPECT_EQ(page.model()->rowCount(), 1);
}

// Same refusal as in the previous test, but with the dialog on its own, so that its result,
// created id and failure text can be read after it closes.
TEST_F(CreateClientDialogTest, AFailedConsentGrantIsReportedByTheDialog)
{
    test::runTask(fx.database().execute(QStringLiteral(
        "CREATE TRIGGER refuse_consent BEFORE UPDATE OF whatsapp_consent_state ON clients "
        "BEGIN SELECT RAISE(ABORT, 'consent write refused'); END")));
    CreateClientDialog dialog(fx.dialogDeps());
    dialog.show();
    ASSERT_TRUE(waitCategorias(dialog));
    typeInto(dialog, "businessNameField", QStringLiteral("Alfa"));
    chooseCategoria(dialog, QStringLiteral("Monotributista"));
    auto* consent = child<QComboBox>(dialog, "consentCombo");
    consent->setCurrentIndex(consent->findText(QStringLiteral("Con consentimiento")));
    QTest::mouseClick(child<QPushButton>(dialog, "createButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 30000));
    // Accepted although the consent failed, because the client exists. The caller learns of the
    // failure from consentFailure(), not from the result.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_TRUE(dialog.createdClientId().has_value());
    ASSERT_TRUE(dialog.consentFailure().has_value());
    // The trigger's own text must survive into the failure, so that the cause is not replaced by a
    // general message.
    EXPECT_TRUE(dialog.consentFailure()->contains(QStringLiteral("consent write refused"))) << dialog.consentFailure()->toStdString();
}

TEST_F(CreateClientDialogTest, ATakenCuitNamesItsClientAndKeepsTheDialogOpen)
{
    // Read from fx but used in each row's local store, so Monotributista must have the same id in
    // every fixture.
    const qint64 mono = fx.categoriaId(QStringLiteral("Monotributista"));
    struct Case {
        const char* name;
        ClientStatus status;
        QString text;
        bool bajaNote;
    };
    const std::vector<Case> cases = {
        {"suspended", ClientStatus::suspended, "Norte SA (Suspendido) ya tiene este CUIT cargado.", false},
        {"baja", ClientStatus::baja, "Norte SA (Dado de baja) ya tiene este CUIT cargado.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a store of its own: a second client with the same CUIT would clash with
        // the first row's, and the final count of one would no longer hold.
        ClientUiFixture local;
        const qint64 existing = local.addClient(QStringLiteral("Norte SA"), mono, c.status, validCuit);
        CreateClientDialog dialog(local.dialogDeps());
        dialog.show();
        ASSERT_TRUE(waitCategorias(dialog));
        typeInto(dialog, "businessNameField", QStringLiteral("Otro"));
        typeInto(dialog, "cuitField", QStringLiteral("20123456786"));
        chooseCategoria(dialog, QStringLiteral("Monotributista"));
        QTest::mouseClick(child<QPushButton>(dialog, "createButton"), Qt::LeftButton);
        DuplicateCuitDialog* duplicate = nullptr;
        // The lambda assigns duplicate as it polls, so the pointer is set once the wait succeeds.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (duplicate = dialog.findChild<DuplicateCuitDialog*>()) != nullptr; }, 30000));
        EXPECT_EQ(shownText(*duplicate, "duplicateCuitText"), c.text);
        // Compares presence, not visibility: for a suspended client the note must not be built at
        // all.
        EXPECT_EQ(child<QLabel>(*duplicate, "duplicateCuitBajaNote") != nullptr, c.bajaNote);
        if (c.bajaNote) {
            EXPECT_EQ(child<QLabel>(*duplicate, "duplicateCuitBajaNote")->text(),
                      QStringLiteral("Está dado de baja. Considerá abrir su ficha para reactivarlo."));
        }

        if (c.status == ClientStatus::suspended) {
            // "Cancelar": the new-client dialog stays open with its data, ready again.
            QTest::mouseClick(child<QPushButton>(*duplicate, "duplicateCuitCancel"), Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isSaving(); }, 30000));
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(child<QLineEdit>(dialog, "businessNameField")->text(), QStringLiteral("Otro"));
            EXPECT_TRUE(local.navigations().isEmpty());
        } else {
            // "Abrir ficha": both dialogs close without a result and the app goes to the client.
            QTest::mouseClick(child<QPushButton>(*duplicate, "duplicateCuitOpen"), Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 30000));
            // Rejected is also the value a QDialog starts with, so the missing created id is
            // checked too.
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
            EXPECT_FALSE(dialog.createdClientId().has_value());
            EXPECT_EQ(local.navigations(), QStringList{QStringLiteral("/clients/") + QString::number(existing)});
        }
        // Holds for both answers: neither "Cancelar" nor "Abrir ficha" adds a second client.
        EXPECT_EQ(local.storedClients().size(), 1);
    }
}

// A failed creation keeps the dialog open with its data and the error's text form under the
// fields; the cause is in the log. A CUIT the store refuses is no fault: its own text, no warning.
TEST_F(CreateClientDialogTest, AFailedCreationShowsItsTextKeepsTheFormAndLogsTheCause)
{
    struct Case {
        const char* name;
        const char* setUp;
        QString cuit;
        QString shown;   // what the error line shows (or starts with)
        bool logged;
    };
    // In the second row no stored client has the CUIT, so a search beforehand finds nothing and
    // the refusal comes from the INSERT itself. The trigger raises the text SQLite uses for a
    // broken UNIQUE constraint on clients.cuit, which must lead to the message for a taken CUIT.
    const std::vector<Case> cases = {
        // The file may not grow: the long notes need a new page, as on a full disk.
        {"disk full", "PRAGMA max_page_count = 1", QString(),
         QStringLiteral("No queda espacio libre en el disco de la carpeta de datos de Tallyra ("), true},
        {"CUIT refused by the store",
         "CREATE TRIGGER taken BEFORE INSERT ON clients BEGIN "
         "SELECT RAISE(ABORT, 'UNIQUE constraint failed: clients.cuit'); END",
         QStringLiteral("20123456786"), QStringLiteral("Ese CUIT ya está cargado."), false},
    };
    // Stays in force for both rows, so the second one also shows that a refused CUIT is not
    // reported as a lack of space.
    const test::DisksWithoutRoom full;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientUiFixture local;
        CreateClientDialog dialog(local.dialogDeps());
        dialog.show();
        ASSERT_TRUE(waitCategorias(dialog));
        // A row of notes all but fills the table's page, so the new client needs a page of its own.
        test::runTask(local.database().execute(
            QStringLiteral("INSERT INTO clients (business_name, categoria_id, notes) "
                           "VALUES ('Relleno', (SELECT id FROM categorias LIMIT 1), ?)"),
            {QString(3950, QLatin1Char('r'))}));
        // Must come after the categorías have loaded and the filler row is in: the trigger refuses
        // every INSERT into clients, the filler included, and the page limit stops the file from
        // growing. SQLite does not lower the limit below the current size, so 1 means no further
        // pages.
        test::runTask(local.database().execute(QString::fromUtf8(c.setUp)));
        // Started after the setup, so that it holds just what the creation logs.
        ScopedLogCapture log;
        typeInto(dialog, "businessNameField", QStringLiteral("Alfa"));
        typeInto(dialog, "cuitField", c.cuit);
        // With SQLite's default page of 4096 bytes, 2000 bytes of notes cannot share a page with
        // the filler's 3950.
        child<QPlainTextEdit>(dialog, "notesField")->setPlainText(QString(2000, QLatin1Char('n')));
        chooseCategoria(dialog, QStringLiteral("Monotributista"));
        QTest::mouseClick(child<QPushButton>(dialog, "createButton"), Qt::LeftButton);
        // Proves that the save has begun; without this the wait below could end at once on a
        // dialog that had not started saving.
        EXPECT_TRUE(dialog.isSaving());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isSaving(); }, 30000));

        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(dialog.createdClientId().has_value());
        // Compares the beginning because the disk message continues after its opening parenthesis.
        EXPECT_TRUE(shownText(dialog, "dialogError").startsWith(c.shown)) << shownText(dialog, "dialogError").toStdString();
        EXPECT_EQ(child<QLineEdit>(dialog, "businessNameField")->text(), QStringLiteral("Alfa"));
        auto* create = child<QPushButton>(dialog, "createButton");
        EXPECT_TRUE(create->isEnabled());
        EXPECT_EQ(create->text(), QStringLiteral("Crear cliente"));
        EXPECT_TRUE(child<QPushButton>(dialog, "cancelButton")->isEnabled());
        const QList<LogRecord> records = log.recordsOf(QStringLiteral("tallyra.screen_write"));
        if (!c.logged) {
            EXPECT_TRUE(records.isEmpty());
        } else {
            EXPECT_TRUE(shownText(dialog, "dialogError").contains(QStringLiteral("Liberá espacio")));
            ASSERT_EQ(records.size(), 1);
            EXPECT_EQ(records[0].level, LogLevel::warning);
            EXPECT_TRUE(records[0].message.startsWith(QStringLiteral("CreateClientDialog.create failed: TransactionAbortedException")))
                << records[0].message.toStdString();
            EXPECT_TRUE(records[0].message.contains(QStringLiteral("database or disk is full")));
        }
        // Lifts the limit so that the cleanup can write again. With the filler gone, an empty
        // store means that the failed creation left nothing behind.
        test::runTask(local.database().execute(QStringLiteral("PRAGMA max_page_count = 1073741823")));
        test::runTask(local.database().execute(QStringLiteral("DELETE FROM clients WHERE business_name = 'Relleno'")));
        EXPECT_TRUE(local.storedClients().isEmpty());
    }
}

// A registry that answers every lookup at once with the same record, whose fields a test may
// change between lookups.
class FakePadron final : public PadronLookupPort {
public:
    QCoro::Task<PadronRecord> getPersona(Cuit cuit) override
    {
        // Works on a copy and puts in the CUIT that was asked for, so the answer always matches
        // the question and the record keeps its own values.
        PadronRecord answer = record;
        answer.cuit = cuit;
        co_return answer;
    }
    PadronRecord record{.cuit = Cuit::parse(QStringLiteral("20123456786")),
                        .razonSocial = QStringLiteral("NORTE SERVICIOS SA"),
                        .condicionIva = CondicionIva::ri,
                        .domicilio = QStringLiteral("Av. Corrientes 1234, CABA"),
                        .status = PadronStatus::active};
};

// The row's button is rebuilt with every change of the field: always the current one.
QPushButton* verifyButton(QWidget& dialog)
{
    return dialog.findChild<QPushButton*>(QStringLiteral("arcaVerifyButton"));
}

// Clicks and waits until the lookup is over, whether it succeeded or failed. The button must be
// enabled: a click on a disabled one is ignored, and the wait would then end at once without any
// lookup.
void verifyNow(CreateClientDialog& dialog)
{
    QTest::mouseClick(verifyButton(dialog), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVerifying(); }, 30000));
    // The row's new parts appear with the next pass of the event loop.
    QCoreApplication::processEvents();
}

TEST_F(CreateClientDialogTest, RegistryLookupNeedsAValidCuitAndFillsOnlyEmptyFields)
{
    CreateClientDialog dialog(fx.dialogDeps());
    dialog.show();
    // The row itself stays for the dialog's whole life, so this pointer can be kept, unlike one to
    // the button inside it.
    auto* row = dialog.findChild<QWidget*>(QStringLiteral("arcaVerifyRow"));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->isVisible()) << "no CUIT: the row takes no space";
    typeInto(dialog, "cuitField", QStringLiteral("20123456780"));
    EXPECT_FALSE(row->isVisible()) << "a CUIT whose check digit fails";
    typeInto(dialog, "cuitField", QStringLiteral("20123456786"));
    ASSERT_TRUE(row->isVisible());
    ASSERT_TRUE(verifyButton(dialog)->isEnabled());

    // Not configured yet: the certificate error shows in the row and creation stays possible.
    verifyNow(dialog);
    EXPECT_EQ(shownText(dialog, "arcaVerifyErrorText"),
              QStringLiteral("No se encontró el archivo del certificado. Por favor, cargá el certificado nuevamente."));
    EXPECT_TRUE(child<QPushButton>(dialog, "createButton")->isEnabled());
    // With an error to show the row stays, its button off while the CUIT is invalid.
    typeInto(dialog, "cuitField", QStringLiteral("2012"));
    EXPECT_TRUE(row->isVisible());
    EXPECT_FALSE(verifyButton(dialog)->isEnabled());
    // Makes the CUIT valid again; otherwise the button would stay off and the next lookup would
    // not start.
    typeInto(dialog, "cuitField", QStringLiteral("20123456786"));

    // The port is replaced while the dialog is open, so the dialog has to pick it up at the next
    // lookup and not hold on to the one it was built with.
    fx.setPadronLookup(std::make_shared<FakePadron>());
    // The name is filled and the address is empty, so a single lookup shows both sides of the
    // rule: the typed name stays and the address is taken from the registry.
    typeInto(dialog, "businessNameField", QStringLiteral("Mi nombre"));
    verifyNow(dialog);
    EXPECT_EQ(child<QLineEdit>(dialog, "businessNameField")->text(), QStringLiteral("Mi nombre"));
    EXPECT_EQ(child<QLineEdit>(dialog, "addressField")->text(), QStringLiteral("Av. Corrientes 1234, CABA"));
    EXPECT_EQ(shownText(dialog, "arcaVerifyCondicionText"), QStringLiteral("Responsable Inscripto"));
    EXPECT_EQ(shownText(dialog, "arcaVerifyDomicilio"), QStringLiteral("Domicilio fiscal: Av. Corrientes 1234, CABA"));
    // A successful answer must remove the earlier error from the row, not just hide it.
    EXPECT_EQ(dialog.findChild<QWidget*>(QStringLiteral("arcaVerifyError")), nullptr);
    EXPECT_EQ(dialog.findChild<QWidget*>(QStringLiteral("arcaVerifyBaja")), nullptr);

    // Once emptied, the name counts as free to fill, so the same lookup now writes the registry's
    // razonSocial into it.
    child<QLineEdit>(dialog, "businessNameField")->clear();
    verifyNow(dialog);
    EXPECT_EQ(child<QLineEdit>(dialog, "businessNameField")->text(), QStringLiteral("NORTE SERVICIOS SA"));
    EXPECT_EQ(child<QLineEdit>(dialog, "cuitField")->text(), validCuit);
}

// A lookup that failed is offered again under its error: the same lookup, once clicked.
TEST_F(CreateClientDialogTest, AFailedRegistryLookupIsRetriedFromTheRow)
{
    // Fails once for each queued exception, in order, and then answers like FakePadron; calls
    // counts both kinds.
    class FlakyPadron final : public PadronLookupPort {
    public:
        QList<std::exception_ptr> failures;
        int calls = 0;
        FakePadron answers;
        QCoro::Task<PadronRecord> getPersona(Cuit cuit) override
        {
            ++calls;
            // Thrown inside a coroutine, so the exception is kept in the task and reaches the
            // dialog where it awaits the answer, as a real failed request would.
            if (!failures.isEmpty())
                std::rethrow_exception(failures.takeFirst());
            auto answer = answers.getPersona(cuit);
            co_return co_await std::move(answer);
        }
    };
    const struct {
        const char* name;
        std::exception_ptr failure;
        QString text;
    } cases[] = {
        {"timed out", std::make_exception_ptr(NetworkError::timeout(QStringLiteral("padron 30 s"))),
         QStringLiteral("La conexión con ARCA tardó demasiado. Verificá tu conexión a internet e intentá de nuevo.")},
        {"service down", std::make_exception_ptr(PadronError::serviceUnavailable(QStringLiteral("HTTP 503"))),
         PadronError::serviceUnavailable(QString()).userMessage()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto padron = std::make_shared<FlakyPadron>();
        // One queued failure: the first click fails and the retry succeeds, which is why two calls
        // are expected below.
        padron->failures = {c.failure};
        fx.setPadronLookup(padron);
        CreateClientDialog dialog(fx.dialogDeps());
        dialog.show();
        typeInto(dialog, "cuitField", QStringLiteral("20123456786"));
        EXPECT_EQ(verifyButton(dialog)->text(), QStringLiteral("Verificar en ARCA"));
        verifyNow(dialog);
        EXPECT_EQ(shownText(dialog, "arcaVerifyErrorText"), c.text);
        // Asserted because the next step clicks this button and has to be the retry. After the
        // success the label returns to "Verificar en ARCA".
        ASSERT_EQ(verifyButton(dialog)->text(), QStringLiteral("Reintentar"));
        verifyNow(dialog);
        EXPECT_EQ(padron->calls, 2);
        EXPECT_EQ(dialog.findChild<QWidget*>(QStringLiteral("arcaVerifyError")), nullptr);
        EXPECT_EQ(shownText(dialog, "arcaVerifyCondicionText"), QStringLiteral("Responsable Inscripto"));
        EXPECT_EQ(child<QLineEdit>(dialog, "businessNameField")->text(), QStringLiteral("NORTE SERVICIOS SA"));
        EXPECT_EQ(verifyButton(dialog)->text(), QStringLiteral("Verificar en ARCA"));
    }
}

TEST_F(CreateClientDialogTest, TheRegistryRowNamesTheConditionAndWarnsOfABaja)
{
    // The statuses are mixed on purpose: baja is the one that brings a warning, while a suspended
    // CUIT shows none. An absent domicilio must leave its label out altogether.
    const struct {
        CondicionIva condicion;
        PadronStatus status;
        std::optional<QString> domicilio;
        QString chip;
    } cases[] = {
        {CondicionIva::ri, PadronStatus::active, std::nullopt, QStringLiteral("Responsable Inscripto")},
        {CondicionIva::monotributo, PadronStatus::baja, QStringLiteral("Belgrano 5"), QStringLiteral("Monotributista")},
        {CondicionIva::exento, PadronStatus::suspended, std::nullopt, QStringLiteral("Exento")},
        {CondicionIva::otro, PadronStatus::baja, std::nullopt, QStringLiteral("Otro")},
    };
    auto padron = std::make_shared<FakePadron>();
    fx.setPadronLookup(padron);
    // One dialog serves all rows, so leftovers would be noticed: the second row shows a warning
    // and a domicilio, and the third must have neither.
    CreateClientDialog dialog(fx.dialogDeps());
    dialog.show();
    typeInto(dialog, "cuitField", QStringLiteral("20123456786"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chip.toStdString());
        // The dialog's port is this same object, so the changes take effect with the next lookup.
        padron->record.condicionIva = c.condicion;
        padron->record.status = c.status;
        padron->record.domicilio = c.domicilio;
        verifyNow(dialog);
        EXPECT_EQ(shownText(dialog, "arcaVerifyCondicionText"), c.chip);
        EXPECT_EQ(shownText(dialog, "arcaVerifyBajaText"),
                  c.status == PadronStatus::baja ? QStringLiteral("CUIT dado de baja en ARCA") : QStringLiteral("<missing>"));
        EXPECT_EQ(shownText(dialog, "arcaVerifyDomicilio"),
                  c.domicilio ? QStringLiteral("Domicilio fiscal: ") + *c.domicilio : QStringLiteral("<missing>"));
    }
}

} // namespace
} // namespace tallyra
