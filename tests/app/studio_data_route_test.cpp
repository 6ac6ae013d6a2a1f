/*
 * Drives the studio's settings page in a real window and checks what a save leaves behind. The
 * fixture wires the application over a temporary home and a loopback server; each test opens the
 * page, works its widgets, closes the outcome dialog and reads the result back from the settings
 * service, the generated PDF or the files on disk. Tests that need a logo read to stay pending
 * occupy the shared work pool and release it later. Others post a zero timer to prove that the
 * event loop still turns. A page pointer must be fetched again after navigating away.
 */
#include "app_test_support.h"
#include "file_dialog_choice.h"
#include "app/account_identity.h"
#include "app/providers.h"
#include "app/router/router.h"
#include "app/router/router_frame.h"
#include "app/shell/app_shell.h"
#include "design_system/feedback/feedback_dialog.h"
#include "reports/export/clients_list_pdf.h"
#include "settings/application/studio_settings_service.h"
#include "settings/presentation/studio_data_page.h"
#include "settings/settings_module.h"
#include "shared/application/cached_future.h"
#include "support/pdf_text.h"
#include "platform/product_paths.h"
#include "platform/work_pool.h"
#include "support/fifo_late_writer.h"
#include "support/held_pool.h"
#include "support/run_task.h"
#include "support/snack_bar_reading.h"
#include "support/wait_until.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tallyra;
using test::runTask;

namespace studio_data_route {

// The application with the settings page open on "Estudio", the account's server played by a
// loopback server.
struct SettingsFixture {
    // The order of these members matters, as they are destroyed from last to first: the window
    // goes before the router and the providers its pages use, and the providers go before the
    // server and the home folder they were built on.
    test::TempHome home;
    test::LoopbackHttpServer account;
    std::unique_ptr<Providers> providers;
    Router router;
    QWidget window;
    RouterFrame* frame = nullptr;

    SettingsFixture()
    {
        providers = std::make_unique<Providers>(test::overridesFor(home, account));
        Providers* root = providers.get();
        Router* routerPointer = &router;
        // The lambda copies plain pointers instead of capturing the constructor's locals by
        // reference, so it stays valid when the frame calls it after the constructor has returned.
        frame = new RouterFrame(router, [root, routerPointer] { return ShellDependencies::from(*root, *routerPointer); },
                                PageContext{&router, root}, &window);
        window.resize(1280, 900);
        frame->resize(1280, 900);
        window.show();
    }

    // Goes to the settings route and polls for up to ten seconds until the frame shows this page
    // in state 2. The current page is looked up again on each poll, since navigation can replace
    // it; the result is null when the frame shows another kind of page.
    StudioDataPage* openStudio()
    {
        router.go(QStringLiteral("/settings"));
        StudioDataPage* page = nullptr;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                page = qobject_cast<StudioDataPage*>(frame->currentPage());
                return page && page->shownState() == 2;
            },
            10000));
        return page;
    }

    // Types the name, saves, and closes the outcome dialog; gives its message.
    QString saveName(StudioDataPage* page, const QString& name)
    {
        // The text is set directly, replacing the old name, and the button is clicked as a user
        // would. An empty result means that no dialog appeared within 15 seconds, so comparing it
        // with the expected message also catches a save that never answers.
        page->field(StudioDataPage::Field::name)->setText(name);
        page->saveButton()->click();
        FeedbackDialog* shown = nullptr;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                // Only a visible dialog counts, as one closed by an earlier save may still be
                // among the window's children.
                for (FeedbackDialog* dialog : window.findChildren<FeedbackDialog*>())
                    if (dialog->isVisible())
                        shown = dialog;
                return shown != nullptr;
            },
            15000));
        if (!shown)
            return {};
        // The message is copied before the click, because accepting closes the dialog and its
        // label may go with it. The wait that follows lets the page finish saving, so the next
        // step starts from an idle form.
        const QString message = shown->findChild<QLabel*>(QStringLiteral("feedbackDialogMessage"))->text();
        shown->findChild<QAbstractButton*>(QStringLiteral("feedbackDialogAccept"))->click();
        static_cast<void>(QTest::qWaitFor([&] { return !page->isSaving(); }, 10000));
        return message;
    }

    int accountRequests() const
    {
        int count = 0;
        // Matches by prefix, so requests to paths below /api/me are counted too.
        for (const test::ReceivedRequest& request : account.requests())
            if (request.path.startsWith("/api/me"))
                ++count;
        return count;
    }

    // The first page of a PDF made now, as the exports make it, with the studio's settings.
    QString pdfHeader()
    {
        // The settings come from the provider's shared value, while the tests read the stored name
        // with the service's load(). Checking both shows that a save reaches the store and also
        // what a PDF is made from.
        const StudioSettings studio = runTask(providers->settings().studioSettings().get());
        return test::pdfText(renderClientsListPdf(QString(), QDateTime::currentDateTimeUtc(), std::nullopt, {}, studio), 1);
    }
};

} // namespace studio_data_route

