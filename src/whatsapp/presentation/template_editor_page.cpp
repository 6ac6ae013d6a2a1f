/*
 * Edits one message template and sends it for approval: a form on the left, a live preview on the
 * right. A change to a text field or the category runs validate(), which stores the messages in
 * members and calls render(), and render() redraws the form from those members. With an id, the
 * page first loads the template through load() and fill(); without one it opens an empty form.
 * submit() passes through an optional confirmation into runSubmission(), which builds the template
 * from the form and awaits the service. The two page coroutines hold the page by QPointer and
 * check it after each wait, since it may be gone by then.
 */
#include "whatsapp/presentation/template_editor_page.h"

#include "design_system/components/glyphs.h"
#include "whatsapp/presentation/whatsapp_error_text.h"
#include "core/error.h"
#include "design_system/components/form_dialog_parts.h"
#include "design_system/feedback/confirm_dialog.h"
#include "design_system/feedback/error_state.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/start_inside.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "platform/clock.h"
#include "shared/logging/fire_and_forget.h"
#include "whatsapp/application/template_submission_service.h"
#include "whatsapp/domain/meta_api_errors.h"
#include "whatsapp/domain/template_validators.h"
#include "whatsapp/presentation/buttons_builder.h"
#include "whatsapp/presentation/template_preview.h"
#include "whatsapp/presentation/template_snack_bars.h"
#include "whatsapp/presentation/variables_manager.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <QAbstractTextDocumentLayout>

#include <algorithm>
#include <cmath>

