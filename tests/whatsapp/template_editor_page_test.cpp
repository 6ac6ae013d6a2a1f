/*
 * Drives the template editor page through its real widgets, from loading a template to submitting
 * it. EditorRig supplies the page's dependencies: reads go to the test database and can be made to
 * fail, while submissions are recorded, optionally held by a SubmissionGate, and then answered by
 * a function the test may replace. A test sets these up and stores its templates before calling
 * open(), which returns once loading has ended. After a successful submission the page is deleted,
 * so what is checked from then on are the rig's counters and the window's snack bar.
 */
#include "whatsapp_test_support.h"

#include "design_system/feedback/error_state.h"
#include "design_system/feedback/snack_bar.h"
#include "support/wait_until.h"
#include "support/shown_dialog.h"
#include "whatsapp/application/template_repository.h"
#include "whatsapp/application/template_submission_service.h"
#include "whatsapp/domain/meta_api_errors.h"
#include "whatsapp/presentation/buttons_builder.h"
#include "whatsapp/presentation/template_editor_page.h"
#include "whatsapp/presentation/template_preview.h"
#include "whatsapp/presentation/variables_manager.h"
#include "whatsapp/whatsapp_module_internals.h"

#include <QCoro/QCoroSignal>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace tallyra;
using test::runTask;

namespace {

// A fixed creation time, so that a resubmission can be seen to keep it while the update time moves
// to the rig's clock.
const QDateTime kEditorCreated(QDate(2026, 2, 10), QTime(8, 0), Qt::UTC);

// Builds a template that passes validation: the body's variables run from {{1}} to {{2}}. The
// version is 2 so that a fall back to 1 on resubmission can be noticed.
MessageTemplate editorTemplate(const QString& id, TemplateStatus status, std::optional<QString> metaId = std::nullopt)
{
    MessageTemplate::Fields f;
    f.id = id;
    f.metaId = std::move(metaId);
    f.name = QStringLiteral("recordatorio_pago");
    f.language = QStringLiteral("es_AR");
    f.bodyText = QStringLiteral("Hola {{1}}, su saldo es {{2}}.");
    f.headerText = QStringLiteral("Aviso");
    f.footer = QStringLiteral("Estudio Pérez");
    f.buttons = {TemplateButton(QStringLiteral("URL"), QStringLiteral("Pagar"), QStringLiteral("https://pago.example"))};
    f.status = std::move(status);
    // Read from f.status, because the parameter was moved from on the line above.
    f.rejectionReason = f.status.isRejected() ? std::optional<QString>(f.status.reason()) : std::nullopt;
    f.createdAt = kEditorCreated;
    f.updatedAt = kEditorCreated;
    f.version = 2;
    return MessageTemplate(std::move(f));
}

// Holds a submission until the test lets it go.
class SubmissionGate final : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void released();
};

// The page belongs to the window. The QPointer to it turns null when the page is deleted, whether
// by the close callback or by a test, and the helpers below rely on that.
struct EditorRig : test::WhatsAppRig {
    std::shared_ptr<TemplateRepository> store = internals(*module).templateRepository();
    QWidget window;
    QPointer<TemplateEditorPage> page;
    QList<MessageTemplate> submitted;
    // What each submission does, in turn: the stored template it returns, or what it throws.
    std::function<MessageTemplate(const MessageTemplate&)> answer = [](const MessageTemplate& t) {
        // By default a submission succeeds and the template comes back pending.
        return t.copyWith({.status = TemplateStatus::pending()});
    };
    // Null lets submissions run straight through. The rig does not own the gate, so a test must
    // keep it alive while a submission waits on it.
    SubmissionGate* gate = nullptr;
    int reads = 0;
    // How many of the coming reads throw; each failure uses one up, so with 1 the first read fails
    // and a retry succeeds.
    int readFailures = 0;
    int closes = 0;
    int templatesChanged = 0;

    EditorRig() { window.resize(1200, 900); }

    void store_(const MessageTemplate& t) { runTask(store->createTemplate(db, t)); }

    // Replaces no earlier page: a test that opens twice deletes the first page itself. An id of
    // std::nullopt opens the form for a new template.
    TemplateEditorPage& open(std::optional<QString> id, bool forceDraft = false)
    {
        TemplateEditorPageDeps deps;
        deps.loadTemplate = [this](QString templateId) -> QCoro::Task<std::optional<MessageTemplate>> {
            // Counted before it can fail, so a failed read and its retry make 2.
            ++reads;
            if (readFailures > 0) {
                --readFailures;
                throw db::DatabaseClosedException(QStringLiteral("la base está cerrada"));
            }
            auto read = store->findTemplateById(db, templateId);
            co_return co_await std::move(read);
        };
        deps.submit = [this](MessageTemplate t) -> QCoro::Task<MessageTemplate> {
            // Recorded before the gate, so a submission still being held is already counted.
            submitted.append(t);
            if (gate)
                co_await qCoro(gate, &SubmissionGate::released);
            // If the answer throws, the exception reaches the page through the awaited task, just
            // as a failing service's would.
            co_return answer(t);
        };
        deps.templatesChanged = [this] { ++templatesChanged; };
        deps.close = [this] {
            ++closes;
            // The page is destroyed inside its own callback, so the page must not touch its
            // members after calling close.
            delete page;
        };
        // The rig's clock, so tests can compare the dates of a submitted template with nowUtc()
        // exactly.
        deps.clock = clock;
        page = new TemplateEditorPage(std::move(deps), std::move(id), forceDraft, &window);
        page->resize(window.size());
        window.show();
        page->show();
        // Ends on a failed load as well as on a good one; a test that cares checks shown() itself.
        EXPECT_TRUE(test::waitUntil([&] { return page->shown() != TemplateEditorPage::Shown::loading; }));
        return *page;
    }

