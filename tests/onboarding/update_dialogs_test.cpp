/*
 * Tests the dialogs that offer an update and follow its progress, driving them through their real
 * widgets. DialogRig takes the place of the program around them: it holds the published status,
 * records the runs and backups that a dialog asks for, and passes both on as UpdateDialogSources.
 * Widgets are looked up by object name, so renaming one breaks these tests. A click leads through
 * a source callback to the status, whose changes the progress dialog then shows. Some effects
 * arrive only through the event loop, so several tests process events or wait before they check.
 */
#include "onboarding/application/update_status.h"
#include "onboarding/presentation/update_dialogs.h"

#include "core/error.h"
#include "design_system/feedback/feedback_dialog.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>

#include <memory>

using namespace tallyra;
using test::waitUntil;

namespace {

// Two calls with the same arguments give equal values, which lets a test compare the release
// handed to a run with the one it showed. publishedAt is left unset, as no check here depends on
// it.
UpdateInfo releaseInfo(bool mandatory, QString notes = {})
{
    UpdateInfo info;
    info.version = QStringLiteral("2.8.0");
    info.versionCode = 281;
    info.mandatory = mandatory;
    info.downloadUrl = QStringLiteral("https://downloads.example.com/tallyra_2.8.0.exe");
    info.sha256 = QString(64, QLatin1Char('a'));
    info.signature = QStringLiteral("c2ln");
    info.sizeBytes = 45300000;
    info.releaseNotesMd = std::move(notes);
    return info;
}

// A window the dialogs lie over, the published values and what the dialogs started.
struct DialogRig {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    UpdateStatus status;
    // The releases passed to startRun, in order, so its size is also the number of runs begun.
    QList<UpdateInfo> runs;
    // Each run publishes `downloading` at once, as the updater does.
    bool runPublishes = true;
    int backups = 0;
    // Empty lets the backup succeed; other text becomes the message of the StateError that
    // backupNow throws.
    QString backupFailure;

    DialogRig()
    {
        window->resize(1100, 760);
        window->show();
    }

    // The callbacks capture this and the status pointer leads into the rig, so the rig must stay
    // in place and outlive the use of what is returned here.
    UpdateDialogSources sources()
    {
        UpdateDialogSources sources;
        sources.status = &status;
        sources.startRun = [this](const UpdateInfo& info) {
            runs.append(info);
            if (runPublishes)
                status.setState(UpdateState::downloading);
        };
        // A QCoro task starts running as soon as it is called, and nothing in this one suspends,
        // so the counter has already risen when the call returns. A thrown error is kept in the
        // task and reaches the caller when it awaits the result.
        sources.backupNow = [this]() -> QCoro::Task<QString> {
            ++backups;
            if (!backupFailure.isEmpty())
                throw StateError(backupFailure);
            co_return QStringLiteral("/home/estudio/Documentos/tallyra/backups/tallyra_2026-12-15.db");
        };
        return sources;
    }
};

// Gives null when no descendant has both this name and this type. The tests use that to assert
// that a widget was not created at all, which is stricter than being hidden.
template <typename T = QWidget>
T* child(QWidget* dialog, const char* name)
{
    return dialog->findChild<T*>(QLatin1String(name));
}

// A missing label yields a marker text, so the comparison fails with a readable message instead of
// dereferencing null.
QString textOf(QWidget* dialog, const char* name)
{
    auto* label = child<QLabel>(dialog, name);
    return label ? label->text() : QStringLiteral("(missing)");
}

// isVisibleTo tells whether the widget would show if the dialog did, so the answer does not depend
// on the dialog being on screen. A missing widget counts as not shown.
bool shows(QWidget* dialog, const char* name)
{
    QWidget* widget = child(dialog, name);
    return widget && widget->isVisibleTo(dialog);
}

// Waits because a feedback dialog may open only after the event loop has run. The result is null
// if none became visible in time, so callers assert on it before use; if several are visible, the
// last one found is returned.
FeedbackDialog* visibleFeedback(QWidget* window)
{
    FeedbackDialog* found = nullptr;
    waitUntil([&] {
        for (FeedbackDialog* dialog : window->findChildren<FeedbackDialog*>()) {
            if (dialog->isVisible())
                found = dialog;
        }
        return found != nullptr;
    });
    return found;
}

} // namespace

