/*
 * Drives the certificate wizard from its opening to its result, over the studio's own services and
 * a database file. A test scripts the answers of the file dialogs in `files`, presses buttons by
 * their visible text and waits for a branch and step, or for an error, before it goes on. open()
 * starts the dialog's task and keeps what it closes with in `outcome`. The order of presses
 * matters, since a step's button is enabled only once its input is there. The tests cover the
 * import of a certificate and key, the refusal of unfit files, a request from its making to the
 * issued certificate, resuming and discarding one, and failures that lead back to the form.
 */
#include "arca_ui_test_support.h"

#include "arca/domain/arca_error.h"
#include "arca/domain/der.h"
#include "arca/presentation/cert_tutorial_dialog.h"
#include "platform/work_pool.h"
#include "support/held_pool.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::arca_ui_test;
using namespace tallyra::arca_test;

namespace {

// The last digit is the mod-11 check digit. Weighted with 5,4,3,2,7,6,5,4,3,2 the first ten digits
// add up to 148; 148 mod 11 is 5, and 11 - 5 gives 6. The same number ending in 5 is therefore
// refused by the form.
const QString kCuit = QStringLiteral("20123456786");

// Holds the dialog in a QPointer, which turns null if the dialog is deleted after closing, so the
// helpers and the destructor do not keep a dangling pointer.
class CertWizardTest : public ::testing::Test {
protected:
    CertWizardTest()
    {
        window.resize(1200, 800);
        // The look-ups by text and name skip widgets that are not visible, and a child is visible
        // only when its window is.
        window.show();
    }
    // A test may end, or leave at a failed assertion, with the wizard open. Finishing it lets the
    // waiting task end while the services it uses still exist.
    ~CertWizardTest() override
    {
        if (dialog)
            dialog->finish(QDialog::Rejected);
    }

    // Opens the wizard as the settings page does; `outcome` gets what it closes with.
    CertTutorialDialog* open(std::shared_ptr<CsrOnboardingService> onboarding = nullptr)
    {
        // QCoro tasks run at once up to their first suspension, so the dialog is already up when
        // startTask() returns and is looked up without a wait.
        outcome = startTask(showCertTutorialDialog(
            &window, CertWizardDeps{.certificates = studio.certificates,
                                    .onboarding = onboarding ? onboarding : studio.onboarding,
                                    .files = files,
                                    .urls = urls,
                                    .environment = ArcaEnvironment::prod,
                                    .documentsFolder = QString()}));
        dialog = shownChild<CertTutorialDialog>(&window, QStringLiteral("certTutorialDialog"));
        // The wizard first looks for a request in progress, and whether it starts at the selector
        // or at the resume page is settled by that. Going on earlier would press buttons of a page
        // about to change.
        if (dialog)
            test::waitUntil([this] { return !dialog->isCheckingRequest(); });
        return dialog;
    }
    // Matches the visible text, so a button of a hidden step is not taken. The check for enabled
    // is needed because click() on a disabled button does nothing, and the test would then fail
    // later, far from the cause.
    void press(const QString& text)
    {
        QAbstractButton* button = buttonNamed(dialog, text);
        ASSERT_NE(button, nullptr) << text.toStdString() << " on " << dialog->title().toStdString();
        ASSERT_TRUE(button->isEnabled()) << text.toStdString();
        button->click();
    }
    // Presses a file chooser's button and waits until the chosen file has been read.
    void choose(const QString& text)
    {
        // The picker answers at once from the script but the file is read on a worker; returning
        // before the reading ends would let the test see the state from before the choice.
        press(text);
        ASSERT_TRUE(test::waitUntil([this] { return !dialog->isReadingFile(); }));
    }
    bool enabled(const QString& text)
    {
        // A button that is absent counts as not enabled, so a false answer alone does not show
        // that the button is there.
        QAbstractButton* button = buttonNamed(dialog, text);
        return button && button->isEnabled();
    }
    // Branch and step are compared together because step numbers repeat: import and generate both
    // have a step 2.
    bool reaches(CertWizardBranch branch, int step)
    {
        return test::waitUntil([&] { return dialog->branch() == branch && dialog->step() == step; });
    }
    void typeInto(const QString& name, const QString& text)
    {
        auto* field = dialog->findChild<QLineEdit*>(name);
        ASSERT_NE(field, nullptr) << name.toStdString();
        // The old content is selected and deleted first, since typed keys go in at the cursor and
        // would otherwise add to what is there.
        field->setFocus();
        field->selectAll();
        field->del();
        // The test library types ASCII only; other text goes in as one insertion.
        bool ascii = true;
        // One character from 128 up sends the whole text through insert(): "Pérez" does, for its é
        // is 233. An empty text counts as ASCII and just leaves the field cleared.
        for (QChar c : text)
            ascii = ascii && c.unicode() < 128;
        if (ascii)
            QTest::keyClicks(field, text);
        else
            field->insert(text);
    }
    qint64 count(const QString& sql) { return studio.db.count(sql); }

