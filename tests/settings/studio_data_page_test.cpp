/*
 * Drives the studio data page through its own widgets, over a real SQLite file, the real services
 * and a real HTTP client, with a loopback server in the part of the user's account. A test stores
 * its starting row, opens the page, types, presses save and then reads the outcome dialog, the
 * stored row and the requests the server received. A save goes to the local database first and to
 * the account afterwards, so the tests keep local failures, which store nothing, apart from
 * account failures, which leave the local data in place. The page stays in its saving state until
 * the outcome dialog is closed, which is why the helpers close it before going on.
 */
#include "fake_file_picker.h"
#include "settings_pages_support.h"
#include "settings_test_db.h"

#include "design_system/feedback/snack_bar.h"
#include "onboarding/application/profile_update_service.h"
#include "onboarding/application/studio_data_service.h"
#include "onboarding/infrastructure/sqlite_pending_email_change_repository.h"
#include "onboarding/infrastructure/http_profile_api.h"
#include "platform/qt_http_client.h"
#include "settings/application/studio_settings_service.h"
#include "shared/application/cached_future.h"
#include "support/loopback_http_server.h"
#include "support/page_limit.h"
#include "support/shown_dialog.h"
#include "settings/infrastructure/sqlite_studio_settings_repository.h"
#include "settings/presentation/studio_data_page.h"
#include "shared/logging/scoped_log_capture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDialog>
#include <QHostAddress>
#include <QTcpServer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tallyra::test {
namespace {

using Field = StudioDataPage::Field;

// Member order matters. The initialisers run from top to bottom, so the database, the server and
// the client exist before the services built on them. Destruction runs the other way: the page
// goes first, while the services and the `pending` cache it points to are still alive.
struct StudioPageHarness {
    SettingsTestDb t;
    std::shared_ptr<StudioSettingsService> service = std::make_shared<StudioSettingsService>(
        std::make_shared<SqliteStudioSettingsRepository>(t.clock), t.home.sharedPaths(), t.db);
    std::shared_ptr<FakeFilePicker> picker = std::make_shared<FakeFilePicker>();
    // The user's account, played by a loopback server.
    LoopbackHttpServer account;
    std::shared_ptr<QtHttpClient> http = std::make_shared<QtHttpClient>();
    std::shared_ptr<SqlitePendingEmailChangeRepository> pendingRows =
        std::make_shared<SqlitePendingEmailChangeRepository>(t.db);
    std::shared_ptr<ProfileUpdateService> profile = std::make_shared<ProfileUpdateService>(
        std::make_shared<HttpProfileApi>(http, account.baseUrl(),
                                         []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("jwt"); }),
        pendingRows, service, t.clock);
    // The loader keeps its own share of the repository, so it does not depend on this harness's
    // `pendingRows` pointer staying the same.
    CachedFuture<std::optional<PendingEmailChange>> pending{[rows = pendingRows] { return rows->load(); }};
    // What the code dialog answers, and the addresses it was opened for.
    std::optional<bool> codeAnswer;
    QStringList codeAskedFor;
    // Whether a token of the account is stored.
    bool signedIn = true;
    // Counts the page's calls to say that cached settings are stale. The tests expect one after a
    // save that reached the database and none after a local failure.
    int invalidations = 0;
    std::unique_ptr<StudioDataPage> page;

    StudioPageHarness()
    {
        // By default the account takes any change and keeps the typed name.
        account.setDefaultReply(LoopbackHttpServer::answer(200, R"({"studyName":"","email":""})"));
    }
    // The body runs before the members are destroyed, so the client is closed while the page and
    // the server still exist.
    ~StudioPageHarness() { http->close(); }

    // Call this after storing the starting row and after replacing `profile`: the dependencies
    // copy the service pointers here, so a later replacement would not reach the page. It returns
    // when the page reports state 2, the loaded form; state 1 is the error state.
    void open()
    {
        StudioDataPageDeps deps;
        // `signedIn` is read when the session is asked for, not when the page is built.
        deps.studioData = std::make_shared<StudioDataService>(service, profile, [this]() -> QCoro::Task<bool> {
            co_return signedIn;
        });
        deps.loadSettings = [s = service] { return s->load(); };
        deps.invalidateSettings = [this] { ++invalidations; };
        deps.filePicker = picker;
        deps.profile = profile;
        deps.pendingEmail = &pending;
        deps.confirmEmailChange = [this](QWidget*, QString newEmail) { return askCode(newEmail); };
        page = std::make_unique<StudioDataPage>(std::move(deps));
        page->resize(900, 900);
        page->show();
        waitUntil([&] { return page->shownState() == 2; });
    }

    // A confirmed code stores the new address, as the account's confirmation does.
    QCoro::Task<std::optional<bool>> askCode(QString newEmail)
    {
        // Noted before the answer is looked at, so a cancelled or expired code still shows that
        // the dialog was opened.
        codeAskedFor.append(newEmail);
        // An empty optional compares unequal to true, so both a cancelled dialog (no value) and an
        // expired code (false) skip the write.
        if (codeAnswer == true) {
            auto load = service->load();
            // The whole row is read again and only the address replaced, so the name and other
            // fields the page has just saved are not overwritten with old ones.
            StudioSettings settings = co_await std::move(load);
            settings.email = Email::parse(newEmail);
            auto store = service->save(settings);
            co_await std::move(store);
        }
        co_return codeAnswer;
    }

    // Reads through the service and not from the page, so a check on it sees what the database
    // holds.
    StudioSettings stored() { return runTask(service->load()); }

    // Empties the queue in the order shown. The loop ends when no bar is current, and a test that
    // waits for a new bar relies on the old ones having been taken.
    QStringList takeSnackBars()
    {
        SnackBarHost* host = SnackBarHost::of(page.get());
        QStringList messages;
        while (SnackBar* current = host->current()) {
            messages.append(current->request().message);
            host->dismissCurrent();
        }
        return messages;
    }

    // Presses save and accepts the outcome dialog it ends in; gives that dialog's title.
    QString saveAndClose(QString* message = nullptr)
    {
        page->saveButton()->click();
        // With no dialog the title returned is empty, so the caller's comparison fails in place of
        // a null pointer being used.
        FeedbackDialog* dialog = waitForFeedback(page.get());
        if (!dialog)
            return {};
        // Title and message are copied while the dialog is open; it is not touched again once
        // accepted.
        const QString title = feedbackTitle(dialog);
        if (message)
            *message = feedbackMessage(dialog);
        acceptFeedback(dialog);
        // Closing the dialog is what ends the save, so the wait comes after it. On return the page
        // is ready for another save.
        waitUntil([&] { return !page->isSaving(); });
        return title;
    }
};