namespace tallyra {

namespace {

// Prefix of the names given to runScreenRead(), which come out as "TemplateEditorPage.load" and
// "TemplateEditorPage.submit".
const QString kContext = QStringLiteral("TemplateEditorPage");
// Fixed text of the warning box. validate() only decides whether the box is visible; the
// validator's own message is not what the user reads there.
const QString kProhibitedText =
    QStringLiteral("Las plantillas de tipo UTILITY no pueden contener palabras promocionales");
// The order is the row order of the category box: the box is filled from this array, its handler
// reads the category back by row, and render() finds the row by searching here.
constexpr TemplateCategory kCategories[] = {TemplateCategory::marketing, TemplateCategory::utility};
// Limits on the body field's height in text lines, used by resizeBody(). Past the maximum the
// field keeps its height and scrolls.
constexpr int kBodyMaxLines = 5;
constexpr int kBodyMinLines = 2;

QString messageOf(const ValidationResult& result)
{
    // A validation result holds a failure or nothing, so a passed check gives an empty string.
    // present() then turns that into "no error", which means a failure counts as an error only
    // when it has text.
    return result ? validationFailureMessage(*result) : QString();
}

std::optional<QString> present(const QString& text)
{
    // Empty text and absent text are the same thing to this form. The optional header and footer
    // go through here as well as the error messages, so a cleared field leaves the template
    // without that part instead of with an empty one.
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QLabel* errorLabel(const char* name)
{
    // Created without a parent and hidden: the layout it is added to takes ownership, and
    // showError() makes it visible once there is a message.
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    setTextTone(label, TextTone::error);
    setTextRole(label, TextRole::bodySmall);
    label->hide();
    return label;
}

void showError(QLabel* label, QWidget* field, const std::optional<QString>& error)
{
    // Label text, label visibility and the field's error mark change together, so clearing an
    // error leaves no stale text or mark behind.
    label->setText(error.value_or(QString()));
    label->setVisible(error.has_value());
    setFieldError(field, error.has_value());
}

// How a status is drawn. When icon is set it replaces glyph; glyph is the one drawn otherwise.
struct StatusLook {
    QColor color;
    Glyph glyph;
    std::optional<Glyph> icon;
};

StatusLook statusLook(const TemplateStatus& status, const Theme& theme)
{
    // Colours are read from the theme at the time of the call, so a look must be computed again
    // after a theme change; refreshIcons() does that by way of renderStatusBanner().
    const BrivantTokens tokens = theme.tokens();
    switch (status.kind()) {
    case TemplateStatus::Kind::draft:
        return {tokens.textMuted, Glyph::editNote, std::nullopt};
    case TemplateStatus::Kind::pending:
        return {tokens.warning, Glyph::hourglassEmpty, std::nullopt};
    case TemplateStatus::Kind::approved:
        // The only status with an icon of its own: statusPixmap() draws the filled check here, not
        // the sms glyph.
        return {tokens.success, Glyph::sms, Glyph::checkCircleFilled};
    case TemplateStatus::Kind::rejected:
        return {theme.scheme().error, Glyph::cancel, std::nullopt};
    case TemplateStatus::Kind::paused:
        return {tokens.warning, Glyph::pauseCircle, std::nullopt};
    case TemplateStatus::Kind::disabled:
        return {tokens.textMuted, Glyph::block, std::nullopt};
    }
    // Reached only by a kind outside the cases above; it is drawn like a draft.
    return {tokens.textMuted, Glyph::editNote, std::nullopt};
}

QPixmap statusPixmap(const StatusLook& look, int size, qreal ratio)
{
    // The device pixel ratio is passed on to the glyph drawing along with the size; callers take
    // it from the label that will show the pixmap.
    if (look.icon)
        return glyphPixmap(*look.icon, size, look.color, ratio);
    return glyphPixmap(look.glyph, size, look.color, ratio);
}

// A box tinted with a colour and bordered in it: the banners of the form.
void tintBox(QFrame* box, const QColor& border, const QColor& fill)
{
    // The rule selects by object name because QLabel is itself a QFrame: a plain QFrame rule would
    // put the border and fill on the labels inside the box too. The object name must therefore be
    // set before this is called.
    box->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
                           .arg(box->objectName(), cssColor(fill), cssColor(border)));
}

// A closed-at-first section: a header line that opens and closes the content under it.
QWidget* collapsible(const QString& title, const char* toggleName, QWidget* content,
                     QList<std::function<void()>>& iconRefreshers)
{
    // The section takes ownership of both the header and the content through its layout. The
    // caller adds the section to the form.
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* toggle = new QToolButton;
    toggle->setObjectName(QString::fromLatin1(toggleName));
    toggle->setText(title);
    toggle->setCheckable(true);
    toggle->setChecked(false);
    toggle->setAutoRaise(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setCursor(Qt::PointingHandCursor);
    setTextRole(toggle, TextRole::titleSmall);
    column->addWidget(toggle, 0, Qt::AlignLeft);
    column->addWidget(content);
    content->setVisible(false);
    // Captures the toggle as a plain pointer, and the copy appended to iconRefreshers runs on each
    // theme change. The section must therefore live as long as that list is used, as the sections
    // of the editor do.
    const auto refresh = [toggle] {
        const QColor ink = Theme::current().scheme().onSurface;
        toggle->setIcon(glyphIcon(toggle->isChecked() ? Glyph::keyboardArrowUp : Glyph::keyboardArrowDown, ink));
    };
    // The content is the connection's context, so the connection ends with it. The arrow is
    // redrawn after the toggle has changed, which is why refresh can read isChecked().
    QObject::connect(toggle, &QToolButton::toggled, content, [content, refresh](bool open) {
        content->setVisible(open);
        refresh();
    });
    // No icon is set here. The first one appears when the page's constructor calls refreshIcons()
    // after building the editor.
    iconRefreshers.append(refresh);
    return section;
}

// Builds the draft and sends it, inside the task: a form that makes no template fails like a send.
QCoro::Task<MessageTemplate> submitDraft(std::function<QCoro::Task<MessageTemplate>(MessageTemplate)> submit,
                                         std::function<MessageTemplate()> draft)
{
    // draft() runs inside the coroutine, so an exception from building the template is stored in
    // the task and reaches the caller when it awaits, just like a failed send. Both functions are
    // taken by value and so live in the coroutine's frame until the send ends, along with whatever
    // they captured.
    auto sending = submit(draft());
    MessageTemplate stored = co_await std::move(sending);
    co_return stored;
}

} // namespace

// Turns a submission failure into the text for the user and says whether it must stay until
// acknowledged. It rethrows the exception and picks the case by its type. The handlers are tried
// from top to bottom, so a type derived from another one listed here has to come before it. The
// pointer must not be null, as std::rethrow_exception requires an exception.
SubmissionErrorNotice submissionErrorNotice(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ValidationSubmissionFailure& invalid) {
        // The form's own checks hold back what the service refuses, except a rule only it has.
        QString first;
        // Only the first failure is told. One without a text of its own is described by the button
        // limit, taken from the validator so the number follows it.
        if (!invalid.failures().isEmpty()) {
            first = validationFailureMessage(invalid.failures().front());
            if (first.isEmpty())
                first = QStringLiteral("un template admite hasta %1 botones").arg(TemplateButtonsValidator::maxButtons);
        }
        // The one notice that is not persistent: runSubmission() shows it in a passing snack bar,
        // while the others wait for the user's OK.
        return {QStringLiteral("Validación fallida: ") + first, false};
    } catch (const NetworkUnavailableError&) {
        return {QStringLiteral("Sin conexión a internet."), true};
    } catch (const NetworkTimeoutError&) {
        return {QStringLiteral("Meta tardó demasiado. Intentá de nuevo en unos segundos."), true};
    } catch (const GenericMetaError& meta) {
        // Title and message are joined with a colon: title "A" and message "B" give "A: B".
        // Without a title the fixed one is used, and a missing or empty message leaves the title
        // alone, with no trailing colon.
        QString text = meta.userTitle().value_or(QStringLiteral("Meta rechazó la plantilla"));
        if (meta.userMessage() && !meta.userMessage()->isEmpty())
            text += QStringLiteral(": ") + *meta.userMessage();
        return {text, true};
    } catch (const MissingPermissionError&) {
        return {QStringLiteral("El access token no tiene permiso para gestionar templates. Necesitás scope "
                               "whatsapp_business_management."),
                true};
    } catch (const InvalidWabaIdError&) {
        return {QStringLiteral("WABA ID inválido. Verificalo en Settings → WhatsApp → Datos."), true};
    } catch (const InvalidAccessTokenError&) {
        return {QStringLiteral("El access token venció o es inválido. Generá uno nuevo en Meta."), true};
    } catch (...) {
        // What no handler above recognises goes through the general error text.
        // std::current_exception() is valid here because the handler is still running.
        return {QStringLiteral("Error al enviar: ") + whatsAppErrorText(std::current_exception()), true};
    }
}

const QList<TemplateLanguageOption>& templateLanguageOptions()
{
    // Built once, on the first call, and shared afterwards. The row order matters: the language
    // box is filled from this list and its handler reads the code back by row, and row 0 is what
    // render() selects for a code it does not find.
    static const QList<TemplateLanguageOption> options{
        {QStringLiteral("es_AR"), QStringLiteral("Español (Argentina)")},
        {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("es_MX"), QStringLiteral("Español (México)")},
        {QStringLiteral("en_US"), QStringLiteral("Inglés (EE.UU.)")},
        {QStringLiteral("pt_BR"), QStringLiteral("Portugués (Brasil)")},
    };
    return options;
}

QString TemplateEditorPage::routeForId(const QString& id)
{
    // The id goes into the path as it is, without escaping: id "abc" gives "/templates/abc".
    return QStringLiteral("/templates/") + id;
}

QString TemplateEditorPage::routeForIdForceDraft(const QString& id)
{
    // Adds the flag as a query to the plain route: id "abc" gives
    // "/templates/abc?forceDraft=true".
    return routeForId(id) + QStringLiteral("?forceDraft=true");
}

// The id decides the start: with one the page shows the spinner and reads the template, without
// one it goes straight to an empty form. The editor is built in both cases before anything is
// loaded, because fill() writes into its fields.
TemplateEditorPage::TemplateEditorPage(TemplateEditorPageDeps deps, std::optional<QString> id, bool forceDraft,
                                       QWidget* parent)
    : QWidget(parent), m_deps(std::move(deps)), m_id(std::move(id)), m_forceDraft(forceDraft),
      m_stack(new QStackedWidget), m_loadingPage(centredSpinner(QStringLiteral("templateEditorLoading")))
{
    setObjectName(QStringLiteral("templateEditorPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    m_stack->addWidget(m_loadingPage);
    m_editor = buildEditor();
    m_stack->addWidget(m_editor);
    // Icons and tinted boxes are painted with the colours of the moment, so a theme change has to
    // paint them again. With the page as context, the connection ends when the page is destroyed.
    connect(ThemeSignals::instance(), &ThemeSignals::changed, this, [this] { refreshIcons(); });
    refreshIcons();
    if (m_id) {
        showState(Shown::loading);
        fireAndForget(load(this));
    } else {
        showState(Shown::editing);
        // Renders without validating, so a new form opens without error messages; they appear from
        // the first change on.
        render();
    }
}

TemplateEditorPage::~TemplateEditorPage() = default;

// Builds the bar with the back button and title, for the editor and for each error page. The title
// depends only on whether the page was given an id.
QWidget* TemplateEditorPage::buildAppBar(QWidget* parent)
{
    auto* bar = new QWidget(parent);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 8, 16, 8);
    row->setSpacing(8);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("templateEditorBack"));
    back->setAutoRaise(true);
    back->setIconSize(QSize(24, 24));
    back->setAccessibleName(QStringLiteral("Volver"));
    back->setToolTip(QStringLiteral("Volver"));
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QToolButton::clicked, this, [this] {
        // Unsubmitted edits are dropped without a question.
        if (m_deps.close)
            m_deps.close();
    });
    // The error page's bar goes with a failed read: its refresher must not outlive it.
    m_iconRefreshers.append([back = QPointer<QToolButton>(back)] {
        if (back)
            back->setIcon(glyphIcon(Glyph::arrowBack, Theme::current().scheme().onSurface));
    });
    row->addWidget(back);
    auto* title = new QLabel(m_id ? QStringLiteral("Editar template") : QStringLiteral("Nuevo template"), bar);
    setTextRole(title, TextRole::titleLarge);
    row->addWidget(title);
    row->addStretch(1);
    // The first bar built belongs to the editor and is kept in m_title. Later ones are for error
    // pages and get other object names, so a search by name does not mix up the two bars, which
    // exist at the same time in the stack.
    if (!m_title) {
        title->setObjectName(QStringLiteral("templateEditorTitle"));
        m_title = title;
    } else {
        title->setObjectName(QStringLiteral("templateEditorErrorTitle"));
        back->setObjectName(QStringLiteral("templateEditorErrorBack"));
    }
    return bar;
}