using studio_data_route::SettingsFixture;

// On a fresh install with no account the studio's name is stored and heads the PDFs; nothing
// goes to the account.
TEST(StudioDataRouteTest, WithoutAnAccountTheStudioNameIsStoredAndHeadsThePdfs)
{
    SettingsFixture f;
    // Read before the save on purpose: it fixes the default name and makes the provider load its
    // settings, so a value kept from this moment would show up as the old header in the last
    // checks.
    EXPECT_TRUE(f.pdfHeader().contains(QStringLiteral("Estudio Contable")));
    StudioDataPage* page = f.openStudio();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(f.saveName(page, QStringLiteral("Estudio Acosta & Asociados")),
              QStringLiteral("Los datos del estudio se guardaron correctamente."));
    EXPECT_EQ(f.accountRequests(), 0);
    EXPECT_EQ(runTask(f.providers->settings().studioSettingsService()->load()).name,
              QStringLiteral("Estudio Acosta & Asociados"));
    const QString header = f.pdfHeader();
    EXPECT_TRUE(header.contains(QStringLiteral("Estudio Acosta & Asociados"))) << header.toStdString();
    EXPECT_FALSE(header.contains(QStringLiteral("Estudio Contable")));
}

// With an account whose server fails, the name is stored all the same and the outcome says the
// account was not reached.
TEST(StudioDataRouteTest, WithAFailingAccountTheNameIsStoredAndTheFailureIsSaid)
{
    SettingsFixture f;
    // The stored token is what makes the program have an account. It and the failing reply are set
    // before the page opens, so no request can meet the server's normal answer.
    runTask(f.providers->secureStore()->write(accountBearerTokenKey(), QStringLiteral("jwt-de-prueba")));
    f.account.setDefaultReply(test::LoopbackHttpServer::answer(500));
    StudioDataPage* page = f.openStudio();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(f.saveName(page, QStringLiteral("Estudio Acosta & Asociados")),
              QStringLiteral("Los datos del estudio se guardaron en esta computadora, pero no se pudieron sincronizar "
                             "con tu cuenta. El servidor de tu cuenta respondió con un error: no se sabe si recibió "
                             "el cambio."));
    // At least one, not exactly one: the test asks that the account was tried, not how many times.
    EXPECT_GE(f.accountRequests(), 1);
    EXPECT_EQ(runTask(f.providers->settings().studioSettingsService()->load()).name,
              QStringLiteral("Estudio Acosta & Asociados"));
    EXPECT_TRUE(f.pdfHeader().contains(QStringLiteral("Estudio Acosta & Asociados")));
}

namespace {

QStringList logoCopies(Providers& providers)
{
    // Gives bare file names, with any extension, so a second copy left under another one would
    // show. A folder that does not exist yet gives an empty list.
    return QDir(providers.paths().documentsProductDir()).entryList({QStringLiteral("studio_logo*")}, QDir::Files);
}

} // namespace