TEST(StudioDataPageTest, FieldChecksShowTheirMessagesAndStopTheSave)
{
    StudioPageHarness h;
    h.open();
    struct Case {
        Field field;
        QString text;
        QString message; // empty: accepted
    };
    // The CUIT cases turn on the check digit and the length. For 20-12345678 the weights
    // 5,4,3,2,7,6,5,4,3,2 give the sum 148; 148 mod 11 is 5 and 11 - 5 is 6, so the ending 6
    // passes and 5 is refused. 20-1234567-6 has ten digits and gets the length message instead.
    // Blank text is refused for the name only: the CUIT and the e-mail are optional.
    const Case cases[] = {
        {Field::name, QStringLiteral("   "), QStringLiteral("Requerido - aparece como cabecera del PDF")},
        {Field::name, QStringLiteral("Estudio Trelluz"), {}},
        {Field::cuit, QStringLiteral("20-12345678-5"), QStringLiteral("Dígito verificador inválido")},
        {Field::cuit, QStringLiteral("20-1234567-6"), QStringLiteral("CUIT debe tener 11 dígitos")},
        {Field::cuit, QString(), {}},
        {Field::cuit, QStringLiteral("20-12345678-6"), {}},
        {Field::phone, QStringLiteral("12"), QStringLiteral("Teléfono inválido")},
        {Field::phone, QStringLiteral("+54 11 1234-5678"), {}},
        {Field::email, QStringLiteral("no-es-email"), QStringLiteral("Formato de email inválido")},
        {Field::email, QStringLiteral("  "), {}},
    };
    for (const Case& c : cases) {
        // validate() judges the whole form, so a filled name keeps its own rule from failing the
        // cases of other fields. In the name cases the next line overwrites it.
        h.page->field(Field::name)->setText(QStringLiteral("Estudio"));
        h.page->field(c.field)->setText(c.text);
        EXPECT_EQ(h.page->validate(), c.message.isEmpty()) << c.text.toStdString();
        EXPECT_EQ(h.page->fieldError(c.field), c.message) << c.text.toStdString();
        // A refused value left in its field would fail the following cases too. A cleared name is
        // filled again at the top of the loop.
        h.page->field(c.field)->clear();
    }

    // A failing check saves nothing.
    h.page->field(Field::name)->setText(QStringLiteral("Estudio"));
    // This is the only refused field, so both the stopped save and the focus below are due to it.
    h.page->field(Field::cuit)->setText(QStringLiteral("20-12345678-5"));
    h.page->saveButton()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(h.page->isSaving());
    // The cursor goes to the field refused.
    EXPECT_EQ(h.page->window()->focusWidget(), h.page->field(Field::cuit));
    // No row was stored before, so a count of zero shows that the refused save did not even create
    // one.
    EXPECT_EQ(h.t.query(QStringLiteral("SELECT COUNT(*) FROM studio_settings")).scalar(), db::SqlValue(qint64(0)));
}

TEST(StudioDataPageTest, SavesTheFormUnderTheOverlay)
{
    StudioPageHarness h;
    // The fields cleared later start out filled, so finding them empty afterwards proves the save
    // removed them and did not just leave them unset.
    StudioSettings initial;
    initial.name = QStringLiteral("Viejo");
    initial.address = QStringLiteral("Calle 1");
    initial.phone = PhoneNumber::parse(QStringLiteral("+54 11 1234-5678"));
    initial.email = Email::parse(QStringLiteral("viejo@estudio.com"));
    initial.cuit = Cuit::parse(QStringLiteral("20-12345678-6"));
    runTask(h.service->save(initial));
    h.open();

    // Filled once from the stored row, in the display forms.
    EXPECT_EQ(h.page->field(Field::cuit)->text(), QStringLiteral("20-12345678-6"));
    EXPECT_EQ(h.page->field(Field::phone)->text(), QStringLiteral("+54 11 1234-5678"));

    // The same name and address: nothing for the account, so the overlay opens at once.
    h.page->field(Field::name)->setText(QStringLiteral("  Viejo  "));
    h.page->field(Field::email)->setText(QStringLiteral(" VIEJO@estudio.com "));
    h.page->field(Field::cuit)->clear();
    // Spaces alone count as blank, so the stored address is removed just as the cleared CUIT and
    // phone are.
    h.page->field(Field::address)->setText(QStringLiteral("   "));
    h.page->field(Field::phone)->clear();
    h.page->ivaBox()->setCurrentIndex(1);
    h.page->legendField()->setPlainText(QStringLiteral(" Gracias "));
    // Only this one switch is turned, and showCuit is checked below to prove that its neighbours
    // keep their own state.
    h.page->headerSwitches().at(1)->setChecked(false); // "Dirección"

    h.page->saveButton()->click();
    // No event is processed between the click and these checks, so the click itself must lock the
    // button and show the overlay. A second click cannot slip in before the save starts.
    EXPECT_TRUE(h.page->isSaving());
    EXPECT_FALSE(h.page->saveButton()->isEnabled());
    EXPECT_EQ(overlayMessage(h.page.get()), QStringLiteral("Guardando datos…"));
    FeedbackDialog* dialog = waitForFeedback(h.page.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(overlayMessage(h.page.get()), QString()); // gone before the dialog
    EXPECT_EQ(feedbackTitle(dialog), QStringLiteral("Datos guardados"));
    EXPECT_EQ(feedbackMessage(dialog), QStringLiteral("Los datos del estudio se guardaron correctamente."));
    EXPECT_TRUE(h.page->isSaving()); // until the dialog is closed
    acceptFeedback(dialog);
    EXPECT_TRUE(waitUntil([&] { return !h.page->isSaving(); }));
    EXPECT_EQ(h.invalidations, 1);

    const StudioSettings saved = h.stored();
    EXPECT_EQ(saved.name, QStringLiteral("Viejo"));
    // The account was signed in, so an empty request list comes from the unchanged name and e-mail
    // and not from a missing session.
    EXPECT_TRUE(h.account.requests().isEmpty());
    EXPECT_FALSE(saved.cuit);
    EXPECT_FALSE(saved.address);
    EXPECT_FALSE(saved.phone);
    EXPECT_EQ(saved.email, initial.email);
    EXPECT_EQ(saved.condicionIva, std::optional<QString>(QStringLiteral("Responsable Inscripto")));
    EXPECT_EQ(saved.leyendaPie, std::optional<QString>(QStringLiteral("Gracias")));
    EXPECT_FALSE(saved.headerToggles.showAddress);
    EXPECT_TRUE(saved.headerToggles.showCuit);
}

TEST(StudioDataPageTest, AFailedLocalSaveShowsTheErrorDialogAndCanBeSavedAgain)
{
    StudioPageHarness h;
    h.open();
    h.page->field(Field::name)->setText(QStringLiteral("Estudio"));
    // The logo reads, but its copy has no folder to go to: a file stands where it goes.
    const QString source = QDir(h.t.home.root()).filePath(QStringLiteral("logo.png"));
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(source, "PNG"));
    const QString documents = h.t.home.paths().documentsProductDir();
    // Only the parent folder is made. The product folder's own path is then taken by an empty
    // file, so it cannot be created as a folder when the logo is copied.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(documents).path()));
    QFile blocker(documents);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    h.picker->fileAnswer = source;
    h.page->pickLogoButton()->click();
    // The changed button text is the sign that the picked image has been read; saving earlier
    // could miss the choice.
    ASSERT_TRUE(waitUntil([&] { return h.page->pickLogoButton()->text() == QStringLiteral("Cambiar logo"); }));
    EXPECT_FALSE(h.page->logoPreview()->pixmap().isNull());

    QString message;
    EXPECT_EQ(h.saveAndClose(&message), QStringLiteral("No se pudieron guardar los datos"));
    // Only the presence of a cause is checked, not its wording.
    EXPECT_FALSE(message.isEmpty());
    // The local save comes first: its failure stores nothing and sends nothing to the account.
    EXPECT_TRUE(h.stored().name.isEmpty());
    EXPECT_TRUE(h.account.requests().isEmpty());
    EXPECT_FALSE(h.stored().logoPath);
    // Nothing was stored, so what others hold of the settings is still right and must not be
    // dropped.
    EXPECT_EQ(h.invalidations, 0);

    // "Quitar logo" drops the unsaved choice: the next save copies nothing and succeeds.
    h.page->removeLogoButton()->click();
    EXPECT_EQ(h.page->logoPreview()->text(), QStringLiteral("Sin logo cargado"));
    // isVisibleTo() tells whether the button itself is hidden within the page, whatever the state
    // of the window.
    EXPECT_FALSE(h.page->removeLogoButton()->isVisibleTo(h.page.get()));
    // The blocking file is still in place. A save that tried to copy the logo again would fail as
    // before, so success proves the choice was dropped.
    EXPECT_EQ(h.saveAndClose(), QStringLiteral("Datos guardados"));
    EXPECT_EQ(h.stored().name, QStringLiteral("Estudio"));
    EXPECT_FALSE(h.stored().logoPath);
}