    template <typename T>
    T* child(const char* name) const
    {
        // Null once the page is gone, and also when the name or the widget type does not match.
        return page ? page->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    QLineEdit* name() const { return child<QLineEdit>("templateName"); }
    QPlainTextEdit* body() const { return child<QPlainTextEdit>("templateBody"); }
    QLineEdit* header() const { return child<QLineEdit>("templateHeader"); }
    QLineEdit* footer() const { return child<QLineEdit>("templateFooter"); }
    QPushButton* submitButton() const { return child<QPushButton>("templateSubmit"); }
    // Asks whether the widget would show if the page did, so hidden sections in between count as
    // hidden. A widget that does not exist is reported as not shown too.
    bool shows(const char* name) const
    {
        QWidget* widget = child<QWidget>(name);
        return widget && widget->isVisibleTo(page);
    }
    // An empty string stands for no error: the label is hidden or absent.
    QString error(const char* name) const
    {
        // Its own visibility: the header and footer sections may be closed.
        auto* label = child<QLabel>(name);
        return label && !label->isHidden() ? label->text() : QString();
    }
    // Looked up from the window and not from the page, because the message has to be readable
    // after the page has closed.
    QString snack() const
    {
        auto* host = window.findChild<SnackBarHost*>();
        return host && host->current() ? host->current()->request().message : QString();
    }
    SnackBar* snackBar() const
    {
        auto* host = window.findChild<SnackBarHost*>();
        return host ? host->current() : nullptr;
    }
    // Changing the index from code does not emit activated, which QComboBox keeps for the user's
    // own choice, so the signal is sent by hand.
    void chooseCategory(const char* code)
    {
        QComboBox* box = child<QComboBox>("templateCategory");
        const int row = box->findText(QString::fromLatin1(code));
        box->setCurrentIndex(row);
        Q_EMIT box->activated(row);
    }
    // The open question, if any (an answered one waits hidden for its deletion).
    QDialog* confirmation() const
    {
        return test::shownDialog(&window, QStringLiteral("resubmitConfirm"));
    }
    // A page that is gone counts as settled, since a successful submission closes it; testing that
    // first also avoids calling through a null pointer.
    bool settleSubmission()
    {
        return test::waitUntil([&] { return !page || !page->isSubmitting(); });
    }
};

TEST(TemplateEditorPageTest, ANewTemplateStartsEmptyAndNeedsANameAndABody)
{
    EditorRig rig;
    TemplateEditorPage& page = rig.open(std::nullopt);
    // With no id there is nothing to look up, so the store is not read.
    EXPECT_EQ(rig.reads, 0);
    EXPECT_EQ(rig.child<QLabel>("templateEditorTitle")->text(), QStringLiteral("Nuevo template"));
    EXPECT_EQ(rig.child<QComboBox>("templateLanguage")->currentText(), QStringLiteral("es_AR - Español (Argentina)"));
    EXPECT_EQ(rig.child<QComboBox>("templateCategory")->currentText(), QStringLiteral("UTILITY"));
    EXPECT_EQ(rig.child<QLabel>("templateNameHelper")->text(), QStringLiteral("Solo letras minúsculas, números y guiones bajos"));
    // An untouched form shows no errors, yet the button below is disabled: missing fields hold the
    // submission before any message appears.
    for (const char* error : {"templateNameError", "templateBodyError", "templateHeaderError", "templateFooterError"})
        EXPECT_EQ(rig.error(error), QString()) << error;
    EXPECT_FALSE(rig.shows("templateStatusBanner"));
    EXPECT_FALSE(rig.shows("templateReadOnlyBanner"));
    EXPECT_FALSE(rig.shows("templateProhibitedWarning"));
    EXPECT_FALSE(rig.submitButton()->isEnabled());
    QTest::keyClicks(rig.name(), QStringLiteral("aviso_mensual"));
    EXPECT_FALSE(rig.submitButton()->isEnabled());
    QTest::keyClicks(rig.body(), QStringLiteral("Hola"));
    EXPECT_TRUE(rig.submitButton()->isEnabled());
    EXPECT_FALSE(page.isReadOnly());
}

TEST(TemplateEditorPageTest, EachFieldShowsItsValidationMessageAndHoldsTheSubmission)
{
    // One character more than the 60 that the footer's message names, and too long for a header
    // too.
    const QString header61(61, QLatin1Char('h'));
    // Each row spoils one field of a valid form. "Saldo {{2}}" fails because {{1}} is missing,
    // three blanks count as an empty body, and 1025 characters are one over the body's limit.
    const struct {
        const char* field;
        QString text;
        const char* errorLabel;
        QString message;
    } cases[] = {
        {"templateName", QStringLiteral("Aviso"), "templateNameError",
         QStringLiteral("El nombre solo puede contener letras minúsculas, números y guiones bajos, y debe comenzar con "
                        "una letra minúscula")},
        {"templateBody", QStringLiteral("Saldo {{2}}"), "templateBodyError",
         QStringLiteral("Las variables deben ser consecutivas comenzando en {{1}}")},
        {"templateBody", QStringLiteral("   "), "templateBodyError", QStringLiteral("El cuerpo es obligatorio")},
        {"templateBody", QString(1025, QLatin1Char('b')), "templateBodyError",
         QStringLiteral("El cuerpo no puede superar 1024 caracteres")},
        {"templateHeader", header61, "templateHeaderError",
         QStringLiteral("El encabezado excede el límite o tiene más de una variable")},
        {"templateHeader", QStringLiteral("{{1}} y {{2}}"), "templateHeaderError",
         QStringLiteral("El encabezado excede el límite o tiene más de una variable")},
        {"templateFooter", QString(61, QLatin1Char('f')), "templateFooterError",
         QStringLiteral("El pie no puede superar 60 caracteres")},
    };
    for (const auto& c : cases) {
        // A fresh page for each row, so no error is left over from the row before.
        EditorRig rig;
        rig.open(std::nullopt);
        rig.name()->setText(QStringLiteral("aviso"));
        rig.body()->setPlainText(QStringLiteral("Hola {{1}}"));
        // The form is valid at this point, so a disabled button further down can only come from
        // the row's text.
        ASSERT_TRUE(rig.submitButton()->isEnabled());
        // The body is a QPlainTextEdit, so looking it up as a QLineEdit, as for the other fields,
        // would find nothing.
        if (QString::fromLatin1(c.field) == QStringLiteral("templateBody"))
            rig.body()->setPlainText(c.text);
        else
            rig.child<QLineEdit>(c.field)->setText(c.text);
        EXPECT_EQ(rig.error(c.errorLabel), c.message) << c.field;
        EXPECT_FALSE(rig.submitButton()->isEnabled()) << c.field;
    }

    // Clearing the header removes its error; an empty header has none.
    EditorRig rig;
    rig.open(std::nullopt);
    rig.header()->setText(header61);
    ASSERT_FALSE(rig.error("templateHeaderError").isEmpty());
    rig.header()->clear();
    EXPECT_EQ(rig.error("templateHeaderError"), QString());
    // An empty body never shows the sequence message.
    rig.body()->setPlainText(QStringLiteral("{{2}}"));
    // The text before this broke the sequence; clearing it must swap that message for the one
    // about a missing body.
    rig.body()->clear();
    EXPECT_EQ(rig.error("templateBodyError"), QStringLiteral("El cuerpo es obligatorio"));
}

TEST(TemplateEditorPageTest, APromotionalWordInAUtilityTemplateOnlyWarns)
{
    EditorRig rig;
    rig.open(std::nullopt);
    rig.name()->setText(QStringLiteral("aviso"));
    // Written in capitals and with an accent, so the match cannot depend on the word being typed
    // in lower case.
    rig.body()->setPlainText(QStringLiteral("Aprovechá la PROMOCIÓN de este mes"));
    EXPECT_TRUE(rig.shows("templateProhibitedWarning"));
    EXPECT_EQ(rig.child<QLabel>("templateProhibitedText")->text(),
              QStringLiteral("Las plantillas de tipo UTILITY no pueden contener palabras promocionales"));
    // The warning does not hold the submission, unlike the field errors.
    EXPECT_TRUE(rig.submitButton()->isEnabled());
    // The text is unchanged: choosing a category alone has to check the words again, in both
    // directions.
    rig.chooseCategory("MARKETING");
    EXPECT_FALSE(rig.shows("templateProhibitedWarning"));
    rig.chooseCategory("UTILITY");
    EXPECT_TRUE(rig.shows("templateProhibitedWarning"));
    // A word in the header counts too.
    rig.body()->setPlainText(QStringLiteral("Hola"));
    // The body is harmless now, so the warning that returns below can come only from the header.
    EXPECT_FALSE(rig.shows("templateProhibitedWarning"));
    rig.header()->setText(QStringLiteral("Envío gratis"));
    EXPECT_TRUE(rig.shows("templateProhibitedWarning"));
}

TEST(TemplateEditorPageTest, APendingTemplateIsReadOnly)
{
    EditorRig rig;
    rig.store_(editorTemplate(QStringLiteral("t-pend"), TemplateStatus::pending(), QStringLiteral("meta-1")));
    TemplateEditorPage& page = rig.open(QStringLiteral("t-pend"));
    ASSERT_EQ(page.shown(), TemplateEditorPage::Shown::editing);
    EXPECT_TRUE(page.isReadOnly());
    EXPECT_EQ(rig.child<QLabel>("templateEditorTitle")->text(), QStringLiteral("Editar template"));
    EXPECT_TRUE(rig.shows("templateStatusBanner"));
    EXPECT_EQ(rig.child<QLabel>("templateStatusText")->text(), QStringLiteral("Estado: Pendiente  ·  Versión 2"));
    EXPECT_TRUE(rig.shows("templateReadOnlyBanner"));
    // Text fields become read-only while the combo boxes are disabled, and the tools that would
    // change the text or the buttons are hidden.
    for (QLineEdit* field : {rig.name(), rig.header(), rig.footer()})
        EXPECT_TRUE(field->isReadOnly()) << field->objectName().toStdString();
    EXPECT_TRUE(rig.body()->isReadOnly());
    EXPECT_FALSE(rig.child<QComboBox>("templateCategory")->isEnabled());
    EXPECT_FALSE(rig.child<QComboBox>("templateLanguage")->isEnabled());
    EXPECT_FALSE(rig.shows("variablesManager"));
    EXPECT_FALSE(rig.shows("addButtonButton"));
    EXPECT_FALSE(rig.shows("templateSubmit"));
    // The button is hidden, but submit() can still be called directly and must refuse by itself.
    page.submit();
    EXPECT_TRUE(rig.submitted.isEmpty());
    // The form shows what is stored.
    EXPECT_EQ(rig.name()->text(), QStringLiteral("recordatorio_pago"));
    EXPECT_EQ(rig.header()->text(), QStringLiteral("Aviso"));
    EXPECT_EQ(rig.footer()->text(), QStringLiteral("Estudio Pérez"));
    // A stored template has a different hint under its name, which is fixed once the template has
    // been created.
    EXPECT_EQ(rig.child<QLabel>("templateNameHelper")->text(),
              QStringLiteral("El nombre no se puede cambiar después de crear el template"));
}

TEST(TemplateEditorPageTest, ARejectedTemplateOpenedFromItsRowAsksBeforeResubmitting)
{
    EditorRig rig;
    rig.store_(editorTemplate(QStringLiteral("t-rej"), TemplateStatus::rejected(QStringLiteral("Contenido engañoso")),
                              QStringLiteral("meta-9")));
    // Opened without forceDraft, so the page keeps the rejected status, shows the reason and asks
    // before sending.
    rig.open(QStringLiteral("t-rej"));
    EXPECT_EQ(rig.child<QLabel>("templateStatusText")->text(), QStringLiteral("Estado: Rechazado  ·  Versión 2"));
    EXPECT_EQ(rig.child<QLabel>("templateStatusReason")->text(), QStringLiteral("Motivo: Contenido engañoso"));
    // Only the name is locked here; a rejected template can be corrected and sent again.
    EXPECT_TRUE(rig.name()->isReadOnly());
    EXPECT_FALSE(rig.body()->isReadOnly());

    rig.submitButton()->click();
    // The question opens asynchronously, so it has to be waited for.
    ASSERT_TRUE(test::waitUntil([&] { return rig.confirmation() != nullptr; }));
    QDialog* dialog = rig.confirmation();
    EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("confirmText"))
                    ->text()
                    .endsWith(QStringLiteral("¿Continuar con \"recordatorio_pago\"?")));
    dialog->findChild<QPushButton*>(QStringLiteral("confirmCancel"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return rig.confirmation() == nullptr; }));
    // Lets pending events run, so that a submission started in spite of the cancel would be seen
    // by the next check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.submitted.isEmpty());

    rig.submitButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return rig.confirmation() != nullptr; }));
    rig.confirmation()->findChild<QPushButton*>(QStringLiteral("confirmAccept"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return !rig.submitted.isEmpty(); }));
    // Resubmitting keeps the id, the Meta id and the creation date. The status goes back to draft,
    // the version from 2 to 1, the rejection reason is dropped, and the update time is taken from
    // the clock.
    const MessageTemplate& sent = rig.submitted.front();
    EXPECT_EQ(sent.id(), QStringLiteral("t-rej"));
    EXPECT_EQ(sent.metaId(), QStringLiteral("meta-9"));
    EXPECT_EQ(sent.status(), TemplateStatus::draft());
    EXPECT_EQ(sent.version(), 1);
    EXPECT_FALSE(sent.rejectionReason());
    EXPECT_EQ(sent.createdAt(), kEditorCreated);
    EXPECT_EQ(sent.updatedAt(), rig.clock->nowUtc());
}

