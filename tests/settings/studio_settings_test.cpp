/*
 * Checks that studio settings survive the trip between a StudioSettings value, the row with id 1
 * in studio_settings and the logo copy in the documents folder. Fixture tests save through the
 * repository or the service and often compare raw columns too, so a mistake made alike in writing
 * and reading still shows. Some plant a row with plain SQL to test how odd stored text is read.
 * Logo tests hand the service a file's name and bytes, and the copy has to succeed before the row
 * changes. The tests without a fixture cover copying values, logo extensions and form messages.
 */
#include "settings_test_db.h"

#include "settings/application/studio_form_validation.h"
#include "settings/application/studio_settings_service.h"
#include "settings/infrastructure/sqlite_studio_settings_repository.h"
#include "support/file_modes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace tallyra;
using tallyra::test::runTask;

namespace {

// The last digit is a check digit: the weights 5,4,3,2,7,6,5,4,3,2 over 2012345678 add up to 148,
// 148 mod 11 is 5, and 11 - 5 gives 6. Changing any digit here means working it out again.
const Cuit kCuit = Cuit::parse(QStringLiteral("20-12345678-6"));
const PhoneNumber kPhone = PhoneNumber::parse(QStringLiteral("+54 11 1234-5678"));
// The outer blanks and the capitals are deliberate: the stored form expected further down is
// trimmed and in lower case.
const Email kEmail = Email::parse(QStringLiteral("  Estudio@Example.COM "));

// Member order matters. The repository takes its clock from t, and the service takes the
// repository, the paths and the database, so t has to be built first and destroyed last.
class StudioSettingsTest : public ::testing::Test {
protected:
    test::SettingsTestDb t;
    std::shared_ptr<SqliteStudioSettingsRepository> repo = std::make_shared<SqliteStudioSettingsRepository>(t.clock);
    StudioSettingsService service{repo, t.home.sharedPaths(), t.db};

    // Reads columns as SQLite holds them, past the repository's parsing. The column list goes into
    // the SQL as text, since names cannot be bound as parameters. Without a row the result is an
    // empty vector, which differs from a row of nulls.
    std::vector<db::SqlValue> storedRow(const QString& columns)
    {
        const db::QueryResult result = t.query(QStringLiteral("SELECT %1 FROM studio_settings WHERE id = 1").arg(columns));
        return result.isEmpty() ? std::vector<db::SqlValue>{} : result.rows.front();
    }
    // Uses EXPECT_TRUE because the ASSERT macros return without a value and cannot be used in a
    // function that returns one. The QFile closes at the end of the scope, so the bytes are
    // written out before the caller uses the path.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(t.home.root()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // A file that cannot be opened gives an empty array and no test failure of its own.
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The file at `path` as the page hands a picked logo over: its name and its bytes.
    static PickedLogo picked(const QString& path) { return PickedLogo{QFileInfo(path).fileName(), readFile(path), {}}; }
};

// Fills the optional data except logoPath, which stays empty because the service sets it when it
// copies a logo. The switches alternate, so two neighbours swapped in the column mapping would
// make a comparison fail.
StudioSettings fullSettings()
{
    StudioSettings s;
    s.name = QStringLiteral("Estudio Contable Trelluz");
    s.cuit = kCuit;
    s.address = QStringLiteral("Av. Siempreviva 742, CABA");
    s.phone = kPhone;
    s.email = kEmail;
    // The 123 milliseconds would be lost if the time were stored in whole seconds.
    s.emailSyncedAt = QDateTime(QDate(2026, 1, 5), QTime(8, 30, 0, 123), Qt::UTC);
    s.backupDir = QStringLiteral("/srv/copias");
    s.condicionIva = QStringLiteral("Responsable Inscripto");
    s.sitioWeb = QStringLiteral("https://estudio.example");
    s.leyendaPie = QStringLiteral("Gracias por confiar en nosotros.");
    s.headerToggles = FiscalHeaderToggles{true, false, true, false, true, false, true, false};
    return s;
}

} // namespace