TEST(UpdateModalTest, AnOptionalUpdateCanBeClosedWithoutStartingAnything)
{
    DialogRig rig;
    rig.status.setInfo(releaseInfo(false));
    rig.status.setState(UpdateState::available);
    // A QPointer becomes null once the dialog is destroyed, which lets the tests tell a closed
    // dialog from a deleted one.
    QPointer<UpdateModal> modal = showUpdateModal(rig.window.get(), releaseInfo(false), rig.sources());

    EXPECT_EQ(textOf(modal, "updateModalTitle"), QStringLiteral("Actualización disponible: 2.8.0"));
    EXPECT_EQ(textOf(modal, "updateModalLead"),
              QStringLiteral("Hay una nueva versión disponible. Podés actualizar ahora o cerrar y continuar usando la app."));
    EXPECT_FALSE(child(modal, "updateModalNotes")) << "empty notes get no area";
    EXPECT_FALSE(child(modal, "updateModalBackup"));
    EXPECT_FALSE(shows(modal, "updateModalBackupDone"));
    EXPECT_TRUE(modal->isDismissible());

    child<QPushButton>(modal, "updateModalClose")->click();
    // No events are processed between the click and this check, so the dialog has to hide within
    // the click itself.
    EXPECT_FALSE(modal->isVisible());
    EXPECT_TRUE(rig.runs.isEmpty());
    EXPECT_EQ(rig.status.state(), UpdateState::available);

    // Escape (a tap outside does the same) closes it too, and starts nothing either.
    modal = showUpdateModal(rig.window.get(), releaseInfo(false), rig.sources());
    modal->reject();
    EXPECT_FALSE(modal->isVisible());
    EXPECT_TRUE(rig.runs.isEmpty());
}

TEST(UpdateModalTest, UpdatingClosesTheDialogFirstThenStartsTheRun)
{
    DialogRig rig;
    const UpdateInfo info = releaseInfo(false);
    QPointer<UpdateModal> modal = showUpdateModal(rig.window.get(), info, rig.sources());
    bool closedBeforeRun = false;
    // The lambda runs while the dialog reports that it finished; an empty list at that moment
    // proves the run had not begun. The flag starts as false, so a dialog that never finishes
    // fails the test too.
    QObject::connect(modal, &QDialog::finished, [&] { closedBeforeRun = rig.runs.isEmpty(); });

    child<QPushButton>(modal, "updateModalUpdate")->click();
    EXPECT_TRUE(closedBeforeRun);
    ASSERT_EQ(rig.runs.size(), 1);
    EXPECT_EQ(rig.runs.at(0), info);
    EXPECT_FALSE(modal->isVisible());
}

TEST(UpdateModalTest, AMandatoryUpdateCannotBeDismissedAndOffersABackupFirst)
{
    DialogRig rig;
    QPointer<UpdateModal> modal = showUpdateModal(rig.window.get(), releaseInfo(true), rig.sources());

    EXPECT_EQ(textOf(modal, "updateModalTitle"), QStringLiteral("Actualización requerida"));
    EXPECT_EQ(textOf(modal, "updateModalLead"),
              QStringLiteral("La versión 2.8.0 es obligatoria. Actualizá ahora para continuar usando la aplicación."));
    EXPECT_FALSE(child(modal, "updateModalClose"));
    EXPECT_FALSE(modal->isDismissible());
    // QDialog takes this same path for Escape, so a mandatory update has to ignore it. Events are
    // processed next so that a close which was merely queued would show up as well.
    modal->reject();
    QCoreApplication::processEvents();
    ASSERT_FALSE(modal.isNull());
    EXPECT_TRUE(modal->isVisible());

    auto* backup = child<QPushButton>(modal, "updateModalBackup");
    ASSERT_TRUE(backup);
    EXPECT_EQ(backup->text(), QStringLiteral("Hacer backup primero"));
    backup->click();
    // The feedback comes from an asynchronous backup, so it is awaited and not expected right
    // after the click.
    FeedbackDialog* done = visibleFeedback(rig.window.get());
    ASSERT_TRUE(done);
    EXPECT_EQ(child<QLabel>(done, "feedbackDialogTitle")->text(), QStringLiteral("Backup completo"));
    EXPECT_EQ(child<QLabel>(done, "feedbackDialogMessage")->text(), QStringLiteral("Backup guardado en:"));
    EXPECT_TRUE(child<QWidget>(done, "feedbackDialogDetails"));
    // The modal keeps its own record of the success and shows it in its own label, so the hint
    // does not depend on the feedback dialog staying open.
    EXPECT_TRUE(modal->backupDone());
    EXPECT_TRUE(shows(modal, "updateModalBackupDone"));
    EXPECT_EQ(rig.backups, 1);
    EXPECT_TRUE(rig.runs.isEmpty()) << "the dialog stays for the user to update";
    done->finish();
}