TEST(StudioDataPageTest, AFullDiskShowsTheErrorDialogKeepsSavingUntilItClosesAndLogsTheCause)
{
    StudioPageHarness h;
    // Opening comes before the page limit, because the schema is created at the first statement
    // and needs room. SQLite does not lower the limit below the present size, so a limit of 1
    // means that the file keeps the pages it has and gets no more.
    h.open();
    // The file may not grow: the long legend needs new pages, as on a full disk.
    h.t.exec(QStringLiteral("PRAGMA max_page_count = 1"));
    const test::DisksWithoutRoom full;
    ScopedLogCapture log;
    h.page->field(Field::name)->setText(QStringLiteral("Estudio"));
    // 20,000 characters fill about five pages of 4,096 bytes, so the row cannot fit into the space
    // left in a page already there.
    h.page->legendField()->setPlainText(QString(20000, QLatin1Char('l')));
    h.page->saveButton()->click();
    FeedbackDialog* failed = waitForFeedback(h.page.get());
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(feedbackTitle(failed), QStringLiteral("No se pudieron guardar los datos"));
    // A full disk is told with the data folder and what to do.
    EXPECT_TRUE(feedbackMessage(failed).startsWith(
        QStringLiteral("No queda espacio libre en el disco de la carpeta de datos de Tallyra (")))
        << feedbackMessage(failed).toStdString();
    EXPECT_TRUE(h.page->isSaving()) << "until the failure has been seen";
    EXPECT_FALSE(h.page->saveButton()->isEnabled());
    const QList<LogRecord> records = log.recordsOf(QStringLiteral("tallyra.screen_write"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].level, LogLevel::warning);
    // The failure may arrive as the statement's own exception or as that of the aborted
    // transaction. Either is accepted, as long as SQLite's text stays in the log message.
    EXPECT_TRUE(records[0].message.startsWith(QStringLiteral("StudioDataPage.save failed: SqliteException"))
                || records[0].message.startsWith(QStringLiteral("StudioDataPage.save failed: TransactionAbortedException")))
        << records[0].message.toStdString();
    EXPECT_TRUE(records[0].message.contains(QStringLiteral("database or disk is full")));

    acceptFeedback(failed);
    ASSERT_TRUE(waitUntil([&] { return !h.page->isSaving(); }));
    EXPECT_TRUE(h.page->saveButton()->isEnabled());
    EXPECT_EQ(h.page->saveButton()->text(), QStringLiteral("Guardar datos del estudio"));
    // The typed legend is still in the form, so nothing has to be typed again for another try.
    EXPECT_EQ(h.page->legendField()->toPlainText().size(), 20000);
    EXPECT_EQ(h.invalidations, 0);
    h.t.exec(QStringLiteral("PRAGMA max_page_count = 1073741823"));
    EXPECT_FALSE(h.stored().leyendaPie); // only the account step's synced name reached the row
}

TEST(StudioDataPageTest, AChosenLogoIsCopiedOnSaveAndRemovedLaterOnRequest)
{
    StudioPageHarness h;
    h.open();
    // The extension is in capitals on purpose: the copy is expected as studio_logo.png, so neither
    // the source's name nor its letter case carries over.
    const QString source = QDir(h.t.home.root()).filePath(QStringLiteral("Marca.PNG"));
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(source, "PNG"));
    h.page->field(Field::name)->setText(QStringLiteral("Estudio"));
    h.picker->fileAnswer = source;
    h.page->pickLogoButton()->click();
    ASSERT_TRUE(waitUntil([&] { return h.page->pickLogoButton()->text() == QStringLiteral("Cambiar logo"); }));
    EXPECT_EQ(h.picker->lastTypes.label, QStringLiteral("Imágenes"));
    EXPECT_EQ(h.picker->lastTypes.extensions, (QStringList{"png", "jpg", "jpeg"}));
    EXPECT_EQ(h.saveAndClose(), QStringLiteral("Datos guardados"));
    // The path is read back from the row, and the file it names must exist. A path stored without
    // its copy would pass the first check and fail the second.
    const std::optional<QString> logo = h.stored().logoPath;
    ASSERT_TRUE(logo);
    EXPECT_TRUE(logo->endsWith(QStringLiteral("studio_logo.png")));
    EXPECT_TRUE(QFile::exists(*logo));

    // Here the logo is already stored, unlike an unsaved choice, so the button only marks it for
    // removal and the save that follows clears the path.
    h.page->removeLogoButton()->click();
    EXPECT_EQ(h.saveAndClose(), QStringLiteral("Datos guardados"));
    EXPECT_FALSE(h.stored().logoPath);
}