    // Declared above the window and so destroyed after it: the services outlive a dialog that
    // still uses them.
    StudioServices studio;
    std::shared_ptr<ScriptedFilePicker> files = std::make_shared<ScriptedFilePicker>();
    std::shared_ptr<RecordingUrlOpener> urls = std::make_shared<RecordingUrlOpener>();
    QWidget window;
    QPointer<CertTutorialDialog> dialog;
    // The outer optional is empty while the dialog is open; the inner one is empty when it closed
    // without a record.
    std::shared_ptr<std::optional<std::optional<ArcaCredentials>>> outcome;
};

} // namespace

// A path of exactly 50 characters stays whole. One of 51 loses its first character and gains the
// ellipsis, so the shown text can be 51 long. An empty path gets no ellipsis.
TEST(CertWizardPaths, LongPathsKeepTheirLast50Characters)
{
    const QString fifty = QString(50, QLatin1Char('a'));
    const struct {
        QString path;
        QString shown;
    } cases[] = {
        {fifty, fifty},
        {QStringLiteral("/") + fifty, QStringLiteral("…") + fifty},
        {QStringLiteral("/home/estudio/Descargas/") + fifty, QStringLiteral("…") + fifty},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CertTutorialDialog::shortenedPath(c.path), c.shown) << c.path.toStdString();
}

// Takes one wizard through a cancelled choice, a binary file, the key of another pair and at last
// the right key, so each refusal must leave it usable for the next try.
TEST_F(CertWizardTest, ImportValidatesAndStoresTheStudiosFiles)
{
    // A passphrase with blanks around it is part of the key's protection: it must arrive as typed.
    const char* passphrase = " clave del estudio ";
    // Certificate and right key share one key pair. The wrong key is well formed and merely
    // belongs to another pair, so its refusal is about the match and not the format.
    const QString certificate =
        studio.writeFile(QStringLiteral("estudio.crt"), studioCertificate(kCuit, sharedRsaKey()).toUtf8());
    const QString wrongKey = studio.writeFile(QStringLiteral("otra.key"), pkcs8Pem(otherRsaKey()).toUtf8());
    const QString key = studio.writeFile(QStringLiteral("estudio.key"),
                                         encryptedPkcs8Pem(sharedRsaKey(), EVP_aes_256_cbc(), passphrase).toUtf8());
    // The length is given because the bytes hold a zero, where a plain C string would end.
    const QString notText = studio.writeFile(QStringLiteral("binario.key"), QByteArray("\xff\xfe\x00\x81", 4));

    open();
    ASSERT_TRUE(reaches(CertWizardBranch::selector, 0));
    EXPECT_EQ(dialog->title(), QStringLiteral("Configurar certificado ARCA"));
    dialog->findChild<QAbstractButton*>(QStringLiteral("importCard"))->click();
    EXPECT_EQ(dialog->branch(), CertWizardBranch::import);
    press(QStringLiteral("Comenzar"));
    EXPECT_EQ(dialog->title(), QStringLiteral("Paso 1: Seleccioná el certificado"));
    EXPECT_FALSE(enabled(QStringLiteral("Siguiente")));
    EXPECT_TRUE(hasLabel(dialog, QStringLiteral("Ningún archivo seleccionado")));

    // Each choice takes one answer from the front, so the order here is the order of the presses;
    // nullopt stands for a dialog closed without a file.
    files->answers = {std::nullopt, certificate};
    choose(QStringLiteral("Seleccionar Certificado (.crt)")); // cancelled: nothing changes
    EXPECT_FALSE(enabled(QStringLiteral("Siguiente")));
    choose(QStringLiteral("Seleccionar Certificado (.crt)"));
    EXPECT_EQ(files->asked.back().types.label, QStringLiteral("Certificado X.509"));
    EXPECT_EQ(files->asked.back().types.extensions, (QStringList{QStringLiteral("crt"), QStringLiteral("pem")}));
    EXPECT_TRUE(hasLabel(dialog, CertTutorialDialog::shortenedPath(certificate)));
    press(QStringLiteral("Siguiente"));
    EXPECT_EQ(dialog->title(), QStringLiteral("Paso 2: Seleccioná la clave privada"));
    EXPECT_FALSE(enabled(QStringLiteral("Validar y guardar")));

    // A file that is not text is not taken, and the wizard says so; the other key is, and is
    // refused on validation.
    files->answers = {notText, wrongKey};
    choose(QStringLiteral("Seleccionar Clave privada (.key)"));
    EXPECT_FALSE(enabled(QStringLiteral("Validar y guardar")));
    EXPECT_TRUE(dialog->errorMessage().startsWith(QStringLiteral("«binario.key»: El archivo es binario")))
        << dialog->errorMessage().toStdString();
    choose(QStringLiteral("Seleccionar Clave privada (.key)"));
    EXPECT_TRUE(dialog->errorMessage().isEmpty());
    EXPECT_EQ(files->asked.back().types.label, QStringLiteral("Clave privada"));
    press(QStringLiteral("Validar y guardar"));
    // The refusal leads back to the key's step with the certificate still held: further down, a
    // new key is enough to validate again.
    ASSERT_TRUE(reaches(CertWizardBranch::import, 2));
    EXPECT_EQ(dialog->errorMessage(), CertificateError::keyMismatch().userMessage());
    EXPECT_EQ(dialog->errorDetail(), CertificateError::keyMismatch().technicalDetail());
    EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("wizardErrorDetail"))->isVisible());
    dialog->findChild<QAbstractButton*>(QStringLiteral("wizardErrorClose"))->click();
    EXPECT_TRUE(dialog->errorMessage().isEmpty());
    EXPECT_FALSE(dialog->findChild<QWidget*>(QStringLiteral("wizardError"))->isVisible());

    files->answers = {key};
    choose(QStringLiteral("Seleccionar Clave privada (.key)"));
    typeInto(QStringLiteral("passphraseField"), QString::fromLatin1(passphrase));
    press(QStringLiteral("Validar y guardar"));
    // Checked straight after the click, before the event loop turns: the waiting page has to be up
    // at once, with no close button while the validation runs.
    EXPECT_EQ(dialog->title(), QStringLiteral("Validando…"));
    EXPECT_FALSE(dialog->closeShown());
    ASSERT_TRUE(reaches(CertWizardBranch::import, 4)) << dialog->errorMessage().toStdString();
    EXPECT_EQ(dialog->title(), QStringLiteral("¡Certificado cargado!"));
    EXPECT_FALSE(dialog->findChild<QWidget*>(QStringLiteral("wizardClose"))->isVisible());
    ASSERT_TRUE(dialog->result());
    EXPECT_TRUE(hasLabel(dialog, QStringLiteral("20-12345678-6")));
    EXPECT_TRUE(hasLabel(dialog, dialog->result()->certFingerprint.value().left(16) + QStringLiteral("…")));
    press(QStringLiteral("Finalizar"));
    // No wait is needed: finishing the dialog resumes the waiting task within the click, so
    // `outcome` is filled when press() returns.
    ASSERT_TRUE(outcome->has_value());
    ASSERT_TRUE(outcome->value());
    // Compared with a fresh read of the database, which shows that the record was stored and not
    // just handed back.
    EXPECT_EQ(outcome->value(), test::runTask(SqliteArcaCredentialsRepository(studio.db.database).get()));
}