TEST(UpdateModalTest, AFailedBackupIsShownAndTheDialogStaysUsable)
{
    DialogRig rig;
    rig.backupFailure = QStringLiteral("disk full");
    QPointer<UpdateModal> modal = showUpdateModal(rig.window.get(), releaseInfo(true), rig.sources());
    child<QPushButton>(modal, "updateModalBackup")->click();

    FeedbackDialog* failed = visibleFeedback(rig.window.get());
    ASSERT_TRUE(failed);
    EXPECT_EQ(child<QLabel>(failed, "feedbackDialogTitle")->text(), QStringLiteral("Error al generar backup"));
    // The user sees the error with its class name in front, not just the "disk full" given to the
    // rig.
    EXPECT_EQ(child<QLabel>(failed, "feedbackDialogMessage")->text(), QStringLiteral("StateError: disk full"));
    failed->finish();
    // A failed backup must neither close the modal nor block it: the backup is an offer, not a
    // condition, so the update button still starts a run.
    ASSERT_FALSE(modal.isNull());
    EXPECT_FALSE(modal->backupDone());
    EXPECT_FALSE(shows(modal, "updateModalBackupDone"));
    child<QPushButton>(modal, "updateModalUpdate")->click();
    EXPECT_EQ(rig.runs.size(), 1);
}

TEST(UpdateModalTest, ReleaseNotesScrollWithinTheirArea)
{
    DialogRig rig;
    QString longNotes;
    for (int i = 1; i <= 80; ++i)
        longNotes += QStringLiteral("- Mejora número %1 en la cuenta corriente de clientes con nombres muy largos\n").arg(i);
    const struct {
        QString notes;
        bool scrolls;
    } cases[] = {{QStringLiteral("## Novedades\n\n- Un arreglo"), false}, {longNotes, true}};
    for (const auto& c : cases) {
        QPointer<UpdateModal> modal = showUpdateModal(rig.window.get(), releaseInfo(false, c.notes), rig.sources());
        auto* notes = child<QTextBrowser>(modal, "updateModalNotes");
        ASSERT_TRUE(notes);
        EXPECT_LE(notes->height(), 240);
        EXPECT_EQ(notes->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // The bar is shown in both cases because of its policy, so its visibility says nothing
        // about the content. A maximum above zero means that the text is taller than the visible
        // area.
        EXPECT_EQ(notes->verticalScrollBar()->maximum() > 0, c.scrolls);
        // Closed before the next case opens its own, so that two modals do not lie over the window
        // together.
        modal->finish();
    }
}

TEST(UpdateProgressDialogTest, EachStateHasItsTitleAndText)
{
    DialogRig rig;
    rig.status.setInfo(releaseInfo(false));
    // The state leaves idle before the dialog opens, since a return to idle is what closes it.
    rig.status.setState(UpdateState::downloading);
    QPointer<UpdateProgressDialog> dialog = showUpdateProgressDialog(rig.window.get(), rig.sources());
    EXPECT_FALSE(dialog->isDismissible());

    const struct {
        UpdateState state;
        const char* title;
        const char* text;
        bool bar;
    } cases[] = {
        {UpdateState::downloading, "Descargando actualización", "Descargando - / 45.3 MB", true},
        {UpdateState::verifying, "Verificando integridad", "Verificando integridad...", false},
        {UpdateState::ready, "Listo", "Listo. Cerrando aplicación...", false},
        {UpdateState::error, "Error al actualizar",
         "Ocurrió un error durante la actualización. Verificá tu conexión a internet e intentá de nuevo.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The first case repeats the state already set, so the dialog must be right without a real
        // change; the later cases test how it follows one.
        rig.status.setState(c.state);
        EXPECT_EQ(textOf(dialog, "updateProgressTitle"), QString::fromUtf8(c.title));
        QString shown;
        // The label is found by the start of its name, as the rest of the name may vary. If none
        // matches, shown stays empty and the comparison fails.
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            if (label->objectName().startsWith(QLatin1String("updateProgressText")))
                shown = label->text();
        }
        EXPECT_EQ(shown, QString::fromUtf8(c.text));
        // This tests existence, not visibility: the bar from downloading has to be gone in the
        // next state, not merely hidden. In the same way, the retry button exists only in the
        // error state.
        EXPECT_EQ(child(dialog, "updateProgressBar") != nullptr, c.bar);
        EXPECT_EQ(child(dialog, "updateProgressRetry") != nullptr, c.state == UpdateState::error);
    }
    // Only the return to idle closes it.
    rig.status.setState(UpdateState::idle);
    // The dialog outlives the change itself and disappears only once events run. That delay is
    // what lets a retry pass through idle without losing the dialog.
    EXPECT_FALSE(dialog.isNull());
    EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }));
}