// "Cargar logo" in the window: a FIFO, a file far too large for a header's image (2 GB, sparse), or a
// link to a FIFO or to a device is refused at once with a message naming it, the window answering
// all along, and nothing is copied; an image file, picked through a link, still becomes the logo.
TEST(StudioDataRouteTest, ALogoThatIsNoImageFileIsRefusedAtOnceAndAnImageStillLoads)
{
    SettingsFixture f;
    const QString folder = f.home.root() + QStringLiteral("/elegidos");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString image = folder + QStringLiteral("/logo.png");
    QImage red(8, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(image, "PNG"));
    const QString pipe = folder + QStringLiteral("/marca.png");
    // Opening a FIFO to read blocks until someone opens it to write, so a page that simply opened
    // the chosen path could hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const test::FifoLateWriter lateWriter(pipe);
    const QString huge = folder + QStringLiteral("/enorme.png");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Resizing sets the length without writing the contents. The qint64 keeps the product,
        // 2147483648, from overflowing a 32-bit int; in decimal units it is the "2,1 GB" of the
        // expected message.
        ASSERT_TRUE(file.resize(qint64(2) * 1024 * 1024 * 1024));
    }
    const QString linkToPipe = folder + QStringLiteral("/enlace.png");
    ASSERT_TRUE(QFile::link(pipe, linkToPipe));
    const QString linkToZero = folder + QStringLiteral("/cero.png");
    // Reading /dev/zero never reaches an end, so the refusal has to come from the kind of file and
    // not from its contents.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), linkToZero));
    const QString linkToImage = folder + QStringLiteral("/atajo.png");
    ASSERT_TRUE(QFile::link(image, linkToImage));

    StudioDataPage* page = f.openStudio();
    ASSERT_NE(page, nullptr);
    const QString hint = QStringLiteral(" Elegí una imagen PNG o JPG.");
    // For a link the message names the link the user picked, "enlace.png", and describes what it
    // leads to, a FIFO.
    const struct {
        QString path;
        QString said;
    } refused[] = {
        {pipe, QStringLiteral("«marca.png»: Es una tubería (FIFO), no un archivo.") + hint},
        {huge, QStringLiteral("«enorme.png»: El archivo pesa 2,1 GB y se aceptan archivos de hasta 5 MB.") + hint},
        {linkToPipe, QStringLiteral("«enlace.png»: Es una tubería (FIFO), no un archivo.") + hint},
        {linkToZero, QStringLiteral("«cero.png»: Es un dispositivo, no un archivo.") + hint},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path.toStdString());
        QElapsedTimer answered;
        answered.start();
        ASSERT_TRUE(test::chooseInFileDialog(page->pickLogoButton(), c.path));
        // Both conditions are needed: before the read starts the page is not reading either, so
        // the message is what proves that this choice was handled.
        EXPECT_TRUE(test::waitUntil([&] { return !page->isReadingLogo() && SnackBarHost::of(page)->current(); }));
        EXPECT_LT(answered.elapsed(), 5000) << "the window waited on the file";
        // A zero timer fires only when control returns to the event loop, so a window blocked on
        // the file would miss the one-second limit.
        bool ticked = false;
        QTimer::singleShot(0, page, [&ticked] { ticked = true; });
        EXPECT_TRUE(test::waitUntil([&] { return ticked; }, 1000));
        // Exactly one message per choice. Taking them here also leaves the host empty for the next
        // pass and for the later check that a good image says nothing.
        EXPECT_EQ(test::takeSnackBars(page), QStringList{c.said});
        EXPECT_EQ(page->pickLogoButton()->text(), QStringLiteral("Cargar logo"));
        EXPECT_TRUE(page->pickLogoButton()->isEnabled());
    }
    // Saving after the refusals shows that none of them left a pending logo behind: the name is
    // stored, with no logo path and no file copied.
    EXPECT_EQ(f.saveName(page, QStringLiteral("Estudio Acosta")), QStringLiteral("Los datos del estudio se guardaron correctamente."));
    EXPECT_FALSE(runTask(f.providers->settings().studioSettingsService()->load()).logoPath);
    EXPECT_EQ(logoCopies(*f.providers), QStringList());

    ASSERT_TRUE(test::chooseInFileDialog(page->pickLogoButton(), linkToImage));
    // The label changes from "Cargar logo" once the page has a logo, which here marks the end of
    // the read, as there was none before.
    ASSERT_TRUE(test::waitUntil([&] { return page->pickLogoButton()->text() == QStringLiteral("Cambiar logo"); }));
    EXPECT_FALSE(page->logoPreview()->pixmap().isNull());
    EXPECT_EQ(test::takeSnackBars(page), QStringList());
    EXPECT_EQ(f.saveName(page, QStringLiteral("Estudio Acosta")), QStringLiteral("Los datos del estudio se guardaron correctamente."));
    const std::optional<QString> logo = runTask(f.providers->settings().studioSettingsService()->load()).logoPath;
    ASSERT_TRUE(logo);
    QFile copy(*logo);
    QFile original(image);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    // A small image is stored byte for byte. Picked through "atajo.png", the copy holds the
    // contents of the link's target and still gets the fixed name "studio_logo.png".
    EXPECT_EQ(copy.readAll(), original.readAll());
    EXPECT_EQ(logoCopies(*f.providers), QStringList{QStringLiteral("studio_logo.png")});
}