TEST_F(StudioSettingsTest, AnEmptyTableReadsTheDefaults)
{
    const StudioSettings settings = runTask(service.load());
    EXPECT_EQ(settings, StudioSettings{});
    EXPECT_EQ(settings.name, QString());
    EXPECT_EQ(settings.headerToggles, FiscalHeaderToggles{});
    EXPECT_TRUE(settings.headerToggles.showIva);
    EXPECT_FALSE(settings.hasName());
    EXPECT_FALSE(settings.hasLogo());
    // Loading must not create the row; the defaults come from the value type alone.
    EXPECT_TRUE(storedRow(QStringLiteral("id")).empty());
}

TEST_F(StudioSettingsTest, SaveWritesTheWholeRowAndLoadReadsItBack)
{
    runTask(repo->save(t.db, fullSettings()));
    EXPECT_EQ(runTask(repo->get(t.db)), fullSettings());

    // The two times use different units: email_synced_at is in milliseconds and updated_at in
    // seconds. The latter can be compared exactly because the repository was given the same clock.
    // The switches show up as 0 for the address and 1 for the logo.
    const std::vector<db::SqlValue> expected = {
        qint64(1), QStringLiteral("20123456786"), QStringLiteral("541112345678"), QStringLiteral("estudio@example.com"),
        db::SqlValue{}, qint64(QDateTime(QDate(2026, 1, 5), QTime(8, 30, 0, 123), Qt::UTC).toMSecsSinceEpoch()),
        t.clock->nowUtc().toSecsSinceEpoch(), qint64(0), qint64(1)};
    EXPECT_EQ(storedRow(QStringLiteral("id, cuit, phone, email, logo_path, email_synced_at, updated_at, show_address, "
                                       "show_logo")),
              expected);

    // Saving without the optional data empties those columns; saving them again fills them.
    StudioSettings bare;
    bare.name = QStringLiteral("Otro");
    runTask(repo->save(t.db, bare));
    EXPECT_EQ(runTask(repo->get(t.db)), bare);
    // The 7 has to match the number of columns selected on the next line, as vectors of different
    // length never compare equal.
    const std::vector<db::SqlValue> nulls(7, db::SqlValue{});
    EXPECT_EQ(storedRow(QStringLiteral("cuit, address, phone, email, backup_dir, email_synced_at, leyenda_pie")), nulls);
    runTask(repo->save(t.db, fullSettings()));
    EXPECT_EQ(runTask(repo->get(t.db)), fullSettings());
    // Three saves still leave one row, so a save has to update the existing row and not add
    // another.
    EXPECT_EQ(std::get<qint64>(t.query(QStringLiteral("SELECT COUNT(*) FROM studio_settings")).scalar()), 1);
}

TEST_F(StudioSettingsTest, EmptyTextsReadAsNoneAndBlanksStayAsTyped)
{
    // Plain SQL puts empty strings where the repository itself writes null, so that reading has to
    // treat both as no value.
    t.exec(QStringLiteral("INSERT INTO studio_settings (id, name, cuit, address, phone, email, logo_path, backup_dir, "
                          "condicion_iva, sitio_web, leyenda_pie) VALUES (1, '   ', '', '', '', '', '', '', '', '', "
                          "'  ')"));
    const StudioSettings settings = runTask(repo->get(t.db));
    EXPECT_EQ(settings.name, QStringLiteral("   "));
    // The name is kept as three blanks, yet hasName ignores blanks. Reading does not trim; only
    // the question whether there is a name does.
    EXPECT_FALSE(settings.hasName());
    EXPECT_FALSE(settings.cuit || settings.address || settings.phone || settings.email || settings.logoPath
                 || settings.backupDir || settings.condicionIva || settings.sitioWeb);
    EXPECT_EQ(settings.leyendaPie, std::optional<QString>(QStringLiteral("  ")));

    StudioSettings withBlankLogo;
    withBlankLogo.logoPath = QStringLiteral("  ");
    EXPECT_FALSE(withBlankLogo.hasLogo());
}