TEST(StudioDataPageTest, HeaderCardStartsCollapsedAndAFailedLoadShowsTheErrorState)
{
    StudioPageHarness h;
    h.open();
    EXPECT_FALSE(h.page->headerTogglesBody()->isVisible());
    h.page->headerCardToggle()->click();
    EXPECT_TRUE(h.page->headerTogglesBody()->isVisible());
    EXPECT_EQ(h.page->headerSwitches().size(), 8);

    StudioDataPageDeps deps;
    // The profile service and the session check may be null here: this page never gets past
    // loading, so no save asks for them.
    deps.studioData = std::make_shared<StudioDataService>(h.service, nullptr, nullptr);
    deps.loadSettings = []() -> QCoro::Task<StudioSettings> {
        throw StateError(QStringLiteral("sin base"));
        // Never reached, but a co_return makes this lambda a coroutine. The exception then ends up
        // in the returned task, where the page awaits it, and is not thrown at the call itself.
        co_return StudioSettings{};
    };
    deps.filePicker = h.picker;
    StudioDataPage failing(std::move(deps));
    EXPECT_TRUE(waitUntil([&] { return failing.shownState() == 1; }));
}

// A load that failed is offered again from the error state.
TEST(StudioDataPageTest, AFailedLoadIsRetriedFromTheErrorState)
{
    StudioPageHarness h;
    StudioSettings stored;
    stored.name = QStringLiteral("Estudio Trelluz");
    runTask(h.service->save(stored));
    // Shared with the loader, which outlives this scope's view of it inside the page, so both
    // count on the same number.
    auto loads = std::make_shared<int>(0);
    StudioDataPageDeps deps;
    deps.studioData = std::make_shared<StudioDataService>(h.service, nullptr, nullptr);
    deps.loadSettings = [loads, service = h.service]() -> QCoro::Task<StudioSettings> {
        // The counter goes up before the test, so call 1 fails and call 2 reads the real row.
        if (++*loads == 1)
            throw StateError(QStringLiteral("database is locked"));
        auto load = service->load();
        co_return co_await std::move(load);
    };
    deps.filePicker = h.picker;
    StudioDataPage page(std::move(deps));
    page.show();
    ASSERT_TRUE(waitUntil([&] { return page.shownState() == 1; }));
    auto* retry = page.findChild<QPushButton*>(QStringLiteral("errorStateRetry"));
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), QStringLiteral("Reintentar"));
    retry->click();
    ASSERT_TRUE(waitUntil([&] { return page.shownState() == 2; }));
    EXPECT_EQ(page.field(Field::name)->text(), QStringLiteral("Estudio Trelluz"));
    // Exactly one load on opening and one for the button: the page does not retry on its own.
    EXPECT_EQ(*loads, 2);
}


// The CUIT and the phone are typed as digits and shown in their masks; a message under the
// e-mail leaves the phone where it was; the free fields refuse a pasted 5,000-character text.
TEST(StudioDataPageTest, MasksShapeTypedDigitsAndAMessageKeepsTheRowInLine)
{
    StudioPageHarness h;
    h.open();
    // Typed key by key, because the mask works on input as it arrives: 20123456786 is split into
    // 2, 8 and 1 digits.
    QTest::keyClicks(h.page->field(Field::cuit), QStringLiteral("20123456786"));
    EXPECT_EQ(h.page->field(Field::cuit)->text(), QStringLiteral("20-12345678-6"));
    // Ten digits are typed. The +54 comes from the mask, and the rest falls into groups of 2, 4
    // and 4.
    QTest::keyClicks(h.page->field(Field::phone), QStringLiteral("1112345678"));
    EXPECT_EQ(h.page->field(Field::phone)->text(), QStringLiteral("+54 11 1234-5678"));
    EXPECT_EQ(StudioDataPage::cuitMask(), QStringLiteral("##-########-#"));
    EXPECT_EQ(StudioDataPage::phoneMask(), QStringLiteral("+54 ## ####-####"));

    QLineEdit* phone = h.page->field(Field::phone);
    // Measured before any message is shown, to compare with the position once the e-mail has its
    // error.
    const int phoneTop = phone->mapTo(h.page.get(), QPoint(0, 0)).y();
    h.page->field(Field::name)->setText(QStringLiteral("Estudio"));
    h.page->field(Field::email)->setText(QStringLiteral("no-es-email"));
    EXPECT_FALSE(h.page->validate());
    QCoreApplication::processEvents();
    EXPECT_EQ(phone->mapTo(h.page.get(), QPoint(0, 0)).y(), phoneTop);
    // Both fields share a row, so a message that pushed only one of them would break the line.
    EXPECT_EQ(h.page->field(Field::email)->mapTo(h.page.get(), QPoint(0, 0)).y(), phoneTop);

    const QString pasted(5000, QLatin1Char('x'));
    for (const Field field : {Field::name, Field::address, Field::email, Field::sitioWeb}) {
        QLineEdit* edit = h.page->field(field);
        edit->clear();
        // insert() has its result checked like typed text, which setText() does not. The field
        // must end up empty: a plain length limit would have kept the first characters of the
        // paste and stored a cut value.
        edit->insert(pasted);
        EXPECT_TRUE(edit->text().isEmpty()) << int(field);
    }
}


// Both the starting row and the base of the expected one. It returns a new value on each call, so
// a test can change its copy.
StudioSettings accountStudio()
{
    StudioSettings settings;
    settings.name = QStringLiteral("Estudio Trelluz");
    settings.email = Email::parse(QStringLiteral("viejo@trelluz.com"));
    settings.address = QStringLiteral("Calle 1");
    return settings;
}