// A chosen file that cannot be a certificate or a key is refused at once, and the wizard says
// what is wrong with it; the file is read and checked on a worker, never on the window's thread;
// a certificate and a key given in DER, whatever their names, are taken and imported.
TEST_F(CertWizardTest, EachChosenFileSaysWhatIsWrongWithItAndIsReadOffTheWindow)
{
    // The same certificate is kept in DER too, so the binary file imported further down is known
    // to belong to sharedRsaKey().
    QByteArray certificateDer;
    const QString certificatePem = studioCertificate(kCuit, sharedRsaKey(), 365L * 24 * 3600, &certificateDer);
    const QByteArray keyDer = der::derFromPem(pkcs8Pem(sharedRsaKey()));
    QByteArray latin1 = certificatePem.toUtf8();
    latin1.insert(latin1.indexOf('\n', latin1.indexOf('\n') + 1) + 1, '\xE9'); // at the start of line 3
    const QString large = studio.writeFile(QStringLiteral("grande.crt"), QByteArray());
    // Growing the file sets its size without the test having to write 64 MiB; the size alone is
    // what gets it refused.
    ASSERT_TRUE(QFile::resize(large, 64LL * 1024 * 1024));

    open();
    dialog->findChild<QAbstractButton*>(QStringLiteral("importCard"))->click();
    press(QStringLiteral("Comenzar"));
    // `said` is the beginning of the message after the quoted file name, so longer messages fit as
    // well. The endings are ones the dialog offers: clave.pem is refused for what it holds, not
    // for its name.
    const struct {
        const char* name;
        QByteArray bytes;
        QString said;
    } refused[] = {
        {"vacio.crt", QByteArray(), QStringLiteral("El archivo está vacío.")},
        {"grande.crt", QByteArray(),
         QStringLiteral("El archivo pesa 64 MiB, y un certificado o una clave ocupa unos "
                        "pocos KB: se aceptan archivos de hasta 1 MiB.")},
        {"acentuado.pem", latin1,
         QStringLiteral("El archivo tiene en la línea 3 un carácter que no puede estar en un "
                        "certificado ni en una clave en formato PEM.")},
        {"binario.crt", QByteArray("\xff\xd8\xff\xe0\x00\x10JFIF", 10),
         QStringLiteral("El archivo es binario y no es un certificado")},
        {"clave.pem", pkcs8Pem(sharedRsaKey()).toUtf8(), QStringLiteral("Este archivo es una clave privada.")},
        {"notas.crt", QByteArray("Certificado del estudio: pedir a Juan"),
         QStringLiteral("El archivo no contiene un certificado")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        // grande.crt was made above; writing it here with its empty bytes would cut it to nothing
        // and bring up the message for an empty file.
        files->answers = {name == QStringLiteral("grande.crt") ? large : studio.writeFile(name, c.bytes)};
        choose(QStringLiteral("Seleccionar Certificado (.crt)"));
        EXPECT_TRUE(dialog->errorMessage().startsWith(QStringLiteral("«") + name + QStringLiteral("»: ") + c.said))
            << dialog->errorMessage().toStdString();
        EXPECT_TRUE(dialog->findChild<QWidget*>(QStringLiteral("wizardError"))->isVisible());
        EXPECT_FALSE(enabled(QStringLiteral("Siguiente")));
        EXPECT_TRUE(hasLabel(dialog, QStringLiteral("Ningún archivo seleccionado")));
    }

    // A FIFO, a folder or a device is no file: refused at once, before any read that would wait on
    // it, and the window goes on answering however many are chosen in a row.
    const QString pipe = studio.db.home.root() + QStringLiteral("/certificado.crt");
    // Nothing opens this FIFO for writing, so a plain blocking open to read it would not return.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString folder = studio.db.home.root() + QStringLiteral("/carpeta.crt");
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct {
        QString path;
        QString said;
    } notFiles[] = {
        {pipe,
         QStringLiteral("«certificado.crt»: Es una tubería (FIFO), no un archivo. Elegí el archivo del "
                        "certificado o de la clave.")},
        {folder,
         QStringLiteral("«carpeta.crt»: Es una carpeta, no un archivo. Elegí el archivo del certificado o de "
                        "la clave.")},
        {QStringLiteral("/dev/zero"),
         QStringLiteral("«zero»: Es un dispositivo, no un archivo. Elegí el archivo del certificado o de la clave.")},
    };
    // Three rounds over three paths make nine choices in a row. A read left hanging could keep its
    // worker occupied and so show up in a later round, even if the first one passed.
    for (int round = 0; round < 3; ++round) {
        for (const auto& c : notFiles) {
            SCOPED_TRACE(c.path.toStdString());
            files->answers = {c.path};
            QElapsedTimer answered;
            answered.start();
            press(QStringLiteral("Seleccionar Certificado (.crt)"));
            // Waits here rather than through choose() to give the answer its own limit of five
            // seconds.
            ASSERT_TRUE(test::waitUntil([this] { return !dialog->isReadingFile(); }, 5000));
            bool ticked = false;
            // A zero timer fires only when the event loop of the window's thread turns, so the
            // tick shows that this thread is not blocked.
            QTimer::singleShot(0, dialog, [&ticked] { ticked = true; });
            EXPECT_TRUE(test::waitUntil([&] { return ticked; }, 1000));
            EXPECT_LT(answered.elapsed(), 5000);
            EXPECT_EQ(dialog->errorMessage(), c.said);
            EXPECT_FALSE(enabled(QStringLiteral("Siguiente")));
        }
    }

    // A DER certificate named .pem is read on the program's work pool: while the pool is taken the
    // window goes on and the read waits, and once the pool is free the file is read.
    const QString der = studio.writeFile(QStringLiteral("certificado_der.pem"), certificateDer);
    files->answers = {der};
    // Keeps the pool occupied until reset() below, so a read queued there cannot begin.
    auto held = std::make_unique<test::HeldPool>(workPool());
    // Uses press() and not choose(): choose() would wait for the end of a read that the held pool
    // keeps from starting.
    press(QStringLiteral("Seleccionar Certificado (.crt)"));
    bool ticked = false;
    QTimer::singleShot(0, dialog, [&ticked] { ticked = true; });
    EXPECT_TRUE(test::waitUntil([&] { return ticked; }));
    EXPECT_TRUE(dialog->isReadingFile()) << "the file was read on the window's thread";
    // Waits 300 ms for something that must not happen. A read that ends in that time did not go
    // through the held pool.
    EXPECT_FALSE(test::waitUntil([this] { return !dialog->isReadingFile(); }, 300)) << "read on another pool";
    held.reset();
    ASSERT_TRUE(test::waitUntil([this] { return !dialog->isReadingFile(); }, 15000));
    EXPECT_TRUE(dialog->errorMessage().isEmpty()) << dialog->errorMessage().toStdString();
    EXPECT_TRUE(hasLabel(dialog, CertTutorialDialog::shortenedPath(der)));
    press(QStringLiteral("Siguiente"));

    // The certificate again where the key goes; then the key in DER.
    files->answers = {studio.writeFile(QStringLiteral("certificado.key"), certificatePem.toUtf8()),
                      studio.writeFile(QStringLiteral("clave.der.key"), keyDer)};
    choose(QStringLiteral("Seleccionar Clave privada (.key)"));
    EXPECT_TRUE(dialog->errorMessage().startsWith(QStringLiteral("«certificado.key»: Este archivo es un certificado.")))
        << dialog->errorMessage().toStdString();
    EXPECT_FALSE(enabled(QStringLiteral("Validar y guardar")));
    // A good file clears the message left by the refused one, so the error need not be closed by
    // hand.
    choose(QStringLiteral("Seleccionar Clave privada (.key)"));
    EXPECT_TRUE(dialog->errorMessage().isEmpty()) << dialog->errorMessage().toStdString();
    // This key is not encrypted, so the passphrase field stays empty.
    press(QStringLiteral("Validar y guardar"));
    ASSERT_TRUE(reaches(CertWizardBranch::import, 4)) << dialog->errorMessage().toStdString();
    ASSERT_TRUE(dialog->result());
    EXPECT_EQ(dialog->result()->cuit.digits(), kCuit);
}

// The request file saved by the wizard is the one the test CA signs, so the issued certificate
// carries the public half of the pending key. That link is what lets the last step accept it and
// refuse a certificate made over another key.
TEST_F(CertWizardTest, GenerateSaveAndTakeInTheCertificateIssuedByATestCa)
{
    open();
    ASSERT_TRUE(reaches(CertWizardBranch::selector, 0));
    dialog->findChild<QAbstractButton*>(QStringLiteral("generateCard"))->click();
    EXPECT_EQ(dialog->title(), QStringLiteral("Paso 1: Datos del certificado"));
    auto* cuitError = dialog->findChild<QLabel*>(QStringLiteral("cuitError"));
    EXPECT_FALSE(cuitError->isVisible()) << "an empty field shows no error";
    EXPECT_FALSE(enabled(QStringLiteral("Siguiente")));

    // Hyphens are put in while typing, so "2012" reads "20-12" even though it is too short. A
    // short number and a wrong check digit both show the error; the complete, right number clears
    // it.
    const struct {
        const char* typed;
        const char* shown;
        bool error;
    } cuits[] = {
        {"2012", "20-12", true},
        {"20123456785", "20-12345678-5", true}, // wrong check digit
        {"20123456786", "20-12345678-6", false},
    };
    for (const auto& c : cuits) {
        typeInto(QStringLiteral("cuitField"), QString::fromLatin1(c.typed));
        EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("cuitField"))->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(cuitError->isVisible(), c.error) << c.typed;
    }
    typeInto(QStringLiteral("studioNameField"), QStringLiteral("   "));
    typeInto(QStringLiteral("certNameField"), QStringLiteral("contador_principal"));
    EXPECT_FALSE(enabled(QStringLiteral("Siguiente"))) << "a blank studio name";
    // The blanks at the ends have to be trimmed, while the é and the & must reach the stored
    // request unchanged.
    typeInto(QStringLiteral("studioNameField"), QStringLiteral("  Estudio Pérez & Asociados  "));
    ASSERT_TRUE(enabled(QStringLiteral("Siguiente")));
    press(QStringLiteral("Siguiente"));
    EXPECT_EQ(dialog->title(), QStringLiteral("Generando clave y solicitud…"));
    EXPECT_FALSE(dialog->closeShown());
    ASSERT_TRUE(reaches(CertWizardBranch::generate, 2)) << dialog->errorMessage().toStdString();
    // Read through the service and not from the dialog, which shows that the request was already
    // stored when the saving step appeared.
    const std::optional<CsrOnboardingRecord> stored = test::runTask(studio.onboarding->getInProgressRequest());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->subject.organizationName(), QStringLiteral("Estudio Pérez & Asociados")) << "sent trimmed";
    EXPECT_EQ(stored->environment, ArcaEnvironment::prod);

    // Save the request; a failed save shows the export error and leaves the step locked.
    EXPECT_FALSE(enabled(QStringLiteral("Ya guardé el .csr")));
    const QString csrPath = studio.db.home.root() + QStringLiteral("/solicitud_arca.csr");
    // The first answer points into a folder that does not exist, so writing fails; the second one
    // is good and is used by the next press.
    files->answers = {studio.db.home.root() + QStringLiteral("/no/such/folder/solicitud_arca.csr"), csrPath};
    press(QStringLiteral("Guardar .csr"));
    ASSERT_TRUE(test::waitUntil([&] { return !dialog->errorMessage().isEmpty(); }));
    EXPECT_TRUE(dialog->errorDetail()->startsWith(QStringLiteral("CsrExportWriteFailed: ")));
    EXPECT_FALSE(enabled(QStringLiteral("Ya guardé el .csr")));
    EXPECT_EQ(files->asked.back().suggestedName, QStringLiteral("solicitud_arca.csr"));
    EXPECT_EQ(files->asked.back().types.label, QStringLiteral("Solicitud de certificado"));
    press(QStringLiteral("Guardar .csr"));
    // The button is awaited because saving may end after the click; it unlocks only with a file
    // written.
    ASSERT_TRUE(test::waitUntil([&] { return enabled(QStringLiteral("Ya guardé el .csr")); }));
    EXPECT_TRUE(hasLabel(dialog, QStringLiteral("Archivo guardado. Podés continuar.")));
    EXPECT_TRUE(hasLabel(dialog, csrPath));

    // The agency's part, played by a CA made now with the openssl tool.
    const QString root = studio.db.home.root();
    // A self-signed authority; -nodes leaves its key unencrypted, so the signing below asks for no
    // passphrase.
    OpensslRun ca = runOpenssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                                root + QStringLiteral("/ca.key"), QStringLiteral("-out"), root + QStringLiteral("/ca.crt"),
                                QStringLiteral("-subj"), QStringLiteral("/CN=Autoridad de prueba"),
                                QStringLiteral("-days"), QStringLiteral("2")});
    ASSERT_EQ(ca.exitCode, 0) << ca.output.toStdString();
    const QString issued = root + QStringLiteral("/emitido.der");
    // Subject and public key come from the request. -CAcreateserial is needed because a new
    // authority has no serial file yet, and the DER output makes the wizard take a binary
    // certificate at its last step.
    OpensslRun signing = runOpenssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csrPath,
                                     QStringLiteral("-CA"), root + QStringLiteral("/ca.crt"), QStringLiteral("-CAkey"),
                                     root + QStringLiteral("/ca.key"), QStringLiteral("-CAcreateserial"),
                                     QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-outform"),
                                     QStringLiteral("DER"), QStringLiteral("-out"), issued});
    ASSERT_EQ(signing.exitCode, 0) << signing.output.toStdString();

    press(QStringLiteral("Ya guardé el .csr"));
    EXPECT_EQ(dialog->title(), QStringLiteral("Paso 3: Subí el CSR a ARCA"));
    auto* linkItem = dialog->findChild<QLabel*>(QStringLiteral("portalLinkItem"));
    ASSERT_NE(linkItem, nullptr);
    // The signal is emitted directly instead of clicking on a spot within the text. The recording
    // opener takes the address, so no browser is started.
    Q_EMIT linkItem->linkActivated(QString::fromLatin1(kArcaPublicSite));
    ASSERT_EQ(urls->opened.size(), 1u);
    EXPECT_EQ(urls->opened.front(), QUrl(QString::fromLatin1(kArcaPublicSite)));
    press(QStringLiteral("Atrás"));
    EXPECT_TRUE(enabled(QStringLiteral("Ya guardé el .csr"))) << "still saved after going back";
    press(QStringLiteral("Ya guardé el .csr"));
    press(QStringLiteral("Ya subí el CSR a ARCA"));
    EXPECT_EQ(dialog->title(), QStringLiteral("Paso 4: Cargá el certificado emitido"));
    EXPECT_FALSE(enabled(QStringLiteral("Continuar")));
    EXPECT_FALSE(enabled(QStringLiteral("Validar certificado")));

    // A certificate for another key is refused with the hint; the DER one from the CA is taken.
    const QString foreign =
        studio.writeFile(QStringLiteral("ajeno.crt"), studioCertificate(kCuit, otherRsaKey()).toUtf8());
    // Same CUIT but another key, so the refusal can come only from the key.
    files->answers = {foreign};
    choose(QStringLiteral("Seleccionar Certificado emitido (.crt)"));
    EXPECT_EQ(files->asked.back().types.extensions,
              (QStringList{QStringLiteral("crt"), QStringLiteral("pem"), QStringLiteral("der")}));
    press(QStringLiteral("Validar certificado"));
    ASSERT_TRUE(test::waitUntil([&] { return !dialog->errorMessage().isEmpty(); }));
    EXPECT_EQ(dialog->errorMessage(),
              CertificateError::keyMismatch().userMessage()
                  + QStringLiteral("\n\nAsegurate de descargar el certificado de ARCA que corresponde a esta solicitud."));
    EXPECT_EQ(dialog->step(), 4);
    // A refused certificate must leave the request in place, or the right one could no longer be
    // matched with its key.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM arca_csr_request")), 1);

    files->answers = {issued};
    choose(QStringLiteral("Seleccionar Certificado emitido (.crt)"));
    press(QStringLiteral("Validar certificado"));
    ASSERT_TRUE(reaches(CertWizardBranch::generate, 5)) << dialog->errorMessage().toStdString();
    EXPECT_EQ(dialog->title(), QStringLiteral("¡Certificado configurado!"));
    EXPECT_FALSE(dialog->closeShown());
    ASSERT_TRUE(dialog->result());
    EXPECT_EQ(dialog->result()->cuit.digits(), kCuit);
    press(QStringLiteral("Finalizar"));
    ASSERT_TRUE(outcome->has_value());
    ASSERT_TRUE(outcome->value());
    EXPECT_EQ(outcome->value()->cuit.digits(), kCuit);
    // Success removes both the request and its pending key, so the next opening finds nothing to
    // resume.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM arca_csr_request")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM client_credentials WHERE system = 'arca_contador_key_pending'")),
              0);
    EXPECT_EQ(test::runTask(SqliteArcaCredentialsRepository(studio.db.database).get()), outcome->value());
}