// A stored value that no longer parses reads as none, but saving other changes must not erase it.
TEST_F(StudioSettingsTest, StoredValuesThatNoLongerParseAreKeptUntilReplaced)
{
    // Each value breaks its own rule: the CUIT ends in 0 where its check digit is 6, the phone is
    // too short and the email has no @.
    t.exec(QStringLiteral("INSERT INTO studio_settings (id, name, cuit, phone, email) "
                          "VALUES (1, 'Estudio', '20123456780', '123', 'sin-arroba')"));
    StudioSettings settings = runTask(repo->get(t.db));
    EXPECT_FALSE(settings.cuit || settings.phone || settings.email);

    // The settings now carry no CUIT, phone or email, just as if the user had cleared them. A save
    // that simply wrote null for each missing value would destroy the three stored texts.
    settings.backupDir = QStringLiteral("/srv/copias");
    runTask(repo->save(t.db, settings));
    const std::vector<db::SqlValue> kept = {QStringLiteral("20123456780"), QStringLiteral("123"),
                                            QStringLiteral("sin-arroba"), QStringLiteral("/srv/copias")};
    EXPECT_EQ(storedRow(QStringLiteral("cuit, phone, email, backup_dir")), kept);

    // Once a valid value is present it wins over the kept text, and it is stored in normal form:
    // digits only for the CUIT and the phone.
    settings.cuit = kCuit;
    settings.phone = kPhone;
    settings.email = kEmail;
    runTask(repo->save(t.db, settings));
    const std::vector<db::SqlValue> replaced = {QStringLiteral("20123456786"), QStringLiteral("541112345678"),
                                                QStringLiteral("estudio@example.com"), QStringLiteral("/srv/copias")};
    EXPECT_EQ(storedRow(QStringLiteral("cuit, phone, email, backup_dir")), replaced);

    // A valid value cleared on purpose is erased.
    runTask(repo->save(t.db, runTask(repo->get(t.db)).copyWith({.clearCuit = true})));
    // The difference from the first save above is the stored text: here it parses, so its absence
    // from the settings means that it was cleared.
    EXPECT_EQ(storedRow(QStringLiteral("cuit")), std::vector<db::SqlValue>{db::SqlValue{}});
}

TEST_F(StudioSettingsTest, ASwitchStoredAsZeroReadsFalseAndNothingButZeroOrOneIsAccepted)
{
    // The row has to exist first. An UPDATE on an empty table touches nothing, so the switch would
    // not change and the value 2 further down would not be refused.
    runTask(repo->save(t.db, StudioSettings{}));
    t.exec(QStringLiteral("UPDATE studio_settings SET show_website = 0"));
    EXPECT_EQ(runTask(repo->get(t.db)).headerToggles, FiscalHeaderToggles{}.copyWith({.showWebsite = false}));
    // This statement does not pass through the repository, so the refusal comes from the database
    // itself.
    EXPECT_THROW(t.exec(QStringLiteral("UPDATE studio_settings SET show_iva = 2")), db::SqliteException);
}

TEST(StudioSettingsValue, CopyWithReplacesKeepsAndClears)
{
    const StudioSettings full = fullSettings();
    EXPECT_EQ(full.copyWith({}), full);
    // When a new value and its clear flag are both given, the clear flag wins.
    EXPECT_FALSE(full.copyWith({.cuit = kCuit, .clearCuit = true}).cuit.has_value());

    const StudioSettings cleared = full.copyWith({.clearLogo = true, .clearBackupDir = true, .clearCondicionIva = true,
                                                  .clearSitioWeb = true, .clearLeyendaPie = true});
    EXPECT_FALSE(cleared.logoPath || cleared.backupDir || cleared.condicionIva || cleared.sitioWeb || cleared.leyendaPie);
    EXPECT_EQ(cleared.cuit, full.cuit);
    EXPECT_EQ(cleared.address, full.address);

    const StudioSettings renamed = StudioSettings{}.copyWith({.name = QStringLiteral("Nuevo"), .phone = kPhone});
    EXPECT_EQ(renamed.name, QStringLiteral("Nuevo"));
    EXPECT_EQ(renamed.phone, kPhone);
    EXPECT_TRUE(renamed.hasName());

    // Starting from defaults that are all true, only the two named switches turn false. The text
    // also fixes the order and the short labels.
    EXPECT_EQ(FiscalHeaderToggles{}.copyWith({.showAddress = false, .showIva = false}).toString(),
              QStringLiteral("FiscalHeaderToggles(cuit=true, addr=false, phone=true, email=true, logo=true, "
                             "legend=true, website=true, iva=false)"));
}