TEST(TemplateEditorPageTest, ForceDraftReopensARejectedTemplateAsADraft)
{
    EditorRig rig;
    rig.store_(editorTemplate(QStringLiteral("t-rej"), TemplateStatus::rejected(QStringLiteral("Motivo X")),
                              QStringLiteral("meta-9")));
    // The second argument turns the rejected status into a draft on loading, which removes the
    // status banner and the question before sending.
    TemplateEditorPage& page = rig.open(QStringLiteral("t-rej"), true);
    EXPECT_FALSE(rig.shows("templateStatusBanner"));
    ASSERT_TRUE(page.loadedTemplate());
    EXPECT_EQ(page.loadedTemplate()->status(), TemplateStatus::draft());
    rig.submitButton()->click();
    // Waits for either outcome, so an unwanted question fails the check below at once and not
    // after a timeout.
    ASSERT_TRUE(test::waitUntil([&] { return !rig.submitted.isEmpty() || rig.confirmation(); }));
    EXPECT_EQ(rig.confirmation(), nullptr);
    EXPECT_EQ(rig.submitted.size(), 1);
    // Only in memory: the stored template is still rejected.
    EXPECT_TRUE(runTask(rig.store->findTemplateById(rig.db, QStringLiteral("t-rej")))->status().isRejected());
}