QWidget* TemplateEditorPage::buildStatusBanner()
{
    // Only creates the widgets and keeps pointers to them. Texts, icon, colours and visibility
    // come from renderStatusBanner(), as they depend on the loaded template.
    auto* banner = new QFrame;
    banner->setObjectName(QStringLiteral("templateStatusBanner"));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    m_statusIcon = new QLabel(banner);
    row->addWidget(m_statusIcon, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    m_statusText = new QLabel(banner);
    m_statusText->setObjectName(QStringLiteral("templateStatusText"));
    m_statusText->setTextFormat(Qt::PlainText);
    QFont bold = m_statusText->font();
    bold.setBold(true);
    m_statusText->setFont(bold);
    m_statusReason = new QLabel(banner);
    m_statusReason->setObjectName(QStringLiteral("templateStatusReason"));
    // Plain text, so that characters of the reason that look like markup are shown as they are and
    // not interpreted.
    m_statusReason->setTextFormat(Qt::PlainText);
    m_statusReason->setWordWrap(true);
    lines->addWidget(m_statusText);
    lines->addWidget(m_statusReason);
    row->addLayout(lines, 1);
    return banner;
}

QWidget* TemplateEditorPage::buildReadOnlyBanner()
{
    auto* banner = new QFrame;
    banner->setObjectName(QStringLiteral("templateReadOnlyBanner"));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto* icon = new QLabel(banner);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QLabel(QStringLiteral("Este template está en revisión por Meta. Podrás editarlo cuando se apruebe "
                                           "o se rechace."),
                            banner);
    text->setWordWrap(true);
    setTextTone(text, TextTone::warning);
    row->addWidget(text, 1);
    // Unlike the back button's refresher, this one holds plain pointers: the banner belongs to the
    // editor, which is built once and not replaced. The tint is set here and not at creation so
    // that it follows the theme.
    m_iconRefreshers.append([banner, icon] {
        const BrivantTokens tokens = Theme::current().tokens();
        icon->setPixmap(glyphPixmap(Glyph::lock, 20, tokens.warning, icon->devicePixelRatioF()));
        tintBox(banner, tokens.warning, tokens.warningContainer);
    });
    return banner;
}

QWidget* TemplateEditorPage::buildProhibitedWarning()
{
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("templateProhibitedWarning"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto* icon = new QLabel(box);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QLabel(kProhibitedText, box);
    text->setObjectName(QStringLiteral("templateProhibitedText"));
    text->setWordWrap(true);
    setTextTone(text, TextTone::warning);
    row->addWidget(text, 1);
    // Same arrangement as the read-only banner: the first run comes from the constructor's
    // refreshIcons(), later ones from theme changes. The box must have its object name by then,
    // because tintBox() selects by it.
    m_iconRefreshers.append([box, icon] {
        const BrivantTokens tokens = Theme::current().tokens();
        icon->setPixmap(glyphPixmap(Glyph::warning, 20, tokens.warning, icon->devicePixelRatioF()));
        tintBox(box, tokens.warning, tokens.warningContainer);
    });
    return box;
}

// Builds the form and preview once and only then connects the signals, so that setting up the
// fields triggers no validation. It fills in no template data; that is left to fill() and
// render().
QWidget* TemplateEditorPage::buildEditor()
{
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(buildAppBar(page));
    outer->addWidget(makeDivider(Qt::Horizontal, page));

    auto* halves = new QHBoxLayout;
    halves->setSpacing(0);
    outer->addLayout(halves, 1);

    // The form panel.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("templateFormScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("templateFormPanel"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(10);

    m_statusBanner = buildStatusBanner();
    column->addWidget(m_statusBanner);
    m_readOnlyBanner = buildReadOnlyBanner();
    column->addWidget(m_readOnlyBanner);

    column->addWidget(fieldCaption(QStringLiteral("Nombre"), form));
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("templateName"));
    m_name->setAccessibleName(QStringLiteral("Nombre"));
    m_name->setPlaceholderText(QStringLiteral("ej. recordatorio_pago"));
    column->addWidget(m_name);
    m_nameHelper = new QLabel;
    m_nameHelper->setObjectName(QStringLiteral("templateNameHelper"));
    setTextTone(m_nameHelper, TextTone::muted);
    setTextRole(m_nameHelper, TextRole::bodySmall);
    column->addWidget(m_nameHelper);
    m_nameErrorLabel = errorLabel("templateNameError");
    column->addWidget(m_nameErrorLabel);

    column->addWidget(fieldCaption(QStringLiteral("Categoría"), form));
    m_categoryBox = new QComboBox;
    m_categoryBox->setObjectName(QStringLiteral("templateCategory"));
    m_categoryBox->setAccessibleName(QStringLiteral("Categoría"));
    // Added in array order so that a row number is also an index into kCategories.
    for (const TemplateCategory category : kCategories)
        m_categoryBox->addItem(templateCategoryMetaCode(category));
    column->addWidget(m_categoryBox);

    column->addWidget(fieldCaption(QStringLiteral("Idioma"), form));
    m_languageBox = new QComboBox;
    m_languageBox->setObjectName(QStringLiteral("templateLanguage"));
    m_languageBox->setAccessibleName(QStringLiteral("Idioma"));
    for (const TemplateLanguageOption& option : templateLanguageOptions())
        m_languageBox->addItem(option.code + QStringLiteral(" - ") + option.label, option.code);
    column->addWidget(m_languageBox);

    auto* headerContent = new QWidget;
    auto* headerColumn = new QVBoxLayout(headerContent);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(6);
    headerColumn->addWidget(fieldCaption(QStringLiteral("Texto del encabezado"), headerContent));
    m_header = new QLineEdit;
    m_header->setObjectName(QStringLiteral("templateHeader"));
    m_header->setAccessibleName(QStringLiteral("Texto del encabezado"));
    m_header->setPlaceholderText(QStringLiteral("Hasta 60 caracteres, máx. 1 variable"));
    headerColumn->addWidget(m_header);
    m_headerErrorLabel = errorLabel("templateHeaderError");
    headerColumn->addWidget(m_headerErrorLabel);
    column->addWidget(collapsible(QStringLiteral("Encabezado (opcional)"), "templateHeaderToggle", headerContent,
                                  m_iconRefreshers));

    column->addWidget(fieldCaption(QStringLiteral("Cuerpo *"), form));
    m_body = new QPlainTextEdit;
    m_body->setObjectName(QStringLiteral("templateBody"));
    m_body->setAccessibleName(QStringLiteral("Cuerpo"));
    m_body->setPlaceholderText(QStringLiteral("Hola {{1}}, su saldo es {{2}}..."));
    // Tab moves on to the next field instead of putting a tab character in the body.
    m_body->setTabChangesFocus(true);
    column->addWidget(m_body);
    m_bodyErrorLabel = errorLabel("templateBodyError");
    column->addWidget(m_bodyErrorLabel);

    // The manager does not touch the body itself; it asks the page through these. A new body set
    // by insert or replaceBody raises textChanged, which validates, renders and hands the manager
    // its new content again, all while its own callback is still running.
    VariablesManagerCallbacks callbacks;
    callbacks.insert = [this](const QString& token, const QString& label) { insertVariable(token, label); };
    callbacks.replaceBody = [this](const QString& body) { replaceBody(body); };
    callbacks.deleted = [this](qint64 number) { variableDeleted(number); };
    m_variables = new VariablesManager(std::move(callbacks));
    column->addWidget(m_variables);

    m_prohibited = buildProhibitedWarning();
    column->addWidget(m_prohibited);

    auto* footerContent = new QWidget;
    auto* footerColumn = new QVBoxLayout(footerContent);
    footerColumn->setContentsMargins(0, 0, 0, 0);
    footerColumn->setSpacing(6);
    footerColumn->addWidget(fieldCaption(QStringLiteral("Texto del pie"), footerContent));
    m_footer = new QLineEdit;
    m_footer->setObjectName(QStringLiteral("templateFooter"));
    m_footer->setAccessibleName(QStringLiteral("Texto del pie"));
    m_footer->setPlaceholderText(QStringLiteral("Hasta 60 caracteres"));
    footerColumn->addWidget(m_footer);
    m_footerErrorLabel = errorLabel("templateFooterError");
    footerColumn->addWidget(m_footerErrorLabel);
    column->addWidget(
        collapsible(QStringLiteral("Pie (opcional)"), "templateFooterToggle", footerContent, m_iconRefreshers));

    // An edit comes back through buttonsChanged(), which stores the list and renders, and render()
    // calls setContent() on this same builder before the callback returns.
    m_buttonsBuilder = new ButtonsBuilder([this](const QList<TemplateButton>& buttons) { buttonsChanged(buttons); });
    column->addWidget(collapsible(QStringLiteral("Botones (opcional, máx. 3)"), "templateButtonsToggle",
                                  m_buttonsBuilder, m_iconRefreshers));

    column->addSpacing(8);
    m_submit = new QPushButton(QStringLiteral("Mandar a aprobar"));
    m_submit->setObjectName(QStringLiteral("templateSubmit"));
    setButtonVariant(m_submit, ButtonVariant::filled);
    // Keeps the button's height while render() empties its text to make room for the spinner.
    m_submit->setMinimumHeight(40);
    auto* submitLayout = new QHBoxLayout(m_submit);
    submitLayout->setContentsMargins(0, 0, 0, 0);
    // Sits in a layout inside the button, centred, and stays hidden until a submission is running.
    m_submitSpinner = new Spinner(18, 2.0, m_submit);
    m_submitSpinner->hide();
    submitLayout->addWidget(m_submitSpinner, 0, Qt::AlignCenter);
    column->addWidget(m_submit);
    column->addStretch(1);
    scroll->setWidget(form);
    halves->addWidget(scroll, 1);

    halves->addWidget(makeDivider(Qt::Vertical, page));

    // The preview half.
    auto* previewHalf = new QWidget;
    auto* previewColumn = new QVBoxLayout(previewHalf);
    previewColumn->setContentsMargins(24, 20, 24, 24);
    previewColumn->setSpacing(12);
    auto* previewTitle = new QLabel(QStringLiteral("Vista previa"));
    previewTitle->setObjectName(QStringLiteral("templatePreviewTitle"));
    setTextRole(previewTitle, TextRole::titleMedium);
    previewColumn->addWidget(previewTitle);
    m_preview = new TemplatePreview;
    previewColumn->addWidget(m_preview, 1);
    halves->addWidget(previewHalf, 1);

    // One listener on the four text fields: each change validates and redraws.
    connect(m_name, &QLineEdit::textChanged, this, [this] { validate(); });
    connect(m_header, &QLineEdit::textChanged, this, [this] { validate(); });
    connect(m_footer, &QLineEdit::textChanged, this, [this] { validate(); });
    connect(m_body, &QPlainTextEdit::textChanged, this, [this] { validate(); });
    // Grows with its text, wrapped lines included, up to five lines; then it scrolls.
    connect(m_body->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { resizeBody(); });
    // A cursor the user placed (typing, clicking, selecting) is where a variable goes; the texts
    // the page puts in itself place none.
    connect(m_body, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (!m_settingBody)
            m_bodyTouched = true;
    });
    // activated is raised by the user's choice only, not by setCurrentIndex(). That is what lets
    // render() set the row without coming back in here. The category takes part in the
    // prohibited-words check, hence the validation.
    connect(m_categoryBox, &QComboBox::activated, this, [this](int row) {
        if (row < 0 || row >= int(std::size(kCategories)))
            return;
        m_category = kCategories[row];
        validate();
    });
    connect(m_languageBox, &QComboBox::activated, this, [this](int row) {
        if (row < 0 || row >= templateLanguageOptions().size())
            return;
        // No validation runs for the language.
        m_language = templateLanguageOptions().at(row).code;
    });
    connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
    // Gives the field its starting height; from then on the layout's size signal keeps it up to
    // date.
    resizeBody();
    return page;
}