// Opens the wizard twice over one stored request: the first time it is resumed and left by
// closing, the second time discarded and followed by a new one.
TEST_F(CertWizardTest, AResumedRequestSavesItsCsrAgainAndCanBeDiscarded)
{
    // The fixture key stands in for a generated one: the resumed request's CSR is compared with it.
    std::shared_ptr<CsrOnboardingService> onboarding =
        studio.makeOnboarding([]() -> QCoro::Task<QString> { co_return pkcs8Pem(sharedRsaKey()); });
    // Made through the service before the wizard opens, so the wizard finds it when it looks for
    // one. Its `csrPem` is what the saved file is compared with.
    const CsrOnboardingRecord made = test::runTask(onboarding->generateAndBuildCsr(
        ArcaEnvironment::prod,
        CsrSubject(Cuit::parse(kCuit), QStringLiteral("Estudio Pérez"), QStringLiteral("contador_principal"))));

    open(onboarding);
    ASSERT_TRUE(test::waitUntil([&] { return dialog->branch() == CertWizardBranch::resume; }));
    EXPECT_EQ(dialog->title(), QStringLiteral("Solicitud en curso"));
    EXPECT_TRUE(hasLabel(dialog, QStringLiteral("Tenés una solicitud en curso desde ")
                                     + made.createdAt.toLocalTime().toString(QStringLiteral("dd/MM/yyyy"))));
    EXPECT_TRUE(hasLabel(dialog, QStringLiteral("Estudio Pérez")));
    EXPECT_TRUE(hasLabel(dialog, QStringLiteral("contador_principal")));
    press(QStringLiteral("Continuar"));
    EXPECT_EQ(dialog->title(), QStringLiteral("Paso 4: Cargá el certificado emitido"));

    // Back to the saving step: the request is built again from the pending key.
    press(QStringLiteral("Atrás"));
    // Two steps back, from 4 by way of 3 to 2, where the file can be saved once more.
    press(QStringLiteral("Atrás"));
    EXPECT_EQ(dialog->title(), QStringLiteral("Paso 2: Guardá tu solicitud"));
    // Hidden buttons are skipped by the look-up, so null means that step 2 of a resumed request
    // shows no way further back.
    EXPECT_EQ(buttonNamed(dialog, QStringLiteral("Atrás")), nullptr);
    const QString path = studio.db.home.root() + QStringLiteral("/de_nuevo.csr");
    files->answers = {path};
    press(QStringLiteral("Guardar .csr"));
    ASSERT_TRUE(test::waitUntil([&] { return enabled(QStringLiteral("Ya guardé el .csr")); }))
        << dialog->errorMessage().toStdString();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The texts agree only if building from the same key and subject gives the same request each
    // time; a new key would change it.
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), *made.csrPem);
    dialog->findChild<QAbstractButton*>(QStringLiteral("wizardClose"))->click();
    ASSERT_TRUE(outcome->has_value());
    // The task has ended, so the outer optional is set, and the inner one is empty.
    EXPECT_FALSE(outcome->value()) << "closed without a result";

    // Opened again: discard (declined once, then confirmed), and a new request meets no conflict.
    open(onboarding);
    ASSERT_TRUE(test::waitUntil([&] { return dialog->branch() == CertWizardBranch::resume; }));
    // Cancelling must leave the resume page as it is, since the second turn presses the same
    // button again; accepting then leads to the selector.
    for (const char* answer : {"confirmCancel", "confirmAccept"}) {
        press(QStringLiteral("Descartar y empezar de nuevo"));
        QDialog* question = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            question = shownChild<QDialog>(dialog, QStringLiteral("discardRequestDialog"));
            return question != nullptr;
        }));
        EXPECT_EQ(question->findChild<QLabel*>(QStringLiteral("confirmTitle"))->text(),
                  QStringLiteral("Descartar solicitud"));
        question->findChild<QPushButton*>(QString::fromLatin1(answer))->click();
        // Waits until the answered dialog is out of sight, so the next turn does not find it in
        // place of a new one.
        test::waitUntil([&] { return !shownChild<QDialog>(dialog, QStringLiteral("discardRequestDialog")); });
    }
    ASSERT_TRUE(reaches(CertWizardBranch::selector, 0));
    EXPECT_FALSE(test::runTask(onboarding->getInProgressRequest()));
    dialog->findChild<QAbstractButton*>(QStringLiteral("generateCard"))->click();
    typeInto(QStringLiteral("cuitField"), kCuit);
    typeInto(QStringLiteral("studioNameField"), QStringLiteral("Estudio Pérez"));
    typeInto(QStringLiteral("certNameField"), QStringLiteral("segundo"));
    press(QStringLiteral("Siguiente"));
    // Reaching the saving step shows that the discarded request no longer blocks a new one.
    ASSERT_TRUE(reaches(CertWizardBranch::generate, 2)) << dialog->errorMessage().toStdString();
}