TEST(TemplateEditorPageTest, AStoredLanguageOutsideTheListIsKeptUnlessAnotherIsChosen)
{
    EditorRig rig;
    // Starts from the fields of a valid draft, so the language is the one thing that differs.
    MessageTemplate::Fields f = editorTemplate(QStringLiteral("t-en"), TemplateStatus::draft()).fields();
    f.language = QStringLiteral("en");
    rig.store_(MessageTemplate(f));
    TemplateEditorPage& page = rig.open(QStringLiteral("t-en"));
    // The box has no entry for "en" and shows its default, so what it displays is not what would
    // be sent. Reading the language from the box on submission would silently change the stored
    // one.
    EXPECT_EQ(rig.child<QComboBox>("templateLanguage")->currentText(), QStringLiteral("es_AR - Español (Argentina)"));
    EXPECT_EQ(page.templateFromForm().language(), QStringLiteral("en"));
    QComboBox* box = rig.child<QComboBox>("templateLanguage");
    box->setCurrentIndex(4);
    // Only this signal marks the choice as the user's; from then on the entry at index 4, pt_BR,
    // replaces the stored language.
    Q_EMIT box->activated(4);
    EXPECT_EQ(page.templateFromForm().language(), QStringLiteral("pt_BR"));
}

TEST(TemplateEditorPageTest, AnUnknownIdGivesAnEmptyFormThatCreatesANewTemplate)
{
    EditorRig rig;
    TemplateEditorPage& page = rig.open(QStringLiteral("no-existe"));
    // The store was asked once and found nothing, which is not a failure: the form opens for
    // editing.
    EXPECT_EQ(rig.reads, 1);
    EXPECT_EQ(page.shown(), TemplateEditorPage::Shown::editing);
    // The title follows the id that was passed, although the form behaves like that of a new
    // template: the name can be edited and sending creates a template.
    EXPECT_EQ(rig.child<QLabel>("templateEditorTitle")->text(), QStringLiteral("Editar template"));
    EXPECT_FALSE(rig.name()->isReadOnly());
    EXPECT_EQ(rig.name()->text(), QString());
    rig.name()->setText(QStringLiteral("  aviso"));
    // The name is checked as typed: the blanks fail.
    EXPECT_FALSE(rig.error("templateNameError").isEmpty());
    rig.name()->setText(QStringLiteral("aviso"));
    rig.body()->setPlainText(QStringLiteral("Hola {{1}}"));
    rig.header()->setText(QString());
    rig.submitButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return rig.closes == 1; }));
    ASSERT_EQ(rig.submitted.size(), 1);
    const MessageTemplate& sent = rig.submitted.front();
    // The unknown id is not reused. The new one has 36 characters, the length of a UUID written
    // without braces.
    EXPECT_NE(sent.id(), QStringLiteral("no-existe"));
    EXPECT_EQ(sent.id().size(), 36);
    EXPECT_FALSE(sent.metaId());
    // Header and footer left empty are sent as absent, not as empty strings.
    EXPECT_FALSE(sent.headerText());
    EXPECT_FALSE(sent.footer());
    EXPECT_EQ(sent.category(), TemplateCategory::utility);
    EXPECT_EQ(sent.createdAt(), rig.clock->nowUtc());
}