// Switches the visible page and records it in m_shown, which submit(), retryLoad() and
// refreshIcons() check. loadError is used only for loadFailed.
void TemplateEditorPage::showState(Shown shown, const QString& loadError)
{
    m_shown = shown;
    switch (shown) {
    case Shown::loading:
        m_stack->setCurrentWidget(m_loadingPage);
        break;
    case Shown::loadFailed: {
        // The error page is made anew for each failure, as it carries that failure's text. The
        // previous one is deleted through the event loop and not at once, since a retry starts
        // from a press inside that very page.
        if (m_errorPage) {
            m_stack->removeWidget(m_errorPage);
            m_errorPage->deleteLater();
        }
        m_errorPage = new QWidget;
        auto* column = new QVBoxLayout(m_errorPage);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(buildAppBar(m_errorPage));
        auto* error = new ErrorState(loadError, [this] { retryLoad(); }, m_errorPage);
        error->setObjectName(QStringLiteral("templateEditorError"));
        column->addWidget(error, 1);
        // The new bar's back button has no icon until its refresher runs. The others run again
        // too, which only repaints what they already show.
        for (const auto& refresh : std::as_const(m_iconRefreshers))
            refresh();
        m_stack->addWidget(m_errorPage);
        m_stack->setCurrentWidget(m_errorPage);
        break;
    }
    case Shown::editing:
        m_stack->setCurrentWidget(m_editor);
        break;
    }
}

