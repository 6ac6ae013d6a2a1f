// What the window says where it used to show English: Qt's own dialogs, a keyring that cannot
// be read, the folder a file dialog opens in. Reached through the settings pages the window
// builds, over the application's providers.
#include "app_test_support.h"
#include "app/providers.h"
#include "platform/keychain_secure_store.h"
#include "platform/ui/qt_translations.h"
#include "settings/presentation/backup_panel.h"
#include "settings/presentation/settings_pages.h"
#include "support/temp_home.h"
#include "support/wait_until.h"
#include "whatsapp/presentation/whatsapp_banners.h"
#include "whatsapp/presentation/whatsapp_connection_screen.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace tallyra;
using test::waitUntil;

namespace {

// A keyring that cannot be read, as on a desktop whose keyring service is not running.
class BrokenKeyring final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // The co_return below is never reached, but it makes this function a coroutine. The
        // exception is therefore kept in the task and thrown where the task is awaited, not at the
        // call.
        throw SecureStoreException(QStringLiteral("read \"") + key + QStringLiteral("\": Unknown error"));
        co_return std::nullopt;
    }
    QCoro::Task<void> write(QString key, QString) override
    {
        // As in read(), the co_return that follows turns the throw into a failure of the awaited
        // task.
        throw SecureStoreException(QStringLiteral("write \"") + key + QStringLiteral("\": Unknown error"));
        co_return;
    }
    QCoro::Task<void> remove(QString) override { co_return; }
};

// Every text a label of the widget shows, joined.
QString labelTexts(const QWidget* widget)
{
    QStringList texts;
    // The search goes through all levels of children and takes hidden labels too, so a text that
    // is not on screen at the moment is also caught.
    for (const QLabel* label : widget->findChildren<QLabel*>())
        texts << label->text();
    return texts.join(QStringLiteral(" | "));
}

// Filled from a timer callback that holds a reference to it, so it must live until the dialog has
// been read.
struct SeenDialog {
    QString directory;
    QStringList labels;
    QStringList buttons;
};

// Reads the file dialog that opens next, then cancels it.
void readNextFileDialog(SeenDialog& seen)
{
    // Must be queued before the click that opens the dialog. It then runs from the event loop,
    // even if the click does not return until the dialog is closed.
    QTimer::singleShot(0, [&seen] {
        QFileDialog* dialog = nullptr;
        // A failed assertion leaves only this callback, not the test. The labels then stay empty
        // and the test's own wait fails as well.
        ASSERT_TRUE(
            waitUntil([&] { return (dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())); }));
        seen.directory = dialog->directory().absolutePath();
        // These are the object names inside Qt's own file dialog. A native dialog of the desktop
        // has no such child widgets.
        for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
            seen.labels << dialog->findChild<QLabel*>(QString::fromLatin1(name))->text();
        for (const QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons())
            seen.buttons << button->text();
        dialog->reject();
    });
}

} // namespace

TEST(SpanishTextsTest, TheRestoreDialogSpeaksSpanishAndOpensInTheBackupsFolder)
{
    // Has to come before any dialog is built, because Qt's widgets take their texts when they are
    // created.
    ASSERT_FALSE(installQtTranslations(*qApp).isEmpty()) << "qtbase_es.qm (qt6-translations-l10n) is missing";
    test::TempHome home;
    Providers providers(overridesFor(home));
    QWidget window;
    window.resize(1200, 800);
    auto* page = buildSettingsSectionPage(SettingsSection::backup, providers);
    // The window now owns the page. It is declared after the providers and so is destroyed first,
    // taking the page with it while the providers still exist.
    page->setParent(&window);
    window.show();
    BackupPanel* panel = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (panel = page->findChild<BackupPanel*>()) != nullptr; }));
    // The default backups folder, as the first backup makes it.
    const QString backups = home.sharedPaths()->documentsProductDir() + QStringLiteral("/backups");
    QDir().mkpath(backups);

    SeenDialog seen;
    readNextFileDialog(seen);
    panel->restoreButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !seen.labels.isEmpty(); }));
    // Canonical paths resolve links, so a temporary folder reached through one still compares
    // equal. For a folder that does not exist the result is empty, which is why the folder is made
    // above.
    EXPECT_EQ(QDir(seen.directory).canonicalPath(), QDir(backups).canonicalPath());
    EXPECT_EQ(seen.labels,
              (QStringList{QStringLiteral("Ver en:"), QStringLiteral("&Nombre de fichero:"),
                           QStringLiteral("Ficheros de tipo:")}));
    // The keyboard marks are taken out: a button text such as "&Cancelar" is compared as
    // "Cancelar".
    EXPECT_EQ(seen.buttons.join(u',').remove(u'&'), QStringLiteral("Restaurar,Cancelar"));
}

TEST(SpanishTextsTest, AKeyringThatCannotBeReadIsASpanishSentenceOnTheWhatsAppPage)
{
    test::TempHome home;
    Providers::Overrides overrides = overridesFor(home);
    // Set before the providers are built, since they take the overrides over.
    overrides.secureStore = std::make_shared<BrokenKeyring>();
    Providers providers(std::move(overrides));
    std::unique_ptr<QWidget> page(buildSettingsSectionPage(SettingsSection::whatsapp, providers));
    page->resize(1200, 800);
    page->show();
    auto* screen = page->findChild<WhatsAppConnectionScreen*>();
    ASSERT_NE(screen, nullptr);
    WhatsAppBanner* banner = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (banner = screen->findChild<WhatsAppBanner*>()) != nullptr; }));
    const QString shown = banner->textLabel()->text();
    EXPECT_EQ(shown,
              QStringLiteral("No se pudo leer el llavero del sistema, donde Tallyra guarda sus claves. "
                             "Verificá que el llavero de tu sesión esté desbloqueado y volvé a intentar."));
    // Catches the raw text of the exception showing up in some other label of the screen, beside
    // the banner.
    EXPECT_FALSE(labelTexts(screen).contains(QStringLiteral("Exception"))) << labelTexts(screen).toStdString();
}