// The studio's data is stored here first; a failure of the account afterwards is told as such and
// takes nothing back (only a new e-mail waits for the account).
TEST(StudioDataPageAccountTest, AnAccountFailureKeepsTheLocalSaveAndSaysTheSyncFailed)
{
    struct Case {
        LoopbackHttpServer::Reply reply;
        QString message;
    };
    // The reasons fall into two groups. Where the account clearly refused (409, 429, 401, and a
    // redirect, which is told like a 401) the message says why. After a drop, a 500 or a success
    // that cannot be read, the change may have been applied, so the message says that this is not
    // known. The last reply starts as valid JSON but runs to 4 MiB, over the size limit, and is
    // told like the HTML page.
    const Case cases[] = {
        {LoopbackHttpServer::closeConnection(),
         QStringLiteral("Se cortó la conexión antes de que tu cuenta respondiera: no se sabe si recibió el cambio.")},
        {LoopbackHttpServer::answer(409, R"({"error":"EMAIL_TAKEN"})"),
         QStringLiteral("Ya existe un cliente con ese email.")},
        {LoopbackHttpServer::answer(429), QStringLiteral("Demasiados intentos. Probá en un minuto.")},
        {LoopbackHttpServer::answer(401), QStringLiteral("Tu sesión expiró o el servidor rechazó la solicitud.")},
        {LoopbackHttpServer::redirect(302, QUrl(QStringLiteral("http://127.0.0.1:9/"))),
         QStringLiteral("Tu sesión expiró o el servidor rechazó la solicitud.")},
        // The account answered and may have taken the change.
        {LoopbackHttpServer::answer(500),
         QStringLiteral("El servidor de tu cuenta respondió con un error: no se sabe si recibió el cambio.")},
        {LoopbackHttpServer::answer(200, "<html>ok</html>"),
         QStringLiteral("La respuesta de tu cuenta no se pudo leer: no se sabe si recibió el cambio.")},
        {LoopbackHttpServer::generated(200, 4LL * 1024 * 1024, true, R"({"studyName":")"),
         QStringLiteral("La respuesta de tu cuenta no se pudo leer: no se sabe si recibió el cambio.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        StudioPageHarness h;
        // Stored before opening, since the page takes its idea of the unchanged name and e-mail
        // from what it loads.
        runTask(h.service->save(accountStudio()));
        h.open();
        // Qt sends a request again once when its connection drops, so a drop is the default answer.
        if (c.reply.kind == LoopbackHttpServer::Reply::Kind::closeConnection)
            h.account.setDefaultReply(c.reply);
        else
            h.account.script({c.reply});
        h.page->field(Field::name)->setText(QStringLiteral("Trelluz & Asociados"));
        h.page->field(Field::address)->setText(QStringLiteral("Calle 2"));
        h.page->field(Field::email)->setText(QStringLiteral("nuevo@trelluz.com"));
        QString message;
        EXPECT_EQ(h.saveAndClose(&message), QStringLiteral("Datos guardados"));
        // The fixed first sentence confirms the local save, and the reason for the failed sync
        // follows in the same dialog. That is why the title still says the data was saved.
        EXPECT_EQ(message, QStringLiteral("Los datos del estudio se guardaron en esta computadora, pero no se pudieron "
                                          "sincronizar con tu cuenta. ") + c.message);
        // The rows are compared whole. The new name and address are in, while the e-mail keeps its
        // old value until the account has taken it.
        StudioSettings expected = accountStudio();
        expected.name = QStringLiteral("Trelluz & Asociados");
        expected.address = QStringLiteral("Calle 2");
        EXPECT_EQ(h.stored(), expected) << "the e-mail waits for the account; the rest is stored";
        // The local row did change, so cached settings are dropped even though the account failed.
        EXPECT_EQ(h.invalidations, 1);
        EXPECT_TRUE(h.takeSnackBars().isEmpty());
        EXPECT_TRUE(h.page->saveButton()->isEnabled());
    }
}

// An account that fails once and then takes the change.
class FlakyProfileApi final : public ProfileApiPort {
public:
    // One failure is used up per update, from the front; with the list empty the update succeeds.
    // Ready-made exceptions let a test pick a failure such as a timeout without waiting for it.
    QList<std::exception_ptr> failures;
    int updates = 0;

    QCoro::Task<UpdateProfileResult> updateProfile(std::optional<QString> studyName, std::optional<QString>) override
    {
        // Counted before the throw, so failed attempts are included.
        ++updates;
        if (!failures.isEmpty())
            std::rethrow_exception(failures.takeFirst());
        UpdateProfileResult reply;
        // Gives back the name it was sent, as an account that accepts it unchanged would. The
        // e-mail argument is ignored.
        reply.studyName = studyName.value_or(QString());
        co_return reply;
    }
    QCoro::Task<ConfirmEmailChangeResult> confirmEmailChange(QString) override
    {
        // These tests leave the e-mail alone, so a call here means the page took a path it should
        // not, and the test fails on the exception.
        throw StateError(QStringLiteral("no code was asked for"));
        co_return ConfirmEmailChangeResult{};
    }
    QCoro::Task<void> cancelPendingEmail() override { co_return; }
};

// A change the account did not take is sent again from the outcome dialog; after an answer that
// never came it may already be applied, so sending it again is asked first.
TEST(StudioDataPageAccountTest, AFailedSyncIsSentAgainOnRequestAndATimedOutOneOnlyAfterAsking)
{
    const QString timedOut = QStringLiteral("Tu cuenta no respondió a tiempo: no se sabe si recibió el cambio.");
    const struct {
        const char* name;
        std::exception_ptr failure;
        QString reason;
        bool retry;
        bool asks;
        // The answer to the question. It is true as well for the cases that are retried without
        // one, because a false ends the loop body before the second attempt is checked.
        bool accepts;
    } cases[] = {
        {"offline", std::make_exception_ptr(ProfileOfflineError(QStringLiteral("refused"))),
         QStringLiteral("Sin conexión. Intentá de nuevo más tarde."), true, false, true},
        {"refused", std::make_exception_ptr(ProfileUnexpectedError(QStringLiteral("HTTP 403: FORBIDDEN"))),
         QStringLiteral("No se pudo sincronizar con el servidor. Reintentá más tarde."), true, false, true},
        {"server fault", std::make_exception_ptr(ProfileServerError(QStringLiteral("HTTP 502: unexpected response"))),
         QStringLiteral("El servidor de tu cuenta respondió con un error: no se sabe si recibió el cambio."), true,
         true, true},
        {"timed out, sent again", std::make_exception_ptr(ProfileTimeoutError(QStringLiteral("30 s"))), timedOut, true,
         true, true},
        {"timed out, not sent again", std::make_exception_ptr(ProfileTimeoutError(QStringLiteral("30 s"))), timedOut,
         true, true, false},
        {"unauthorised", std::make_exception_ptr(ProfileUnauthorizedError(QStringLiteral("401"))),
         QStringLiteral("Tu sesión expiró o el servidor rechazó la solicitud."), false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StudioPageHarness h;
        auto api = std::make_shared<FlakyProfileApi>();
        api->failures = {c.failure};
        // Replaced before open(), which hands the pointer to the page. The loopback server has no
        // part in this test.
        h.profile = std::make_shared<ProfileUpdateService>(api, h.pendingRows, h.service, h.t.clock);
        runTask(h.service->save(accountStudio()));
        h.open();
        h.page->field(Field::name)->setText(QStringLiteral("Trelluz & Asociados"));
        h.page->saveButton()->click();
        FeedbackDialog* failed = waitForFeedback(h.page.get());
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(feedbackMessage(failed), QStringLiteral("Los datos del estudio se guardaron en esta computadora, "
                                                          "pero no se pudieron sincronizar con tu cuenta. ")
                                               + c.reason);
        auto* retry = failed->findChild<QPushButton*>(QStringLiteral("feedbackDialogAction"));
        // The presence of the button must match the case in both directions. An expired session
        // gets none, as sending the same request again would not help.
        ASSERT_EQ(retry != nullptr, c.retry);
        EXPECT_EQ(h.stored().name, QStringLiteral("Trelluz & Asociados")) << "stored here before the account";
        if (!c.retry) {
            acceptFeedback(failed);
            // Without a retry, closing the dialog is the end: one attempt and no further question.
            EXPECT_TRUE(waitUntil([&] { return !h.page->isSaving(); }));
            EXPECT_EQ(api->updates, 1);
            continue;
        }
        EXPECT_EQ(retry->text(), QStringLiteral("Reintentar"));
        EXPECT_TRUE(h.page->isSaving()) << "no second save while the first is still being offered";
        retry->click();
        // Asked only where the first change may have been applied: after a server fault or a
        // timeout. An offline or refused change is known not to have been taken and goes straight
        // on.
        if (c.asks) {
            QDialog* question = waitForDialog(h.page->window(), QStringLiteral("resendProfileConfirm"));
            ASSERT_NE(question, nullptr);
            EXPECT_EQ(question->findChild<QLabel*>(QStringLiteral("confirmText"))->text(),
                      QStringLiteral("No se sabe si tu cuenta recibió el cambio anterior: puede que ya se haya aplicado."));
            question->findChild<QPushButton*>(c.accepts ? QStringLiteral("confirmAccept") : QStringLiteral("confirmCancel"))
                ->click();
        }
        // A no ends the save with the single attempt already made; the local data stays.
        if (!c.accepts) {
            EXPECT_TRUE(waitUntil([&] { return !h.page->isSaving(); }));
            EXPECT_EQ(api->updates, 1);
            continue;
        }
        FeedbackDialog* synced = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            // The failed dialog may still be visible when this first looks, so the message is
            // compared on each round until the success has taken its place.
            synced = waitForFeedback(h.page.get());
            return synced && feedbackMessage(synced) == QStringLiteral("Cambios sincronizados.");
        }));
        EXPECT_EQ(synced->findChild<QPushButton*>(QStringLiteral("feedbackDialogAction")), nullptr);
        acceptFeedback(synced);
        EXPECT_TRUE(waitUntil([&] { return !h.page->isSaving(); }));
        // One failed attempt plus one that was taken. A third would mean the retry was sent twice.
        EXPECT_EQ(api->updates, 2);
        EXPECT_EQ(h.stored().name, QStringLiteral("Trelluz & Asociados"));
    }
}