void TemplateEditorPage::retryLoad()
{
    // Without an id there is nothing to read, and while loading a read is already on its way, so a
    // second press starts no second one.
    if (!m_id || m_shown == Shown::loading)
        return;
    showState(Shown::loading);
    fireAndForget(load(this));
}

// Static in style: it works through the QPointer alone, so it can outlive the page. The page must
// exist at the call, because its members are read before the first wait.
QCoro::Task<void> TemplateEditorPage::load(QPointer<TemplateEditorPage> self)
{
    const QString id = *self->m_id;
    // The loader and the id are copied into the lambda, so the read needs nothing from the page
    // while it runs.
    auto read = startInside<std::optional<MessageTemplate>>(
        [load = self->m_deps.loadTemplate, id] { return load(id); });
    auto reading = runScreenRead(kContext + QStringLiteral(".load"), std::move(read));
    const ScreenRead<std::optional<MessageTemplate>> found = co_await std::move(reading);
    // The page may have been destroyed during the wait; touching a member then would be a use of
    // freed memory.
    if (!self)
        co_return;
    if (found.failure) {
        self->showState(Shown::loadFailed, QStringLiteral("No se pudo leer el template."));
    } else {
        // There are two levels of optional: the outer value says the read worked, the inner one
        // whether a template was found. With none found the fields stay empty and editable, and
        // m_loaded stays unset.
        if (*found.value)
            self->fill(**found.value);
        self->showState(Shown::editing);
        // fill() has already rendered when a template was found; this call covers the case where
        // none was.
        self->render();
    }
    // Raised after a failure as well as after a success, once the page shows the outcome. A page
    // destroyed meanwhile raises nothing.
    Q_EMIT self->loadSettled();
}