TEST(TemplateEditorPageTest, ASuccessfulSubmissionReloadsTheCatalogueAndCloses)
{
    // A rejection returned by the submission is still a completed one: the page closes and the
    // catalogue is reloaded as for a pending template, and only the message and its kind differ.
    // Without a reason the message suggests syncing to see it.
    const struct {
        TemplateStatus returned;
        const char* snack;
        SnackBarKind kind;
    } cases[] = {
        {TemplateStatus::pending(), "Template enviado a Meta para aprobación.", SnackBarKind::success},
        {TemplateStatus::rejected(QStringLiteral("Formato inválido")),
         "Meta rechazó el template automáticamente: Formato inválido", SnackBarKind::error},
        {TemplateStatus::rejected(), "Meta rechazó el template automáticamente. Sincronizá para ver el motivo.",
         SnackBarKind::error},
    };
    for (const auto& c : cases) {
        EditorRig rig;
        rig.answer = [&c](const MessageTemplate& t) { return t.copyWith({.status = c.returned}); };
        rig.open(std::nullopt);
        rig.name()->setText(QStringLiteral("aviso"));
        rig.body()->setPlainText(QStringLiteral("Hola"));
        rig.submitButton()->click();
        ASSERT_TRUE(test::waitUntil([&] { return rig.closes == 1; }));
        // The QPointer is null because the close callback deleted the page, yet the message below
        // is still there in the window.
        EXPECT_EQ(rig.page, nullptr);
        EXPECT_EQ(rig.templatesChanged, 1);
        EXPECT_EQ(rig.snack(), QString::fromUtf8(c.snack));
        EXPECT_EQ(rig.snackBar()->request().kind, c.kind);
    }
}