TEST_F(StudioSettingsTest, ANewLogoIsCopiedUnderItsLowerCaseExtensionAndEarlierCopiesStay)
{
    const QString folder = t.home.paths().documentsProductDir();
    // The length is given because the data holds a zero byte. Without the 12, QByteArray would
    // stop there and keep only the first 8 bytes.
    const QString png = writeFile(QStringLiteral("Logo.PNG"), QByteArray("\x89PNG\r\n\x1a\n\0png", 12));
    // The caller has to go on with the returned settings, since they carry the path of the copy;
    // the value passed in does not.
    const StudioSettings first = runTask(service.save(fullSettings(), picked(png)));
    const QString pngCopy = QDir(folder).filePath(QStringLiteral("studio_logo.png"));
    EXPECT_EQ(first.logoPath, std::optional<QString>(pngCopy));
    EXPECT_EQ(readFile(pngCopy), readFile(png));
    EXPECT_EQ(runTask(service.load()).logoPath, std::optional<QString>(pngCopy));

    const QString jpg = writeFile(QStringLiteral("logo.jpg"), QByteArray("jpeg bytes"));
    // The extension is part of the copy's name, so a .jpg lands beside studio_logo.png and does
    // not overwrite it.
    const StudioSettings second = runTask(service.save(first, picked(jpg)));
    EXPECT_EQ(second.logoPath, std::optional<QString>(QDir(folder).filePath(QStringLiteral("studio_logo.jpg"))));
    EXPECT_TRUE(QFile::exists(pngCopy));

    // Choosing the current copy again keeps it intact.
    const QString jpgCopy = *second.logoPath;
    // Source and target are the same file here. picked reads all the bytes into memory before save
    // is called, so replacing the file does not lose its content.
    runTask(service.save(second, picked(jpgCopy)));
    EXPECT_EQ(readFile(jpgCopy), QByteArray("jpeg bytes"));

    // Clearing the logo only empties the path.
    runTask(service.save(second.copyWith({.clearLogo = true})));
    EXPECT_FALSE(runTask(service.load()).logoPath.has_value());
    EXPECT_TRUE(QFile::exists(jpgCopy));
}

TEST_F(StudioSettingsTest, ALogoThatCannotBeCopiedFailsBeforeAnythingIsSaved)
{
    runTask(service.save(fullSettings()));
    StudioSettings changed = fullSettings();
    changed.name = QStringLiteral("Cambiado");
    // A file where the copy's folder goes.
    const QString folder = t.home.paths().documentsProductDir();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
    // A plain file with the folder's name makes it impossible to create the folder, which forces
    // the copy to fail on any account, whatever its permissions.
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString png = writeFile(QStringLiteral("logo.png"), QByteArray("png bytes"));
    // The exception is caught by hand because its message is checked too; EXPECT_THROW would only
    // check the type.
    try {
        runTask(service.save(changed, picked(png)));
        ADD_FAILURE() << "the copy was made";
    } catch (const StudioLogoCopyException& error) {
        // The log tells why, not only where.
        EXPECT_EQ(error.message(), QStringLiteral("\"%1\" no es una carpeta.").arg(folder));
    }
    // The name Cambiado must not have reached the row: if the row were saved before the copy, it
    // would already be there.
    EXPECT_EQ(runTask(service.load()), fullSettings());
}