void TemplateEditorPage::fill(const MessageTemplate& loaded)
{
    // With the flag, a rejected template is held as a draft without its reason. The status banner
    // then stays hidden and needsConfirmation() is false even if the template has a metaId. Other
    // statuses are kept as loaded, so the flag does not unlock a pending template.
    MessageTemplate held = loaded;
    if (m_forceDraft && loaded.status().isRejected())
        held = loaded.copyWith({.status = TemplateStatus::draft(), .clearRejectionReason = true});
    m_loaded = held;
    m_language = held.language();
    m_category = held.category();
    m_buttons = held.buttons();
    // Filled quietly, then validated once.
    const QSignalBlocker nameBlock(m_name);
    const QSignalBlocker headerBlock(m_header);
    const QSignalBlocker bodyBlock(m_body);
    const QSignalBlocker footerBlock(m_footer);
    m_name->setText(held.name());
    m_header->setText(held.headerText().value_or(QString()));
    m_settingBody = true;
    m_body->setPlainText(held.bodyText());
    m_settingBody = false;
    m_footer->setText(held.footer().value_or(QString()));
    // Runs last because it reads all the fields and m_category, and it renders at the end, so the
    // loaded content appears in one step.
    validate();
}

// Recomputes each message from the current field contents, so none survives from earlier text. It
// must be followed by render(), which it calls itself.
void TemplateEditorPage::validate()
{
    m_nameError = present(messageOf(TemplateNameValidator::validate(m_name->text())));
    const QString body = m_body->toPlainText();
    const ValidationResult bodyResult = TemplateBodyValidator::validate(body);
    // The variable sequence is checked only when the body passes its own check, so the single
    // label under the field shows one problem at a time.
    m_bodyError = present(bodyResult ? messageOf(bodyResult) : messageOf(VariableSequenceValidator::validate(body)));
    m_footerError = present(messageOf(TemplateFooterValidator::validate(m_footer->text())));
    const QString header = m_header->text();
    // The header is optional, so an empty one is no error and its validator is not asked.
    m_headerError = header.isEmpty() ? std::nullopt : present(messageOf(TemplateHeaderValidator::validate(header)));
    m_prohibitedWarning = present(
        messageOf(ProhibitedWordsValidator::validate(body, m_category, header.isEmpty() ? std::nullopt
                                                                                         : std::optional(header))));
    render();
}

bool TemplateEditorPage::isReadOnly() const
{
    // Only a pending template locks the form. Approved, rejected, paused and disabled ones can be
    // edited and sent again, after the confirmation when needsConfirmation() asks for it.
    return m_loaded && m_loaded->status().kind() == TemplateStatus::Kind::pending;
}

bool TemplateEditorPage::canSubmit() const
{
    // The name and body are tested for being empty in addition to their errors, because a new form
    // has not been validated yet and so has no errors set. m_submitting keeps a second press from
    // sending twice.
    return !isReadOnly() && !m_name->text().isEmpty() && !m_body->toPlainText().isEmpty() && !m_nameError
        && !m_bodyError && !m_footerError && !m_headerError && !m_submitting;
}

bool TemplateEditorPage::needsConfirmation() const
{
    // Sending again replaces a template that already has a metaId, so the user is asked first. A
    // draft status skips the question, including one that fill() set because of the forced-draft
    // flag.
    return m_loaded && m_loaded->metaId() && m_loaded->status().kind() != TemplateStatus::Kind::draft;
}