// The account got the change and the connection dropped before its answer: the change may be
// applied, so "Reintentar" asks before it goes again. One that never left (the account refused
// the connection) goes again without a question.
TEST(StudioDataPageAccountTest, AChangeLeftWithoutAnAnswerGoesAgainOnlyAfterAsking)
{
    const auto openQuestion = [](StudioPageHarness& h) {
        return waitForDialog(h.page->window(), QStringLiteral("resendProfileConfirm"));
    };
    // Counts the PATCH requests alone, because a profile change travels as one; other requests
    // would blur the count.
    const auto changes = [](StudioPageHarness& h) {
        qsizetype patches = 0;
        for (const ReceivedRequest& request : h.account.requests())
            patches += request.method == "PATCH" ? 1 : 0;
        return patches;
    };
    const QString dropped = QStringLiteral("Los datos del estudio se guardaron en esta computadora, pero no se pudieron "
                                           "sincronizar con tu cuenta. Se cortó la conexión antes de que tu cuenta "
                                           "respondiera: no se sabe si recibió el cambio.");
    for (const bool accepts : {false, true}) {
        SCOPED_TRACE(accepts ? "sent again" : "not sent again");
        StudioPageHarness h;
        runTask(h.service->save(accountStudio()));
        h.open();
        // Set after the page has opened and before the save. The server records the request and
        // then drops the connection, so the change has arrived but its answer has not.
        h.account.setDefaultReply(LoopbackHttpServer::closeConnection());
        h.page->field(Field::name)->setText(QStringLiteral("Trelluz & Asociados"));
        h.page->saveButton()->click();
        FeedbackDialog* failed = waitForFeedback(h.page.get());
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(feedbackMessage(failed), dropped);
        EXPECT_EQ(changes(h), 1) << "the change reached the account once";
        auto* retry = failed->findChild<QPushButton*>(QStringLiteral("feedbackDialogAction"));
        ASSERT_NE(retry, nullptr);
        EXPECT_EQ(retry->text(), QStringLiteral("Reintentar"));
        // The account works again before the retry is pressed, so from here only the question can
        // hold back a second request.
        h.account.setDefaultReply(LoopbackHttpServer::answer(200, R"({"studyName":"","email":""})"));
        retry->click();
        QDialog* question = openQuestion(h);
        ASSERT_NE(question, nullptr) << "sent again without a question";
        // Still one while the question is open: the answer has to come before the sending.
        EXPECT_EQ(changes(h), 1);
        question->findChild<QPushButton*>(accepts ? QStringLiteral("confirmAccept") : QStringLiteral("confirmCancel"))
            ->click();
        if (!accepts) {
            EXPECT_TRUE(waitUntil([&] { return !h.page->isSaving(); }));
            EXPECT_EQ(changes(h), 1);
            continue;
        }
        FeedbackDialog* synced = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            synced = waitForFeedback(h.page.get());
            return synced && feedbackMessage(synced) == QStringLiteral("Cambios sincronizados.");
        }));
        acceptFeedback(synced);
        EXPECT_TRUE(waitUntil([&] { return !h.page->isSaving(); }));
        // The first change, which was left without an answer, and the repeat after the yes.
        EXPECT_EQ(changes(h), 2);
    }

    // Refused: nothing left this computer, so it goes again at once.
    StudioPageHarness h;
    // Listening on a port chosen by the system and closing it again gives an address where nothing
    // answers. The port must be read before close(), since it is no longer available afterwards.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    closed.close();
    h.profile = std::make_shared<ProfileUpdateService>(
        std::make_shared<HttpProfileApi>(h.http, refused,
                                         []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("jwt"); }),
        h.pendingRows, h.service, h.t.clock);
    runTask(h.service->save(accountStudio()));
    h.open();
    h.page->field(Field::name)->setText(QStringLiteral("Trelluz & Asociados"));
    h.page->saveButton()->click();
    FeedbackDialog* failed = waitForFeedback(h.page.get());
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(feedbackMessage(failed), QStringLiteral("Los datos del estudio se guardaron en esta computadora, pero no "
                                                      "se pudieron sincronizar con tu cuenta. Sin conexión. Intentá de "
                                                      "nuevo más tarde."));
    auto* retry = failed->findChild<QPushButton*>(QStringLiteral("feedbackDialogAction"));
    ASSERT_NE(retry, nullptr);
    // Both attempts fail with the same text, so the message cannot tell the dialogs apart. The
    // first must be seen to go before the second is looked for, and the QPointer turns null if it
    // is deleted meanwhile.
    QPointer<FeedbackDialog> first = failed;
    retry->click();
    ASSERT_TRUE(waitUntil([&] { return !first || !first->isVisible(); }));
    FeedbackDialog* again = waitForFeedback(h.page.get());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(feedbackMessage(again), QStringLiteral("Los datos del estudio se guardaron en esta computadora, pero no "
                                                     "se pudieron sincronizar con tu cuenta. Sin conexión. Intentá de "
                                                     "nuevo más tarde."));
    // The second failure is already on screen, so a question would have had to open before it.
    EXPECT_TRUE(h.page->window()->findChildren<QDialog*>(QStringLiteral("resendProfileConfirm")).isEmpty());
    acceptFeedback(again);
    EXPECT_TRUE(waitUntil([&] { return !h.page->isSaving(); }));
}