TEST(TemplateEditorPageTest, PressingTwiceWhileSubmittingSubmitsOnce)
{
    EditorRig rig;
    // Keeps the first submission open; without it that submission could finish before the second
    // press, and nothing would be tested.
    SubmissionGate gate;
    rig.gate = &gate;
    TemplateEditorPage& page = rig.open(std::nullopt);
    rig.name()->setText(QStringLiteral("aviso"));
    rig.body()->setPlainText(QStringLiteral("Hola"));
    rig.submitButton()->click();
    // Already true when click() returns, before any event is processed, so a quick second press
    // finds the page busy.
    EXPECT_TRUE(page.isSubmitting());
    EXPECT_FALSE(rig.submitButton()->isEnabled());
    EXPECT_EQ(rig.submitButton()->text(), QString());
    // Tries both ways in: the method itself, which must notice the running submission, and the
    // button, whose click() does nothing while it is disabled.
    page.submit();
    rig.submitButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.submitted.size(), 1);
    // Lets the held submission finish; the count is checked again afterwards, in case a second one
    // had been queued behind it.
    Q_EMIT gate.released();
    ASSERT_TRUE(test::waitUntil([&] { return rig.closes == 1; }));
    EXPECT_EQ(rig.submitted.size(), 1);
}

TEST(TemplateEditorPageTest, AFailedSubmissionKeepsTheFormAndExplainsWhy)
{
    EditorRig rig;
    // The return type is written out because a body that only throws would be deduced as void,
    // which the function type does not accept.
    rig.answer = [](const MessageTemplate&) -> MessageTemplate { throw InvalidWabaIdError(); };
    TemplateEditorPage& page = rig.open(std::nullopt);
    rig.name()->setText(QStringLiteral("aviso"));
    rig.body()->setPlainText(QStringLiteral("Hola"));
    rig.submitButton()->click();
    // Waits on the submission and not on a close, since a failure leaves the page open.
    ASSERT_TRUE(rig.settleSubmission());
    EXPECT_EQ(rig.closes, 0);
    // Nothing was stored by this attempt as far as the page knows, so the catalogue is not
    // reloaded and the typed text stays for another try.
    EXPECT_EQ(rig.templatesChanged, 0);
    EXPECT_EQ(rig.name()->text(), QStringLiteral("aviso"));
    EXPECT_TRUE(rig.submitButton()->isEnabled());
    EXPECT_EQ(rig.submitButton()->text(), QStringLiteral("Mandar a aprobar"));
    EXPECT_EQ(rig.snack(), QStringLiteral("WABA ID inválido. Verificalo en Settings → WhatsApp → Datos."));
    SnackBar* bar = rig.snackBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->request().actionLabel, QStringLiteral("OK"));
    // No duration, so the message stays until it is dismissed with "OK".
    EXPECT_FALSE(bar->request().duration.has_value());
    EXPECT_EQ(page.shown(), TemplateEditorPage::Shown::editing);
}

TEST(TemplateEditorPageTest, SubmissionErrorsHaveTheirOwnTexts)
{
    // The error is taken by value with its own type, because make_exception_ptr copies by static
    // type; a base-class parameter would slice it and lose the type that selects the text.
    const auto noticeOf = [](auto error) { return submissionErrorNotice(std::make_exception_ptr(error)).text; };
    EXPECT_EQ(noticeOf(NetworkUnavailableError(QStringLiteral("x"))), QStringLiteral("Sin conexión a internet."));
    EXPECT_EQ(noticeOf(NetworkTimeoutError(QStringLiteral("x"))),
              QStringLiteral("Meta tardó demasiado. Intentá de nuevo en unos segundos."));
    // The title comes first and the message after a colon. With neither of them, as in the next
    // case, a general sentence is used.
    EXPECT_EQ(noticeOf(GenericMetaError(100, std::nullopt, QStringLiteral("Falta un ejemplo"), QStringLiteral("Plantilla inválida"))),
              QStringLiteral("Plantilla inválida: Falta un ejemplo"));
    EXPECT_EQ(noticeOf(GenericMetaError(100, std::nullopt, QString(), std::nullopt)),
              QStringLiteral("Meta rechazó la plantilla"));
    EXPECT_EQ(noticeOf(MissingPermissionError()),
              QStringLiteral("El access token no tiene permiso para gestionar templates. Necesitás scope "
                             "whatsapp_business_management."));
    EXPECT_EQ(noticeOf(InvalidWabaIdError()), QStringLiteral("WABA ID inválido. Verificalo en Settings → WhatsApp → Datos."));
    EXPECT_EQ(noticeOf(InvalidAccessTokenError()),
              QStringLiteral("El access token venció o es inválido. Generá uno nuevo en Meta."));
    // A type with no text of its own gets the general sentence, and its raw "sin red" is not shown
    // to the user.
    EXPECT_EQ(noticeOf(StateError(QStringLiteral("sin red"))),
              QStringLiteral("Error al enviar: ")
                  + QStringLiteral("No se pudo completar la operación. Volvé a intentar; si se repite, escribinos "
                                   "desde Ajustes → Soporte."));
    // Only every other failure stays until "OK".
    EXPECT_TRUE(submissionErrorNotice(std::make_exception_ptr(InvalidWabaIdError())).persistent);
    // Of two failures only the first is named, here the one about the buttons, so their order
    // matters.
    const SubmissionErrorNotice invalid = submissionErrorNotice(std::make_exception_ptr(
        ValidationSubmissionFailure({TooManyButtonsFailure{}, EmptyBodyFailure{}})));
    EXPECT_EQ(invalid.text, QStringLiteral("Validación fallida: un template admite hasta 3 botones"));
    EXPECT_FALSE(invalid.persistent);
    EXPECT_EQ(noticeOf(ValidationSubmissionFailure({FooterTooLongFailure{}})),
              QStringLiteral("Validación fallida: El pie no puede superar 60 caracteres"));
}