// Brings the widgets in line with the members and may be called at any time, also repeatedly. Code
// that changes m_loaded, m_buttons, m_submitting or an error message has to call it for the change
// to show.
void TemplateEditorPage::render()
{
    const bool readOnly = isReadOnly();
    renderStatusBanner();
    m_readOnlyBanner->setVisible(readOnly);

    // The name locks as soon as a template is loaded, whatever its status; the other fields lock
    // only in read-only mode.
    m_name->setReadOnly(m_loaded.has_value() || readOnly);
    // A loaded template's name is shown filled: it cannot be changed any more.
    m_name->setStyleSheet(m_loaded ? QStringLiteral("QLineEdit { background: %1; }")
                                         .arg(cssColor(Theme::current().tokens().surfaceSunken))
                                   : QString());
    m_nameHelper->setText(m_loaded ? QStringLiteral("El nombre no se puede cambiar después de crear el template")
                                   : QStringLiteral("Solo letras minúsculas, números y guiones bajos"));
    showError(m_nameErrorLabel, m_name, m_nameError);

    // The distance from the start of the array is the row: marketing gives 0, utility 1. A
    // category not in the array would give 2, past the last row, and the box would show no
    // selection.
    const qsizetype categoryRow = std::find(std::begin(kCategories), std::end(kCategories), m_category) - std::begin(kCategories);
    m_categoryBox->setCurrentIndex(int(categoryRow));
    m_categoryBox->setEnabled(!readOnly);
    int languageRow = 0;
    for (qsizetype i = 0; i < templateLanguageOptions().size(); ++i) {
        if (templateLanguageOptions().at(i).code == m_language)
            languageRow = int(i);
    }
    m_languageBox->setCurrentIndex(languageRow);
    m_languageBox->setEnabled(!readOnly);

    m_header->setReadOnly(readOnly);
    showError(m_headerErrorLabel, m_header, m_headerError);
    m_body->setReadOnly(readOnly);
    showError(m_bodyErrorLabel, m_body, m_bodyError);
    m_footer->setReadOnly(readOnly);
    showError(m_footerErrorLabel, m_footer, m_footerError);

    m_variables->setVisible(!readOnly);
    // The labels go along with the body, so both must be up to date before rendering;
    // insertVariable() stores its label first for this reason.
    if (!readOnly)
        m_variables->setContent(m_body->toPlainText(), m_labels);
    m_prohibited->setVisible(m_prohibitedWarning.has_value());
    m_buttonsBuilder->setContent(m_buttons, readOnly);

    m_submit->setVisible(!readOnly);
    m_submit->setEnabled(canSubmit());
    m_submit->setText(m_submitting ? QString() : QStringLiteral("Mandar a aprobar"));
    m_submitSpinner->setVisible(m_submitting);
    renderPreview();
}

void TemplateEditorPage::renderStatusBanner()
{
    // A new form and a draft have no status worth telling, so the banner is hidden and its old
    // contents are left alone.
    const bool shown = m_loaded && m_loaded->status().kind() != TemplateStatus::Kind::draft;
    m_statusBanner->setVisible(shown);
    if (!shown)
        return;
    const TemplateStatus& status = m_loaded->status();
    const Theme& theme = Theme::current();
    const StatusLook look = statusLook(status, theme);
    m_statusIcon->setPixmap(statusPixmap(look, 20, m_statusIcon->devicePixelRatioF()));
    m_statusText->setText(QStringLiteral("Estado: ") + status.label() + QStringLiteral("  ·  Versión ")
                          + QString::number(m_loaded->version()));
    m_statusText->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(look.color)));
    const bool reason = status.isRejected() && !status.reason().isEmpty();
    m_statusReason->setText(reason ? QStringLiteral("Motivo: ") + status.reason() : QString());
    m_statusReason->setVisible(reason);
    QColor tint = look.color;
    // The fill is the status colour at 10 % opacity, while border and text use it in full.
    tint.setAlphaF(0.10);
    // m_statusBanner is the QFrame made in buildStatusBanner(), so the cast finds it.
    tintBox(qobject_cast<QFrame*>(m_statusBanner), look.color, tint);
}

// The preview gets the raw form contents, errors included, so it follows the typing even while the
// form cannot be submitted.
void TemplateEditorPage::renderPreview()
{
    TemplatePreviewContent content;
    content.header = present(m_header->text());
    content.body = m_body->toPlainText();
    content.footer = present(m_footer->text());
    for (const TemplateButton& button : std::as_const(m_buttons))
        content.buttonTexts.append(button.text());
    content.labels = m_labels;
    m_preview->setContent(content);
}

void TemplateEditorPage::insertVariable(const QString& token, const QString& label)
{
    bool ok = false;
    // Takes the number between the double braces: "{{12}}" has 6 characters, so 2 are read from
    // position 2, giving 12. If that is not a number, no label is stored but the token is still
    // inserted.
    const qint64 number = QStringView(token).mid(2, token.size() - 4).toLongLong(&ok);
    if (ok)
        m_labels.insert(number, label);
    QString body = m_body->toPlainText();
    if (m_bodyTouched) {
        // At the selection's start as the user made it; a selected range is not replaced.
        const int at = qBound(0, m_body->textCursor().anchor(), int(body.size()));
        body.insert(at, token);
    } else {
        body.append(token);
    }
    // Called after the label is stored, because the new text renders at once through textChanged
    // and the manager and preview should already know the label.
    replaceBody(body);
}

void TemplateEditorPage::replaceBody(const QString& body)
{
    // Setting the text moves the cursor, and the flag keeps that move from counting as one by the
    // user. It is lowered again before the cursor goes to the end, so that move does count.
    m_settingBody = true;
    m_body->setPlainText(body);
    m_settingBody = false;
    // The cursor at the end, as if placed there: the next variable follows this one.
    QTextCursor cursor = m_body->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_body->setTextCursor(cursor);
}

void TemplateEditorPage::variableDeleted(qint64 number)
{
    // Works on the body as it stands at this moment. Labels are keyed by variable number, so when
    // a deletion shifts the later numbers their labels have to move with them.
    m_labels = renumberLabelsAfterDelete(m_body->toPlainText(), number, m_labels);
}

void TemplateEditorPage::buttonsChanged(const QList<TemplateButton>& buttons)
{
    // No validation runs for the buttons.
    m_buttons = buttons;
    render();
}