// While a picked logo is being read neither "Guardar" nor "Quitar logo" can be pressed: a save
// then would drop the logo being read, and a removal would be undone when the read ends. Once
// read, the chosen logo is the one saved.
TEST(StudioDataRouteTest, WhileALogoIsReadNothingElseChangesItAndTheChosenOneIsSaved)
{
    SettingsFixture f;
    const QString folder = f.home.root() + QStringLiteral("/elegidos");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The two images differ only in colour, which is enough to make their bytes differ and tell
    // which one was stored.
    const auto imageFile = [&](const QString& name, Qt::GlobalColor color) {
        QImage image(8, 4, QImage::Format_RGB32);
        image.fill(color);
        const QString path = folder + QLatin1Char('/') + name;
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    };
    const QString first = imageFile(QStringLiteral("rojo.png"), Qt::red);
    const QString chosen = imageFile(QStringLiteral("azul.png"), Qt::blue);
    // The path is loaded again on each call, so this follows every save. With no logo the empty
    // path cannot be opened and the result is an empty array.
    const auto storedBytes = [&] {
        const std::optional<QString> logo = runTask(f.providers->settings().studioSettingsService()->load()).logoPath;
        QFile copy(logo.value_or(QString()));
        return copy.open(QIODevice::ReadOnly) ? copy.readAll() : QByteArray();
    };
    const auto bytesOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    StudioDataPage* page = f.openStudio();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(test::chooseInFileDialog(page->pickLogoButton(), first));
    ASSERT_TRUE(test::waitUntil([&] { return page->pickLogoButton()->text() == QStringLiteral("Cambiar logo"); }));
    ASSERT_EQ(f.saveName(page, QStringLiteral("Estudio Acosta")), QStringLiteral("Los datos del estudio se guardaron correctamente."));
    // A first logo has to be in place before the pool is taken: it makes "Quitar logo" visible,
    // and it gives the last check an old value that a dropped choice would leave behind.
    ASSERT_EQ(storedBytes(), bytesOf(first));

    // The program's pool is taken: the read of the next choice waits there.
    auto held = std::make_unique<test::HeldPool>(workPool());
    ASSERT_TRUE(test::chooseInFileDialog(page->pickLogoButton(), chosen));
    ASSERT_TRUE(test::waitUntil([&] { return page->isReadingLogo(); }));
    ASSERT_TRUE(page->removeLogoButton()->isVisible());
    for (QPushButton* button : {page->pickLogoButton(), page->saveButton(), page->removeLogoButton()}) {
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
        // Qt does not deliver mouse presses to a disabled button, so these clicks must have no
        // effect. The checks that follow, no save running and the chosen logo stored in the end,
        // would expose one that got through.
        QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_FALSE(page->isSaving());
    held.reset();
    // The button's text cannot mark the end of this read, since it already said "Cambiar logo" for
    // the first image, so the reading flag is watched instead.
    ASSERT_TRUE(test::waitUntil([&] { return !page->isReadingLogo(); }));
    for (QPushButton* button : {page->pickLogoButton(), page->saveButton(), page->removeLogoButton()})
        EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
    EXPECT_FALSE(page->logoPreview()->pixmap().isNull());
    EXPECT_EQ(test::takeSnackBars(page), QStringList());

    EXPECT_EQ(f.saveName(page, QStringLiteral("Estudio Acosta")), QStringLiteral("Los datos del estudio se guardaron correctamente."));
    EXPECT_EQ(storedBytes(), bytesOf(chosen));
}

// A photo-sized logo (5600 × 5600 pixels in a small PNG) is stored scaled to what a header needs,
// once, when it is saved; each later visit to Estudio reads and decodes the stored copy on the
// program's pool, never on the window's thread: the page shows itself and waits for its logo.
TEST(StudioDataRouteTest, ALargeLogoIsStoredScaledAndEachVisitDecodesItOffTheWindow)
{
    SettingsFixture f;
    const QString folder = f.home.root() + QStringLiteral("/elegidos");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString large = folder + QStringLiteral("/afiche.png");
    {
        // At four bytes a pixel the decoded image takes 5600 × 5600 × 4 = 125440000 bytes, yet two
        // flat colours compress to a small PNG: costly to decode, but within the file limit.
        QImage image(5600, 5600, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.fillRect(400, 1800, 4800, 2000, Qt::darkBlue);
        // The painter has to let go of the image before it is saved.
        painter.end();
        ASSERT_TRUE(image.save(large, "PNG"));
    }
    // A file over the cap would be refused for its weight, and the scaling would never be tried.
    ASSERT_LT(QFileInfo(large).size(), kLogoFileCap);

    StudioDataPage* page = f.openStudio();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(test::chooseInFileDialog(page->pickLogoButton(), large));
    ASSERT_TRUE(test::waitUntil([&] { return page->pickLogoButton()->text() == QStringLiteral("Cambiar logo"); }));
    ASSERT_EQ(f.saveName(page, QStringLiteral("Estudio Acosta")),
              QStringLiteral("Los datos del estudio se guardaron correctamente."));
    EXPECT_EQ(page->logoPreview()->pixmap().height(), kLogoPreviewHeight);
    const std::optional<QString> stored = runTask(f.providers->settings().studioSettingsService()->load()).logoPath;
    ASSERT_TRUE(stored);
    // The reader takes the size of the stored file itself, not of the preview. The source is
    // square, so both sides come down to the same limit.
    EXPECT_EQ(QImageReader(*stored).size(), QSize(kLogoStoredSide, kLogoStoredSide));
    EXPECT_EQ(logoCopies(*f.providers), QStringList{QStringLiteral("studio_logo.png")});

    // The next visit with the program's pool taken: the form is there, the logo waits for the pool.
    f.router.go(QStringLiteral("/settings/backup"));
    // Taken before the page is opened, so the decoding cannot finish early. The form must still
    // reach its ready state, which means that loading the settings may not depend on this pool.
    auto held = std::make_unique<test::HeldPool>(workPool());
    page = f.openStudio();
    ASSERT_NE(page, nullptr);
    bool ticked = false;
    QTimer::singleShot(0, page, [&ticked] { ticked = true; });
    EXPECT_TRUE(test::waitUntil([&] { return ticked; }));
    EXPECT_TRUE(page->logoPreview()->pixmap().isNull()) << "decoded on the window's thread";
    EXPECT_EQ(page->logoPreview()->text(), QStringLiteral("Cargando logo…"));
    // The button already offers to change the logo while the image is pending: it depends on a
    // logo being configured, not on its being decoded.
    EXPECT_EQ(page->pickLogoButton()->text(), QStringLiteral("Cambiar logo"));
    held.reset();
    ASSERT_TRUE(test::waitUntil([&] { return !page->logoPreview()->pixmap().isNull(); }));
    EXPECT_EQ(page->logoPreview()->pixmap().height(), kLogoPreviewHeight);
    EXPECT_EQ(page->logoPreview()->text(), QString());
}

// The stored copy lives in a user folder: a FIFO or a link to a device put in its place is refused
// at once when Estudio shows the logo, the card says why, and the window goes on answering.
TEST(StudioDataRouteTest, AStoredLogoThatIsNoFileIsSaidAtOnceOnEachVisit)
{
    // The %1 takes the reason, which differs in each case; the text around it is the same for
    // both.
    const QString said = QStringLiteral("El logo configurado no se puede mostrar: «studio_logo.png»: %1 Cargalo de nuevo.");
    using Kind = test::NoFileAt::Kind;
    const struct {
        Kind kind;
        QString said;
    } cases[] = {
        {Kind::fifo, said.arg(QStringLiteral("Es una tubería (FIFO), no un archivo."))},
        {Kind::linkToZero, said.arg(QStringLiteral("Es un dispositivo, no un archivo."))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind == Kind::fifo ? "a FIFO" : "a link to /dev/zero");
        // Each case gets its own application and home folder, so the object put in place of the
        // first logo cannot affect the second.
        SettingsFixture f;
        const QString image = f.home.root() + QStringLiteral("/logo.png");
        QImage red(8, 4, QImage::Format_RGB32);
        red.fill(Qt::red);
        ASSERT_TRUE(red.save(image, "PNG"));
        StudioDataPage* page = f.openStudio();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(test::chooseInFileDialog(page->pickLogoButton(), image));
        ASSERT_TRUE(test::waitUntil([&] { return page->pickLogoButton()->text() == QStringLiteral("Cambiar logo"); }));
        ASSERT_EQ(f.saveName(page, QStringLiteral("Estudio Acosta")),
                  QStringLiteral("Los datos del estudio se guardaron correctamente."));
        const std::optional<QString> stored =
            runTask(f.providers->settings().studioSettingsService()->load()).logoPath;
        ASSERT_TRUE(stored);
        // The real copy is removed first to free its path, as neither a FIFO nor a link can be
        // created over an existing file.
        ASSERT_TRUE(QFile::remove(*stored));
        const test::NoFileAt noFile(*stored, c.kind);
        // If the replacement could not be made, the page would meet a missing file and the test
        // would be checking another case.
        ASSERT_TRUE(noFile.made());

        f.router.go(QStringLiteral("/settings/backup"));
        QElapsedTimer answered;
        // The clock starts before the page is opened, so the five seconds cover both the
        // navigation and the message about the logo.
        answered.start();
        page = f.openStudio();
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(test::waitUntil([&] { return page->logoPreview()->text() == c.said; }, 5000))
            << page->logoPreview()->text().toStdString();
        EXPECT_LT(answered.elapsed(), 5000) << "the window waited on the file";
        bool ticked = false;
        QTimer::singleShot(0, page, [&ticked] { ticked = true; });
        EXPECT_TRUE(test::waitUntil([&] { return ticked; }, 1000));
        EXPECT_TRUE(page->logoPreview()->pixmap().isNull());
        // A logo that cannot be shown does not lock the form: the rest of the studio's data can
        // still be saved.
        EXPECT_TRUE(page->saveButton()->isEnabled());
    }
}