// The read of the template can fail: the page says so, offers a retry and a way back, and never
// spins for ever.
TEST(TemplateEditorPageTest, AFailedReadShowsAnErrorStateWithRetryAndBack)
{
    EditorRig rig;
    rig.store_(editorTemplate(QStringLiteral("t-1"), TemplateStatus::approved(), QStringLiteral("meta-1")));
    // One failure: opening fails and the retry succeeds.
    rig.readFailures = 1;
    TemplateEditorPage& page = rig.open(QStringLiteral("t-1"));
    ASSERT_EQ(page.shown(), TemplateEditorPage::Shown::loadFailed);
    EXPECT_FALSE(rig.shows("templateEditorLoading"));
    auto* error = rig.child<ErrorState>("templateEditorError");
    ASSERT_NE(error, nullptr);
    // A visible error state with no loading indicator shows that the page has really left its
    // loading state.
    EXPECT_TRUE(error->isVisible());
    auto* retry = error->findChild<QPushButton*>(QStringLiteral("errorStateRetry"));
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), QStringLiteral("Reintentar"));

    // The same page reads again and goes on to editing; it is not opened anew.
    retry->click();
    ASSERT_TRUE(test::waitUntil([&] { return page.shown() == TemplateEditorPage::Shown::editing; }));
    EXPECT_EQ(rig.reads, 2);
    EXPECT_EQ(rig.name()->text(), QStringLiteral("recordatorio_pago"));
    EXPECT_EQ(rig.child<QLabel>("templateStatusText")->text(), QStringLiteral("Estado: Aprobado  ·  Versión 2"));

    // Nothing is stored in this second rig, which makes no difference because the read throws
    // before it reaches the store.
    EditorRig second;
    second.readFailures = 1;
    second.open(QStringLiteral("t-1"));
    QToolButton* back = second.child<QToolButton>("templateEditorErrorBack");
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isVisible());
    // This deletes the page along with the button itself, so only the rig's counter is used
    // afterwards.
    back->click();
    EXPECT_EQ(second.closes, 1);
}

TEST(TemplateEditorPageTest, EachOpeningReadsTheStoreAfresh)
{
    EditorRig rig;
    rig.store_(editorTemplate(QStringLiteral("t-1"), TemplateStatus::pending(), QStringLiteral("meta-1")));
    rig.open(QStringLiteral("t-1"));
    EXPECT_TRUE(rig.page->isReadOnly());
    // Deleted directly and not through the close callback, to leave the window free for a second
    // page.
    delete rig.page;
    // A sync elsewhere approved it meanwhile.
    runTask(rig.store->updateTemplate(rig.db, editorTemplate(QStringLiteral("t-1"), TemplateStatus::approved(),
                                                             QStringLiteral("meta-1"))));
    rig.open(QStringLiteral("t-1"));
    EXPECT_FALSE(rig.page->isReadOnly());
    EXPECT_EQ(rig.child<QLabel>("templateStatusText")->text(), QStringLiteral("Estado: Aprobado  ·  Versión 2"));
    // One read per opening: a page that reused the earlier result would still be read-only.
    EXPECT_EQ(rig.reads, 2);
}

