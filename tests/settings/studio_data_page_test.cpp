#include "fake_file_picker.h"
#include "settings_pages_support.h"
#include "settings_test_db.h"

#include "settings/application/studio_settings_service.h"
#include "settings/infrastructure/drift_studio_settings_repository.h"
#include "settings/presentation/studio_data_page.h"
#include "shared/logging/scoped_log_capture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tallyra::test {
namespace {

using Field = StudioDataPage::Field;

struct StudioPageHarness {
    SettingsTestDb t;
    std::shared_ptr<StudioSettingsService> service = std::make_shared<StudioSettingsService>(
        std::make_shared<DriftStudioSettingsRepository>(t.clock), t.home.sharedPaths(), t.db);
    std::shared_ptr<FakeFilePicker> picker = std::make_shared<FakeFilePicker>();
    int invalidations = 0;
    std::unique_ptr<StudioDataPage> page;

    void open()
    {
        StudioDataPageDeps deps;
        deps.service = service;
        deps.loadSettings = [s = service] { return s->load(); };
        deps.invalidateSettings = [this] { ++invalidations; };
        deps.filePicker = picker;
        page = std::make_unique<StudioDataPage>(std::move(deps));
        page->resize(900, 900);
        page->show();
        waitUntil([&] { return page->shownState() == 2; });
    }

    StudioSettings stored() { return runTask(service->load()); }

    // Presses save and accepts the outcome dialog it ends in; gives that dialog's title.
    QString saveAndClose(QString* message = nullptr)
    {
        page->saveButton()->click();
        FeedbackDialog* dialog = waitForFeedback(page.get());
        if (!dialog)
            return {};
        const QString title = feedbackTitle(dialog);
        if (message)
            *message = feedbackMessage(dialog);
        acceptFeedback(dialog);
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
        h.page->field(Field::name)->setText(QStringLiteral("Estudio"));
        h.page->field(c.field)->setText(c.text);
        EXPECT_EQ(h.page->validate(), c.message.isEmpty()) << c.text.toStdString();
        EXPECT_EQ(h.page->fieldError(c.field), c.message) << c.text.toStdString();
        h.page->field(c.field)->clear();
    }