// Without an account session nothing is sent: the name and the e-mail are the studio's own.
TEST(StudioDataPageAccountTest, WithoutAnAccountSessionEverythingIsStoredAndNothingSent)
{
    StudioPageHarness h;
    // Only the session is missing; the server would still answer, so an empty request list shows
    // that the page did not try.
    h.signedIn = false;
    runTask(h.service->save(accountStudio()));
    h.open();
    h.page->field(Field::name)->setText(QStringLiteral("Trelluz & Asociados"));
    h.page->field(Field::email)->setText(QStringLiteral("nuevo@trelluz.com"));
    QString message;
    EXPECT_EQ(h.saveAndClose(&message), QStringLiteral("Datos guardados"));
    EXPECT_EQ(message, QStringLiteral("Los datos del estudio se guardaron correctamente."));
    EXPECT_TRUE(h.account.requests().isEmpty());
    EXPECT_EQ(h.stored().name, QStringLiteral("Trelluz & Asociados"));
    // With an account this new address would wait for its code. Here it is stored at once.
    EXPECT_EQ(h.stored().email, Email::parse(QStringLiteral("nuevo@trelluz.com")));
    EXPECT_TRUE(h.takeSnackBars().isEmpty());
}

TEST(StudioDataPageAccountTest, AnUnchangedNameAndEmailNeverAskTheAccount)
{
    StudioPageHarness h;
    runTask(h.service->save(accountStudio()));
    h.open();
    h.page->field(Field::name)->setText(QStringLiteral(" Estudio Trelluz "));
    // Differs from the stored address in letter case only, which is no change once parsed.
    h.page->field(Field::email)->setText(QStringLiteral("Viejo@Trelluz.com"));
    h.page->field(Field::address)->setText(QStringLiteral("Calle 2"));
    QString message;
    EXPECT_EQ(h.saveAndClose(&message), QStringLiteral("Datos guardados"));
    EXPECT_EQ(message, QStringLiteral("Los datos del estudio se guardaron correctamente."));
    EXPECT_TRUE(h.account.requests().isEmpty());
    // Shows that the save really ran: the one field that did change is in the row.
    EXPECT_EQ(h.stored().address, std::optional<QString>(QStringLiteral("Calle 2")));
}

TEST(StudioDataPageAccountTest, ABlankEmailKeepsTheStoredAddressWhileTheNameSyncs)
{
    StudioPageHarness h;
    runTask(h.service->save(accountStudio()));
    h.open();
    h.page->field(Field::name)->setText(QStringLiteral("  Estudio Nuevo  "));
    // A blank e-mail is no request to remove it while an account is in use: the body sent below
    // has no email key, and the stored address stays.
    h.page->field(Field::email)->clear();
    QString message;
    EXPECT_EQ(h.saveAndClose(&message), QStringLiteral("Datos guardados"));
    EXPECT_EQ(message, QStringLiteral("Cambios sincronizados."));
    ASSERT_EQ(h.account.requests().size(), 1);
    EXPECT_EQ(h.account.requests().front().body, R"({"studyName":"Estudio Nuevo"})");
    const StudioSettings saved = h.stored();
    EXPECT_EQ(saved.name, QStringLiteral("Estudio Nuevo"));
    EXPECT_EQ(saved.email, accountStudio().email);
    // The clock stands still unless the test moves it, so the time of the sync equals the present
    // time exactly.
    EXPECT_EQ(saved.emailSyncedAt, h.t.clock->nowUtc()); // kept from the account step
}