TEST(TemplateEditorPageTest, InsertedVariablesGoToTheCursorAndFeedTheChipsAndThePreview)
{
    EditorRig rig;
    MessageTemplate::Fields f = editorTemplate(QStringLiteral("t-1"), TemplateStatus::draft()).fields();
    f.bodyText = QStringLiteral("Hola ");
    // The header has its own {{1}}, which shares the body's labels by number; the end of the test
    // depends on it.
    f.headerText = QStringLiteral("Aviso {{1}}");
    rig.store_(MessageTemplate(f));
    TemplateEditorPage& page = rig.open(QStringLiteral("t-1"));
    // An opened template carries no labels.
    EXPECT_TRUE(page.variableLabels().isEmpty());
    auto* insert = rig.child<QToolButton>("insertVariableChip");
    // Triggers an entry of the chip's menu by position. The labels checked below show that 0 is
    // the client's name and 4 the amount owed.
    const auto choose = [insert](int index) { insert->menu()->actions().at(index)->trigger(); };
    // No cursor placed yet: the token goes at the end.
    choose(0);
    EXPECT_EQ(rig.body()->toPlainText(), QStringLiteral("Hola {{1}}"));
    // "Hola " takes 5 characters and the token another 5, so the cursor stands right after it, at
    // 10.
    EXPECT_EQ(rig.body()->textCursor().position(), 10);
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ(page.variableLabels(), (VariableLabels{{1, QStringLiteral("Nombre del cliente")}}));
    auto* previewBody = rig.child<QLabel>("previewBody");
    // The preview replaces the token with a sample value that goes with the variable's label.
    EXPECT_EQ(previewBody->text(), QStringLiteral("Hola Ganrel Ivo Tarso"));

    // With the cursor placed by the user, at its selection's start, replacing nothing.
    QTextCursor cursor = rig.body()->textCursor();
    cursor.setPosition(4);
    // The anchor is at 4 and the cursor goes back to 2, which selects "la". The token is inserted
    // at 4, where the selection began, and the selected letters stay.
    cursor.setPosition(2, QTextCursor::KeepAnchor);
    rig.body()->setTextCursor(cursor);
    choose(4);
    // The new variable takes the next free number, 2, although it now stands before {{1}} in the
    // text.
    EXPECT_EQ(rig.body()->toPlainText(), QStringLiteral("Hola{{2}} {{1}}"));
    // The cursor ends after the whole text, at 15, and not after the inserted token at 9.
    EXPECT_EQ(rig.body()->textCursor().position(), rig.body()->toPlainText().size());
    EXPECT_EQ(previewBody->text(), QStringLiteral("Hola$50.000 Ganrel Ivo Tarso"));

    // Deleting the first variable renumbers the body and keeps each label on its variable; the
    // header's variable is left alone.
    QList<QWidget*> chips;
    // The search also returns hidden chips, so only those on screen are counted.
    for (QWidget* chip : page.findChildren<QWidget*>(QStringLiteral("variableChip"))) {
        if (chip->isVisible())
            chips.append(chip);
    }
    ASSERT_EQ(chips.size(), 2);
    // The first chip is variable 1, the client's name. Its token disappears, {{2}} becomes {{1}},
    // and the label of the amount moves from 2 to 1 with it; the blank before the removed token
    // remains.
    chips.at(0)->findChild<QToolButton*>(QStringLiteral("variableChipDelete"))->click();
    EXPECT_EQ(rig.body()->toPlainText(), QStringLiteral("Hola{{1}} "));
    EXPECT_EQ(page.variableLabels(), (VariableLabels{{1, QStringLiteral("Monto adeudado")}}));
    EXPECT_EQ(previewBody->text(), QStringLiteral("Hola$50.000 "));
    EXPECT_EQ(rig.header()->text(), QStringLiteral("Aviso {{1}}"));
    // The header still says {{1}}, but that number now belongs to the amount, so its preview
    // changes although its text did not.
    EXPECT_EQ(rig.child<QLabel>("previewHeader")->text(), QStringLiteral("Aviso $50.000"));
}

TEST(TemplateEditorPageTest, TheButtonsAndThePreviewFollowTheBuilder)
{
    EditorRig rig;
    rig.store_(editorTemplate(QStringLiteral("t-1"), TemplateStatus::draft()));
    TemplateEditorPage& page = rig.open(QStringLiteral("t-1"));
    rig.child<QToolButton>("templateButtonsToggle")->click();
    // The one button stored with the template; the next click adds an empty one after it.
    ASSERT_EQ(page.buttons().size(), 1);
    rig.child<QPushButton>("addButtonButton")->click();
    ASSERT_EQ(page.buttons().size(), 2);
    auto* builder = rig.child<ButtonsBuilder>("buttonsBuilder");
    QTest::keyClicks(builder->cards().at(1)->textField(), QStringLiteral("Consultar"));
    // Lets any pending update of the preview run before its labels are read.
    QCoreApplication::processEvents();
    QStringList previewTexts;
    for (QLabel* label : page.findChildren<QLabel*>(QStringLiteral("previewButtonText")))
        previewTexts.append(label->text());
    // The preview lists the buttons in the builder's order, with the text typed into the second
    // card.
    EXPECT_EQ(previewTexts, (QStringList{QStringLiteral("Pagar"), QStringLiteral("Consultar")}));
    EXPECT_EQ(page.templateFromForm().buttons().at(1).text(), QStringLiteral("Consultar"));
    // Adding and filling a second button must leave the address of the first as it was stored.
    EXPECT_EQ(page.templateFromForm().buttons().at(0).url(), QStringLiteral("https://pago.example"));
}

} // namespace

#include "template_editor_page_test.moc"