// Makes generation fail for two reasons in a row on one open wizard. The form has to come back
// each time with what was typed, so the second try needs no new input.
TEST_F(CertWizardTest, GenerationFailuresReturnToTheForm)
{
    std::shared_ptr<CsrOnboardingService> onboarding =
        studio.makeOnboarding([]() -> QCoro::Task<QString> { co_return pkcs8Pem(sharedRsaKey()); });
    open(onboarding);
    ASSERT_TRUE(reaches(CertWizardBranch::selector, 0));
    dialog->findChild<QAbstractButton*>(QStringLiteral("generateCard"))->click();
    typeInto(QStringLiteral("cuitField"), kCuit);
    typeInto(QStringLiteral("studioNameField"), QStringLiteral("Estudio"));
    typeInto(QStringLiteral("certNameField"), QStringLiteral("principal"));

    // A request made elsewhere meanwhile: the conflict is told in Spanish.
    test::runTask(onboarding->generateAndBuildCsr(
        ArcaEnvironment::prod, CsrSubject(Cuit::parse(kCuit), QStringLiteral("Otro"), QStringLiteral("otro"))));
    // The wizard found no request when it opened, so the conflict comes to light only when the
    // service is asked to make a second one.
    press(QStringLiteral("Siguiente"));
    ASSERT_TRUE(reaches(CertWizardBranch::generate, 0));
    ASSERT_TRUE(test::waitUntil([&] { return !dialog->errorMessage().isEmpty(); }));
    EXPECT_EQ(dialog->errorMessage(),
              QStringLiteral("Error inesperado: Ya hay otra solicitud de certificado en curso. Cerrá el asistente y "
                             "retomala o descartala desde la página de ARCA."));
    EXPECT_FALSE(dialog->errorDetail());
    // Without this the next try would meet the same conflict, and the locked vault would not be
    // what stops it.
    test::runTask(onboarding->discardInProgressRequest());

    // The service asks for the vault key through a callback when it needs it, so locking takes
    // effect although the wizard is already open.
    studio.db.notifier().lock();
    press(QStringLiteral("Siguiente"));
    // Waits for the exact text, because a check for any message could be met by the one left from
    // the conflict.
    ASSERT_TRUE(test::waitUntil([&] {
        return dialog->errorMessage()
               == QStringLiteral("La bóveda está bloqueada. Desbloqueá la bóveda e intentá de nuevo.");
    }));
    EXPECT_EQ(dialog->step(), 0);
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("studioNameField"))->text(), QStringLiteral("Estudio"));
    // Going back to the selector also drops the message, which belonged to the form.
    press(QStringLiteral("Atrás"));
    EXPECT_EQ(dialog->branch(), CertWizardBranch::selector);
    EXPECT_TRUE(dialog->errorMessage().isEmpty());
}