// A link planted at the copy's name is replaced by the copy, never written through: what it
// points at keeps its content.
TEST_F(StudioSettingsTest, ALinkAtTheLogoCopysNameIsReplacedNotWrittenThrough)
{
    const QString folder = t.home.paths().documentsProductDir();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString victim = writeFile(QStringLiteral("ajeno.png"), QByteArray("ajeno"));
    const QString copy = QDir(folder).filePath(QStringLiteral("studio_logo.png"));
    // The first argument is the link's target and the second the name of the link, so opening copy
    // for writing would change ajeno.png.
    ASSERT_TRUE(QFile::link(victim, copy));
    const QString png = writeFile(QStringLiteral("logo.png"), QByteArray("png bytes"));

    const StudioSettings saved = runTask(service.save(fullSettings(), picked(png)));
    EXPECT_EQ(saved.logoPath, std::optional<QString>(copy));
    EXPECT_FALSE(QFileInfo(copy).isSymLink());
    EXPECT_EQ(readFile(copy), QByteArray("png bytes"));
    // Octal 0600 lets the owner read and write and gives nobody else access.
    EXPECT_EQ(test::fileMode(copy), 0600);
    EXPECT_EQ(readFile(victim), QByteArray("ajeno"));
}

// Only the last dot of the file name counts: a.b.JPEG gives .jpeg. Dots in a folder's name are
// ignored, and so is a leading dot, so .hidden has no extension. The result includes the dot, or
// is empty.
TEST(StudioSettingsService, LogoExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/img/Logo.PNG", ".png"}, {"/img/a.b.JPEG", ".jpeg"}, {"/img/logo", ""},
        {"/img/.hidden", ""},      {"/img.d/logo", ""},        {"logo.Jpg", ".jpg"},
    };
    for (const auto& [path, extension] : cases)
        EXPECT_EQ(StudioSettingsService::logoExtension(QString::fromUtf8(path)), QString::fromUtf8(extension)) << path;
}

// Only the name is required. For the CUIT, phone and email an empty or blank text means no value,
// so it must pass before any format check. 20-1234567-8 has ten digits and gets the length
// message, while 20-12345678-0 has eleven and fails on the check digit.
TEST(StudioFormValidation, MessagesOfEachField)
{
    struct Case {
        std::optional<QString> (*validate)(const QString&);
        const char* input;
        const char* message; // nullptr: accepted
    };
    const Case cases[] = {
        {validateStudioName, "Estudio", nullptr},
        {validateStudioName, "   ", "Requerido - aparece como cabecera del PDF"},
        {validateStudioName, "", "Requerido - aparece como cabecera del PDF"},
        {validateStudioCuit, "", nullptr},
        {validateStudioCuit, "  ", nullptr},
        {validateStudioCuit, "20-12345678-6", nullptr},
        {validateStudioCuit, "20-12345678-0", "Dígito verificador inválido"},
        {validateStudioCuit, "20-1234567-8", "CUIT debe tener 11 dígitos"},
        {validateStudioPhone, "", nullptr},
        {validateStudioPhone, "+54 11 1234-5678", nullptr},
        {validateStudioPhone, "123", "Teléfono inválido"},
        {validateStudioEmail, " ", nullptr},
        {validateStudioEmail, " Estudio@Example.com ", nullptr},
        {validateStudioEmail, "estudio.example.com", "Formato de email inválido"},
    };
    for (const Case& c : cases) {
        // The null case needs its own branch: fromUtf8 turns a null pointer into a null QString,
        // and an optional holding that is not equal to nullopt.
        const std::optional<QString> expected =
            c.message ? std::optional<QString>(QString::fromUtf8(c.message)) : std::nullopt;
        EXPECT_EQ(c.validate(QString::fromUtf8(c.input)), expected) << c.input;
    }
}