void TemplateEditorPage::resizeBody()
{
    // The plain-text layout measures its document in lines, wrapped ones included.
    const int lines = qBound(kBodyMinLines, int(std::ceil(m_body->document()->documentLayout()->documentSize().height())),
                             kBodyMaxLines);
    const QFontMetrics metrics(m_body->font());
    // Frame and style-sheet padding sit between the widget's and the viewport's heights.
    const int chrome = m_body->viewport()->height() > 0 ? m_body->height() - m_body->viewport()->height()
                                                         : 2 * m_body->frameWidth() + 16;
    const int documentMargins = int(2 * m_body->document()->documentMargin());
    // For 3 lines with a line spacing of 17, a document margin of 4 and 18 of chrome: 51 + 8 + 18
    // = 77 pixels.
    m_body->setFixedHeight(lines * metrics.lineSpacing() + documentMargins + chrome);
    // Below five lines the text fits, so the bar is off and takes no width from it; from five on
    // it appears when needed.
    m_body->setVerticalScrollBarPolicy(lines >= kBodyMaxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

MessageTemplate TemplateEditorPage::templateFromForm() const
{
    // Read once, so a new template gets the same time for createdAt and updatedAt.
    const QDateTime now = m_deps.clock->nowUtc();
    const QString language = m_language.trimmed();
    MessageTemplate::Fields fields;
    // A loaded template keeps its id, metaId and creation time, so the result stands for the same
    // template; a new one gets a fresh id and no metaId.
    fields.id = m_loaded ? m_loaded->id() : generateTemplateId();
    fields.metaId = m_loaded ? m_loaded->metaId() : std::nullopt;
    fields.name = m_name->text().trimmed();
    fields.category = m_category;
    // A blank language falls back to es_AR, the first entry of the language list.
    fields.language = language.isEmpty() ? QStringLiteral("es_AR") : language;
    fields.bodyText = m_body->toPlainText();
    fields.headerText = present(m_header->text());
    fields.footer = present(m_footer->text());
    fields.buttons = m_buttons;
    fields.status = TemplateStatus::draft();
    fields.version = 1;
    fields.createdAt = m_loaded ? m_loaded->createdAt() : now;
    fields.updatedAt = now;
    return MessageTemplate(std::move(fields));
}

void TemplateEditorPage::submit()
{
    // Checked again here and not left to the disabled button alone, so a call that comes while
    // loading or sending does nothing.
    if (m_shown != Shown::editing || !canSubmit())
        return;
    fireAndForget(runSubmission(this));
}

QCoro::Task<void> TemplateEditorPage::runSubmission(QPointer<TemplateEditorPage> self)
{
    // The page must exist at the call. The question comes before m_submitting is set, so declining
    // leaves the form exactly as it was.
    if (self->needsConfirmation()) {
        Confirmation question;
        question.objectName = QStringLiteral("resubmitConfirm");
        question.title = QStringLiteral("Reenviar a Meta");
        question.text = QStringLiteral("Este template ya existe en Meta. Para reenviarlo se borrará la versión actual y "
                                       "se creará una nueva (Meta no permite editar in-place templates con el mismo "
                                       "nombre/idioma). Si la nueva creación falla, el template anterior queda "
                                       "perdido. ¿Continuar con \"")
            + self->m_loaded->name() + QStringLiteral("\"?");
        question.confirmLabel = QStringLiteral("Reenviar");
        auto asking = askConfirmation(self, question);
        const bool yes = co_await std::move(asking);
        if (!self || !yes)
            co_return;
        // The dialog was modal, but a press may have started a submission just before it opened.
        if (self->m_submitting)
            co_return;
    }
    // Set before the send is awaited: canSubmit() is false from here on, and the render shows the
    // spinner and disables the button.
    self->m_submitting = true;
    self->render();
    const QPointer<TemplateEditorPage> form = self;
    // QCoro tasks start at once, so the form is read during the submitDraft() call below, while
    // the page still exists. Edits made during the send are not part of it.
    std::function<MessageTemplate()> draft = [form] { return form->templateFromForm(); };
    auto sending = submitDraft(self->m_deps.submit, std::move(draft));
    // The failure is told below, persistently where the user has to act.
    auto running = runScreenRead(kContext + QStringLiteral(".submit"), std::move(sending));
    const ScreenRead<MessageTemplate> submitted = co_await std::move(running);
    if (!self)
        co_return;
    const std::optional<MessageTemplate>& stored = submitted.value;
    const std::exception_ptr failure = submitted.failure;
    // A stored template counts as success even when it comes back rejected: the user is told, and
    // the page closes in both cases.
    if (stored) {
        self->m_loaded = stored;
        if (self->m_deps.templatesChanged)
            self->m_deps.templatesChanged();
        const TemplateStatus& status = stored->status();
        if (status.isRejected()) {
            const QString text = QStringLiteral("Meta rechazó el template automáticamente")
                + (status.reason().isEmpty() ? QStringLiteral(". Sincronizá para ver el motivo.")
                                             : QStringLiteral(": ") + status.reason());
            showTemplateSnackBar(self, text, SnackBarKind::error, std::chrono::seconds(10));
        } else {
            showTemplateSnackBar(self, QStringLiteral("Template enviado a Meta para aprobación."),
                                 SnackBarKind::success);
        }
        // Cleared before the signal, so a listener finds the submission finished. The page is
        // checked again afterwards because a slot may have destroyed it.
        self->m_submitting = false;
        Q_EMIT self->submissionSettled();
        if (self && self->m_deps.close)
            self->m_deps.close();
        co_return;
    }
    // On failure the page stays open with the fields untouched, so the user can correct them and
    // send again.
    const SubmissionErrorNotice notice = submissionErrorNotice(failure);
    if (notice.persistent)
        showTemplateFailureUntilOk(self, notice.text);
    else
        showTemplateSnackBar(self, notice.text, SnackBarKind::error);
    self->m_submitting = false;
    // Must follow the reset of m_submitting: it brings back the button's text and enables it
    // according to canSubmit().
    self->render();
    Q_EMIT self->submissionSettled();
}

void TemplateEditorPage::refreshIcons()
{
    // Repaints what was drawn with theme colours. The status banner has no refresher of its own,
    // since its look depends on the loaded template; it is redrawn here only while the editor is
    // showing, and a later render() covers the other states.
    for (const auto& refresh : std::as_const(m_iconRefreshers))
        refresh();
    if (m_shown == Shown::editing)
        renderStatusBanner();
}

} // namespace tallyra