TEST(StudioDataPageAccountTest, AnEmailChangeWaitsForItsCodeAndShowsThePendingChip)
{
    struct Case {
        // No value is a dialog that was closed, false a code that expired, true a confirmed one.
        std::optional<bool> code;
        QString storedEmail;
        QStringList snackBars;
    };
    // Only the confirmed code changes the stored address, and only the expired one adds a snack
    // bar. The save itself counts as synced in the three cases, since the account did take the
    // request.
    const Case cases[] = {
        {std::nullopt, QStringLiteral("viejo@trelluz.com"), {}},
        {false, QStringLiteral("viejo@trelluz.com"), {QStringLiteral("El código expiró. Pedí un nuevo cambio.")}},
        {true, QStringLiteral("nuevo@trelluz.com"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code ? (*c.code ? "confirmed" : "expired") : "cancelled");
        StudioPageHarness h;
        runTask(h.service->save(accountStudio()));
        h.open();
        EXPECT_FALSE(h.page->pendingEmailChip()->isVisibleTo(h.page.get()));
        h.codeAnswer = c.code;
        // The reply still names the old address as the current one and puts the new one under
        // pendingEmail. This is what makes the page ask for a code.
        h.account.script({LoopbackHttpServer::answer(
            200, R"({"studyName":"Estudio Trelluz","email":"viejo@trelluz.com","pendingEmail":"nuevo@trelluz.com"})")});
        h.page->field(Field::email)->setText(QStringLiteral("Nuevo@Trelluz.com"));
        QString message;
        EXPECT_EQ(h.saveAndClose(&message), QStringLiteral("Datos guardados"));
        EXPECT_EQ(message, QStringLiteral("Cambios sincronizados."));
        EXPECT_EQ(h.codeAskedFor, QStringList{QStringLiteral("nuevo@trelluz.com")});
        // Only the e-mail is sent, in lower case, because the name did not change.
        EXPECT_EQ(h.account.requests().front().body, R"({"email":"nuevo@trelluz.com"})");
        EXPECT_EQ(h.stored().email, Email::parse(c.storedEmail));
        EXPECT_EQ(h.takeSnackBars(), c.snackBars);
        // The row the account step stored shows as the chip.
        ASSERT_TRUE(waitUntil([&] { return h.page->pendingEmailChip()->isVisibleTo(h.page.get()); }));
        // It shows for the confirmed code as well: askCode() writes the settings row only and
        // leaves the pending row in place.
        EXPECT_EQ(h.page->pendingEmailText()->text(), QStringLiteral("Email pendiente de confirmación: nuevo@trelluz.com"));
    }
}

TEST(StudioDataPageAccountTest, CancellingThePendingChangeClearsTheChipUnlessTheAccountFails)
{
    // Null both when no bar is shown and when the bar has no action, so callers check it before
    // clicking.
    const auto snackAction = [](StudioPageHarness& h) -> QAbstractButton* {
        SnackBar* bar = SnackBarHost::of(h.page.get())->current();
        return bar ? bar->findChild<QAbstractButton*>(QStringLiteral("snackBarAction")) : nullptr;
    };
    // Counts the DELETE requests, the form in which a cancel reaches the account.
    const auto cancels = [](StudioPageHarness& h) {
        qsizetype sent = 0;
        for (const ReceivedRequest& request : h.account.requests())
            sent += request.method == "DELETE" ? 1 : 0;
        return sent;
    };
    // Returns false when the question does not appear, so one check covers both that it was asked
    // and that it was answered.
    const auto answerQuestion = [](StudioPageHarness& h, bool yes) {
        QDialog* question = waitForDialog(h.page->window(), QStringLiteral("recancelEmailChangeConfirm"));
        if (question)
            question->findChild<QPushButton*>(yes ? QStringLiteral("confirmAccept") : QStringLiteral("confirmCancel"))
                ->click();
        return question != nullptr;
    };
    // Waits for the button to be usable again as well as for a bar. A bar left from an earlier
    // step would satisfy the second half at once, so take the old ones first.
    const auto waitForSnackBar = [](StudioPageHarness& h) {
        return waitUntil([&] {
            return h.page->cancelEmailChangeButton()->isEnabled()
                && SnackBarHost::of(h.page.get())->current() != nullptr;
        });
    };

    // The account refused: nothing was cancelled, so the snack bar's "Reintentar" goes at once.
    {
        // A harness of its own, so the uncertain cancels further down start with nothing asked or
        // sent.
        StudioPageHarness h;
        runTask(h.service->save(accountStudio()));
        // The time stored with the address is one hour ahead of the test clock: 10:00:00.250 gives
        // 11:00:00.250.
        runTask(h.pendingRows->save({QStringLiteral("nuevo@trelluz.com"), h.t.clock->nowUtc().addSecs(3600)}));
        h.open();
        ASSERT_TRUE(waitUntil([&] { return h.page->pendingEmailChip()->isVisibleTo(h.page.get()); }));
        h.account.setDefaultReply(LoopbackHttpServer::answer(403, R"({"error":"FORBIDDEN"})"));
        h.page->cancelEmailChangeButton()->click();
        ASSERT_TRUE(waitForSnackBar(h));
        EXPECT_EQ(SnackBarHost::of(h.page.get())->current()->request().message,
                  QStringLiteral("No se pudo cancelar: HTTP 403: FORBIDDEN"));
        // Having nothing pending is the state the user wanted, so this 409 counts as a success and
        // the chip goes.
        h.account.setDefaultReply(LoopbackHttpServer::answer(409, R"({"error":"NO_PENDING_EMAIL"})"));
        ASSERT_NE(snackAction(h), nullptr);
        snackAction(h)->click();
        // The refused cancel and its repeat.
        ASSERT_TRUE(waitUntil([&] { return cancels(h) == 2; }));
        EXPECT_TRUE(h.page->window()->findChildren<QDialog*>(QStringLiteral("recancelEmailChangeConfirm")).isEmpty());
        EXPECT_TRUE(waitUntil([&] { return !h.page->pendingEmailChip()->isVisibleTo(h.page.get()); }));
    }

    // From here one harness serves the remaining steps, and their order matters: once a cancel is
    // left without a clear answer, the page must keep asking until the account gives one.
    StudioPageHarness h;
    runTask(h.service->save(accountStudio()));
    runTask(h.pendingRows->save({QStringLiteral("nuevo@trelluz.com"), h.t.clock->nowUtc().addSecs(3600)}));
    h.open();
    ASSERT_TRUE(waitUntil([&] { return h.page->pendingEmailChip()->isVisibleTo(h.page.get()); }));

    // The cancel left and the connection dropped (Qt sends a DELETE again once when its connection
    // drops, so a drop is the default answer): it may be done.
    h.account.setDefaultReply(LoopbackHttpServer::closeConnection());
    h.page->cancelEmailChangeButton()->click();
    ASSERT_TRUE(waitForSnackBar(h));
    EXPECT_EQ(SnackBarHost::of(h.page.get())->current()->request().message,
              QStringLiteral("Tu cuenta no respondió: no se sabe si se canceló el cambio de email."));
    // Taken as a starting point and not compared with a fixed number, because a dropped DELETE may
    // reach the server twice.
    const qsizetype sent = cancels(h);
    // The snack bar's "Reintentar" and the chip's own "Cancelar cambio" both ask; a no sends nothing.
    ASSERT_NE(snackAction(h), nullptr);
    snackAction(h)->click();
    ASSERT_TRUE(answerQuestion(h, false));
    // Clears the bar of the first failure, so that later waits and message lists see new bars
    // only.
    h.takeSnackBars();
    h.page->cancelEmailChangeButton()->click();
    ASSERT_TRUE(answerQuestion(h, false));
    QCoreApplication::processEvents();
    EXPECT_EQ(cancels(h), sent);

    // Said yes: a 504 and a success over the size limit are no usable answer either, and the
    // next cancel still asks.
    const std::pair<LoopbackHttpServer::Reply, QString> unanswered[] = {
        {LoopbackHttpServer::answer(504, "<html>Gateway Time-out</html>"),
         QStringLiteral("El servidor de tu cuenta respondió con un error: no se sabe si se canceló el cambio de "
                        "email.")},
        {LoopbackHttpServer::generated(200, 4LL * 1024 * 1024, true, "{"),
         QStringLiteral("La respuesta de tu cuenta no se pudo leer: no se sabe si se canceló el cambio de email.")},
    };
    for (const auto& [reply, message] : unanswered) {
        SCOPED_TRACE(message.toStdString());
        h.account.setDefaultReply(reply);
        // Counted afresh in each round. These replies do arrive, so exactly one more request is
        // expected and no automatic repeat.
        const qsizetype before = cancels(h);
        h.page->cancelEmailChangeButton()->click();
        ASSERT_TRUE(answerQuestion(h, true));
        ASSERT_TRUE(waitForSnackBar(h));
        EXPECT_EQ(cancels(h), before + 1);
        // Taking the bar here also readies the next round, whose wait would otherwise end on this
        // one.
        EXPECT_EQ(h.takeSnackBars(), QStringList{message});
    }

    // Said yes once more: the account has nothing pending, which counts as cancelled.
    h.account.setDefaultReply(LoopbackHttpServer::answer(409, R"({"error":"NO_PENDING_EMAIL"})"));
    h.page->cancelEmailChangeButton()->click();
    ASSERT_TRUE(answerQuestion(h, true));
    ASSERT_TRUE(waitForSnackBar(h));
    EXPECT_EQ(h.takeSnackBars(), QStringList{QStringLiteral("Cambio de email cancelado.")});
    EXPECT_TRUE(waitUntil([&] { return !h.page->pendingEmailChip()->isVisibleTo(h.page.get()); }));
    // The row itself is gone, so the chip would not come back when the page is opened again.
    EXPECT_EQ(runTask(h.pendingRows->load()), std::nullopt);
}

} // namespace
} // namespace tallyra::test