TEST(UpdateProgressDialogTest, TheSizeIsShownInMegabytesWithOneDecimal)
{
    UpdateInfo info = releaseInfo(false);
    // A megabyte is 1,000,000 bytes here, rounded to one decimal. 45349999 bytes are 45.349999 and
    // become 45.3, while 123456789012 bytes are 123456.789012 and become 123456.8. A size as small
    // as 999 bytes shows as 0.0.
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {{45300000, "45.3 MB"}, {45349999, "45.3 MB"}, {999, "0.0 MB"}, {1000000, "1.0 MB"}, {123456789012, "123456.8 MB"}};
    for (const auto& c : cases) {
        info.sizeBytes = c.bytes;
        EXPECT_EQ(UpdateProgressDialog::sizeText(info), QString::fromLatin1(c.text));
    }
    // Without a release there is no size, so a dash takes the place of the number and the unit
    // stays.
    EXPECT_EQ(UpdateProgressDialog::sizeText(std::nullopt), QStringLiteral("— MB"));
}

TEST(UpdateProgressDialogTest, RetryRestartsTheRunAndTheDialogFollowsIt)
{
    DialogRig rig;
    rig.status.setState(UpdateState::downloading);
    rig.status.setState(UpdateState::error);
    QPointer<UpdateProgressDialog> dialog = showUpdateProgressDialog(rig.window.get(), rig.sources());

    // Nothing published: nothing to retry.
    auto* retry = child<QPushButton>(dialog, "updateProgressRetry");
    ASSERT_TRUE(retry);
    EXPECT_FALSE(retry->isEnabled());

    const UpdateInfo info = releaseInfo(false);
    rig.status.setInfo(info);
    // Looked up again because publishing the release may rebuild the dialog's content, after which
    // the earlier pointer could refer to a deleted button.
    retry = child<QPushButton>(dialog, "updateProgressRetry");
    ASSERT_TRUE(retry && retry->isEnabled());
    QList<UpdateState> seen;
    // Connected only now, so the list holds just the changes caused by the click and none from the
    // setup above.
    QObject::connect(&rig.status, &UpdateStatus::stateChanged, [&](UpdateState, UpdateState now) { seen.append(now); });
    retry->click();
    // Retry first puts the status back to idle and then calls startRun, which publishes
    // downloading within the same click. Both steps must be seen, in this order.
    EXPECT_EQ(seen, (QList<UpdateState>{UpdateState::idle, UpdateState::downloading}));
    ASSERT_EQ(rig.runs.size(), 1);
    EXPECT_EQ(rig.runs.at(0), info);
    // The new run took over before the frame: the dialog stays and shows it.
    QCoreApplication::processEvents();
    // A second pass also runs work queued during the first, so a close prompted by the brief idle
    // state would have had its chance before the check below.
    QCoreApplication::processEvents();
    ASSERT_FALSE(dialog.isNull());
    EXPECT_EQ(textOf(dialog, "updateProgressTitle"), QStringLiteral("Descargando actualización"));
}