    // A failing check saves nothing.
    h.page->field(Field::name)->setText(QStringLiteral("Estudio"));
    h.page->field(Field::cuit)->setText(QStringLiteral("20-12345678-5"));
    h.page->saveButton()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(h.page->isSaving());
    EXPECT_EQ(h.t.query(QStringLiteral("SELECT COUNT(*) FROM studio_settings")).scalar(), db::SqlValue(qint64(0)));
}

TEST(StudioDataPageTest, SavesTheFormUnderTheOverlayAndKeepsTheStoredEmailWhenBlank)
{
    StudioPageHarness h;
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

    h.page->field(Field::name)->setText(QStringLiteral("  Estudio Nuevo  "));
    h.page->field(Field::cuit)->clear();
    h.page->field(Field::address)->setText(QStringLiteral("   "));
    h.page->field(Field::phone)->clear();
    h.page->field(Field::email)->clear();
    h.page->ivaBox()->setCurrentIndex(1);
    h.page->legendField()->setPlainText(QStringLiteral(" Gracias "));
    h.page->headerSwitches().at(1)->setChecked(false); // "Dirección"

    h.page->saveButton()->click();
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
    EXPECT_EQ(saved.name, QStringLiteral("Estudio Nuevo"));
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
    h.picker->fileAnswer = QDir(h.t.home.root()).filePath(QStringLiteral("falta.png"));
    h.page->pickLogoButton()->click();
    EXPECT_EQ(h.page->pickLogoButton()->text(), QStringLiteral("Cambiar logo"));
    EXPECT_EQ(h.page->logoPreview()->text(), QStringLiteral("El logo configurado ya no existe en disco."));

    QString message;
    EXPECT_EQ(h.saveAndClose(&message), QStringLiteral("No se pudieron guardar los datos"));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(h.t.query(QStringLiteral("SELECT COUNT(*) FROM studio_settings")).scalar(), db::SqlValue(qint64(0)));
    EXPECT_EQ(h.invalidations, 0);

    // "Quitar logo" drops the unsaved choice: the next save copies nothing and succeeds.
    h.page->removeLogoButton()->click();
    EXPECT_EQ(h.page->logoPreview()->text(), QStringLiteral("Sin logo cargado"));
    EXPECT_FALSE(h.page->removeLogoButton()->isVisibleTo(h.page.get()));
    EXPECT_EQ(h.saveAndClose(), QStringLiteral("Datos guardados"));
    EXPECT_EQ(h.stored().name, QStringLiteral("Estudio"));
    EXPECT_FALSE(h.stored().logoPath);
}

TEST(StudioDataPageTest, AFullDiskShowsTheErrorDialogKeepsSavingUntilItClosesAndLogsTheCause)
{
    StudioPageHarness h;
    h.open();
    // The file may not grow: the long legend needs new pages, as on a full disk.
    h.t.exec(QStringLiteral("PRAGMA max_page_count = 1"));
    ScopedLogCapture log;
    h.page->field(Field::name)->setText(QStringLiteral("Estudio"));
    h.page->legendField()->setPlainText(QString(20000, QLatin1Char('l')));
    h.page->saveButton()->click();
    FeedbackDialog* failed = waitForFeedback(h.page.get());
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(feedbackTitle(failed), QStringLiteral("No se pudieron guardar los datos"));
    EXPECT_TRUE(feedbackMessage(failed).contains(QStringLiteral("database or disk is full")))
        << feedbackMessage(failed).toStdString();
    EXPECT_TRUE(h.page->isSaving()) << "until the failure has been seen";
    EXPECT_FALSE(h.page->saveButton()->isEnabled());
    const QList<LogRecord> records = log.recordsOf(QStringLiteral("tallyra.screen_write"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].level, LogLevel::warning);
    EXPECT_TRUE(records[0].message.startsWith(QStringLiteral("StudioDataPage.save failed: SqliteException")))
        << records[0].message.toStdString();
    EXPECT_TRUE(records[0].message.contains(QStringLiteral("database or disk is full")));

    acceptFeedback(failed);
    ASSERT_TRUE(waitUntil([&] { return !h.page->isSaving(); }));
    EXPECT_TRUE(h.page->saveButton()->isEnabled());
    EXPECT_EQ(h.page->saveButton()->text(), QStringLiteral("Guardar datos del estudio"));
    EXPECT_EQ(h.page->legendField()->toPlainText().size(), 20000);
    EXPECT_EQ(h.invalidations, 0);
    h.t.exec(QStringLiteral("PRAGMA max_page_count = 1073741823"));
    EXPECT_EQ(h.t.query(QStringLiteral("SELECT COUNT(*) FROM studio_settings")).scalar(), db::SqlValue(qint64(0)));
}

TEST(StudioDataPageTest, AChosenLogoIsCopiedOnSaveAndRemovedLaterOnRequest)
{
    StudioPageHarness h;
    h.open();
    const QString source = QDir(h.t.home.root()).filePath(QStringLiteral("Marca.PNG"));
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(source, "PNG"));
    h.page->field(Field::name)->setText(QStringLiteral("Estudio"));
    h.picker->fileAnswer = source;
    h.page->pickLogoButton()->click();
    EXPECT_EQ(h.picker->lastTypes.label, QStringLiteral("Imágenes"));
    EXPECT_EQ(h.picker->lastTypes.extensions, (QStringList{"png", "jpg", "jpeg"}));
    EXPECT_EQ(h.saveAndClose(), QStringLiteral("Datos guardados"));
    const std::optional<QString> logo = h.stored().logoPath;
    ASSERT_TRUE(logo);
    EXPECT_TRUE(logo->endsWith(QStringLiteral("studio_logo.png")));
    EXPECT_TRUE(QFile::exists(*logo));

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
    deps.service = h.service;
    deps.loadSettings = []() -> QCoro::Task<StudioSettings> {
        throw StateError(QStringLiteral("sin base"));
        co_return StudioSettings{};
    };
    deps.filePicker = h.picker;
    StudioDataPage failing(std::move(deps));
    EXPECT_TRUE(waitUntil([&] { return failing.shownState() == 1; }));
}


// The CUIT and the phone are typed as digits and shown in their masks; a message under the
// e-mail leaves the phone where it was; the free fields refuse a pasted 5,000-character text.
TEST(StudioDataPageTest, MasksShapeTypedDigitsAndAMessageKeepsTheRowInLine)
{
    StudioPageHarness h;
    h.open();
    QTest::keyClicks(h.page->field(Field::cuit), QStringLiteral("20123456786"));
    EXPECT_EQ(h.page->field(Field::cuit)->text(), QStringLiteral("20-12345678-6"));
    QTest::keyClicks(h.page->field(Field::phone), QStringLiteral("1112345678"));
    EXPECT_EQ(h.page->field(Field::phone)->text(), QStringLiteral("+54 11 1234-5678"));
    EXPECT_EQ(StudioDataPage::cuitMask(), QStringLiteral("##-########-#"));
    EXPECT_EQ(StudioDataPage::phoneMask(), QStringLiteral("+54 ## ####-####"));

    QLineEdit* phone = h.page->field(Field::phone);
    const int phoneTop = phone->mapTo(h.page.get(), QPoint(0, 0)).y();
    h.page->field(Field::name)->setText(QStringLiteral("Estudio"));
    h.page->field(Field::email)->setText(QStringLiteral("no-es-email"));
    EXPECT_FALSE(h.page->validate());
    QCoreApplication::processEvents();
    EXPECT_EQ(phone->mapTo(h.page.get(), QPoint(0, 0)).y(), phoneTop);
    EXPECT_EQ(h.page->field(Field::email)->mapTo(h.page.get(), QPoint(0, 0)).y(), phoneTop);

    const QString pasted(5000, QLatin1Char('x'));
    for (const Field field : {Field::name, Field::address, Field::email, Field::sitioWeb}) {
        QLineEdit* edit = h.page->field(field);
        edit->clear();
        edit->insert(pasted);
        EXPECT_TRUE(edit->text().isEmpty()) << int(field);
    }
}

} // namespace
} // namespace tallyra::test
