#include "arca/presentation/cert_tutorial_dialog.h"

#include "arca/application/certificate_service.h"
#include "arca/application/csr_onboarding_service.h"
#include "arca/domain/arca_error.h"
#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/feedback/user_error_text.h"
#include "design_system/components/digit_mask.h"
#include "design_system/feedback/confirm_dialog.h"
#include "design_system/feedback/dialog_await.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "platform/ui/file_picker.h"
#include "platform/url_opener.h"
#include "shared/logging/fire_and_forget.h"

#include <QDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStringDecoder>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tallyra {

const char* const kArcaPublicSite = "https://www.arca.gob.ar";

namespace {

const QString kVaultLocked = QStringLiteral("La bóveda está bloqueada. Desbloqueá la bóveda e intentá de nuevo.");
const QString kUnexpected = QStringLiteral("Error inesperado: ");
const QString kNoFile = QStringLiteral("Ningún archivo seleccionado");
constexpr int kPathShown = 50;

const ColorScheme& colors()
{
    return Theme::current().scheme();
}

// The agency's errors carry their Spanish sentence; any other failure gets the one of its kind.
QString textForm(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ArcaError& error) {
        return error.userMessage();
    } catch (...) {
        return userErrorText(failure);
    }
}

QLabel* paragraph(const QString& text, QWidget* parent, TextRole role = TextRole::bodyMedium)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    setTextRole(label, role);
    return label;
}

QLabel* iconLabel(Glyph icon, int size, const QColor& color, QWidget* parent)
{
    auto* label = new GlyphLabel(icon, size, color, parent);
    label->setFixedSize(size, size);
    return label;
}

// Items each behind a small circle with its number.
QWidget* numberedList(const QStringList& items, QWidget* parent, int first = 1)
{
    auto* list = new QWidget(parent);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (int i = 0; i < items.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* number = new QLabel(QString::number(first + i), list);
        number->setAlignment(Qt::AlignCenter);
        number->setFixedSize(22, 22);
        setTextRole(number, TextRole::labelMedium);
        number->setStyleSheet(QStringLiteral("border-radius: 11px; background: %1; color: %2;")
                                  .arg(cssColor(colors().primaryContainer), cssColor(colors().onPrimaryContainer)));
        auto* text = paragraph(items.at(i), list);
        text->setObjectName(QStringLiteral("listItem"));
        if (items.at(i).contains(QLatin1String("<a ")))
            text->setTextFormat(Qt::RichText);
        else
            text->setTextFormat(Qt::PlainText);
        row->addWidget(number, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        column->addLayout(row);
    }
    return list;
}

QWidget* infoRow(const QString& label, const QString& value, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel(label, row);
    name->setFixedWidth(120);
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextTone(name, TextTone::muted);
    auto* shown = new QLabel(value, row);
    shown->setObjectName(QStringLiteral("infoValue"));
    shown->setWordWrap(true);
    shown->setTextFormat(Qt::PlainText);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(name);
    line->addWidget(shown, 1);
    return row;
}

QWidget* centred(QWidget* widget, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->addStretch(1);
    line->addWidget(widget);
    line->addStretch(1);
    return holder;
}

// A whole-card button: its contents laid out inside, a rounded surface drawn behind them.
class SelectorCard final : public QAbstractButton {
public:
    explicit SelectorCard(QWidget* parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override { return layout() ? layout()->totalSizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->totalMinimumSize() : QSize(); }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return layout() ? layout()->totalHeightForWidth(width) : -1; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool hovered = underMouse() || isDown();
        painter.setPen(QPen(hasFocus() ? colors().primary : colors().outlineVariant, 1));
        painter.setBrush(hovered ? colors().surfaceContainerHigh : colors().surfaceContainerLow);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

} // namespace

CertTutorialDialog::CertTutorialDialog(QWidget* context, CertWizardDeps deps)
    : ModalOverlay(context, false, 24, 24, 12, false)
    , m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("certTutorialDialog"));
    setAccessibleName(QStringLiteral("Configurar certificado ARCA"));
    OverlayCard* box = card();
    box->setMinimumWidth(400);
    box->setMaximumWidth(560);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    m_title = new QLabel(box);
    m_title->setObjectName(QStringLiteral("wizardTitle"));
    m_title->setWordWrap(true);
    setTextRole(m_title, TextRole::titleLarge);
    m_close = new QToolButton(box);
    m_close->setObjectName(QStringLiteral("wizardClose"));
    m_close->setToolTip(QStringLiteral("Cancelar"));
    m_close->setAutoRaise(true);
    connect(m_close, &QToolButton::clicked, this, [this] { close(false); });
    header->addWidget(m_title, 1);
    header->addWidget(m_close, 0, Qt::AlignTop);
    column->addLayout(header);

    m_bodyHost = new QVBoxLayout;
    m_bodyHost->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_bodyHost, 1);

    m_errorBox = new QFrame(box);
    m_errorBox->setObjectName(QStringLiteral("wizardError"));
    auto* errorLine = new QHBoxLayout(m_errorBox);
    errorLine->setContentsMargins(12, 10, 8, 10);
    errorLine->setSpacing(10);
    auto* errorIcon = new QLabel(m_errorBox);
    errorIcon->setObjectName(QStringLiteral("wizardErrorIcon"));
    auto* errorColumn = new QVBoxLayout;
    m_errorText = paragraph(QString(), m_errorBox);
    m_errorText->setObjectName(QStringLiteral("wizardErrorText"));
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_errorDetailLink = new QLabel(m_errorBox);
    m_errorDetailLink->setObjectName(QStringLiteral("wizardErrorDetail"));
    m_errorDetailLink->setTextFormat(Qt::RichText);
    connect(m_errorDetailLink, &QLabel::linkActivated, this, [this] {
        if (!m_errorDetail)
            return;
        auto* dialog = new QDialog(this);
        dialog->setObjectName(QStringLiteral("technicalDetailDialog"));
        dialog->setWindowTitle(QStringLiteral("Detalle técnico"));
        auto* layout = new QVBoxLayout(dialog);
        auto* heading = new QLabel(QStringLiteral("Detalle técnico"), dialog);
        setTextRole(heading, TextRole::titleMedium);
        auto* detail = paragraph(*m_errorDetail, dialog);
        detail->setTextFormat(Qt::PlainText);
        detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto* closeButton = new QPushButton(QStringLiteral("Cerrar"), dialog);
        setButtonVariant(closeButton, ButtonVariant::text);
        connect(closeButton, &QPushButton::clicked, dialog, &QDialog::accept);
        layout->addWidget(heading);
        layout->addWidget(detail);
        layout->addWidget(closeButton, 0, Qt::AlignRight);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
    errorColumn->addWidget(m_errorText);
    errorColumn->addWidget(m_errorDetailLink);
    auto* errorClose = new QToolButton(m_errorBox);
    errorClose->setObjectName(QStringLiteral("wizardErrorClose"));
    errorClose->setToolTip(QStringLiteral("Cerrar"));
    errorClose->setAutoRaise(true);
    connect(errorClose, &QToolButton::clicked, this, [this] {
        clearError();
        render();
    });
    errorLine->addWidget(errorIcon, 0, Qt::AlignTop);
    errorLine->addLayout(errorColumn, 1);
    errorLine->addWidget(errorClose, 0, Qt::AlignTop);
    column->addWidget(m_errorBox);

    m_footer = new QHBoxLayout;
    m_footer->setContentsMargins(0, 6, 0, 0);
    m_footer->addStretch(1);
    column->addLayout(m_footer);

    // The form's fields live as long as the wizard: what was typed survives every step.
    m_cuit = new QLineEdit(this);
    m_cuit->setObjectName(QStringLiteral("cuitField"));
    m_cuit->setPlaceholderText(QStringLiteral("Ej: 20-12345678-9"));
    m_cuit->setInputMethodHints(Qt::ImhDigitsOnly);
    installDigitMask(m_cuit, QStringLiteral("##-########-#"));
    m_cuitError = new QLabel(QStringLiteral("CUIT inválido — verificá el número"), this);
    m_cuitError->setObjectName(QStringLiteral("cuitError"));
    setTextTone(m_cuitError, TextTone::error);
    setTextRole(m_cuitError, TextRole::bodySmall);
    m_studioName = new QLineEdit(this);
    m_studioName->setObjectName(QStringLiteral("studioNameField"));
    m_studioName->setPlaceholderText(QStringLiteral("Nombre del estudio o contador"));
    m_studioName->setMaxLength(64);
    m_certName = new QLineEdit(this);
    m_certName->setObjectName(QStringLiteral("certNameField"));
    m_certName->setPlaceholderText(QStringLiteral("Nombre del certificado, ej. contador_principal"));
    m_certName->setMaxLength(64);
    for (QLineEdit* field : {m_cuit, m_studioName, m_certName})
        connect(field, &QLineEdit::textChanged, this, [this] { refreshForm(); });
    m_passphrase = new QLineEdit(this);
    m_passphrase->setObjectName(QStringLiteral("passphraseField"));
    m_passphrase->setEchoMode(QLineEdit::Password);
    m_passphrase->setStyleSheet(QStringLiteral("lineedit-password-character: %1;").arg(QChar(0x2022).unicode()));
    m_passphrase->setPlaceholderText(QStringLiteral("Opcional — solo para claves protegidas con contraseña"));
    m_reveal = new QToolButton(this);
    m_reveal->setObjectName(QStringLiteral("passphraseReveal"));
    m_reveal->setAutoRaise(true);
    connect(m_reveal, &QToolButton::clicked, this, [this] {
        const bool shown = m_passphrase->echoMode() == QLineEdit::Password;
        m_passphrase->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        m_reveal->setIcon(glyphIcon(shown ? Glyph::visibilityOff : Glyph::visibility, colors().onSurfaceVariant));
    });
    stowFields();
    connect(ThemeSignals::instance(), &ThemeSignals::changed, this, [this] { render(); });

    render();
    fireAndForget(checkInProgress(this, m_deps.onboarding));
}

QString CertTutorialDialog::title() const
{
    switch (m_branch) {
    case CertWizardBranch::selector:
        return QStringLiteral("Configurar certificado ARCA");
    case CertWizardBranch::resume:
        return QStringLiteral("Solicitud en curso");
    case CertWizardBranch::import: {
        static const QStringList titles = {
            QStringLiteral("Configurar certificado ARCA"), QStringLiteral("Paso 1: Seleccioná el certificado"),
            QStringLiteral("Paso 2: Seleccioná la clave privada"), QStringLiteral("Validando…"),
            QStringLiteral("¡Certificado cargado!")};
        return titles.value(m_step);
    }
    case CertWizardBranch::generate: {
        static const QStringList titles = {
            QStringLiteral("Paso 1: Datos del certificado"), QStringLiteral("Generando clave y solicitud…"),
            QStringLiteral("Paso 2: Guardá tu solicitud"),   QStringLiteral("Paso 3: Subí el CSR a ARCA"),
            QStringLiteral("Paso 4: Cargá el certificado emitido"), QStringLiteral("¡Certificado configurado!")};
        return titles.value(m_step);
    }
    }
    return {};
}

bool CertTutorialDialog::closeShown() const
{
    // Hidden while work runs and on the success views: the only way out of those is "Finalizar".
    if (m_branch == CertWizardBranch::generate)
        return m_step != 1 && m_step != 5;
    if (m_branch == CertWizardBranch::import)
        return m_step != 3 && m_step != 4;
    return true;
}

QString CertTutorialDialog::shortenedPath(const QString& path)
{
    if (path.size() <= kPathShown)
        return path;
    return QStringLiteral("…") + path.right(kPathShown);
}

void CertTutorialDialog::stowFields()
{
    for (QWidget* field : std::initializer_list<QWidget*>{m_cuit, m_cuitError, m_studioName, m_certName, m_passphrase,
                                                          m_reveal}) {
        field->hide();
        field->setParent(this);
    }
}

void CertTutorialDialog::render()
{
    if (m_closed)
        return;
    m_title->setText(title());
    m_close->setIcon(glyphIcon(Glyph::close, colors().onSurfaceVariant));
    m_close->setVisible(closeShown());

    stowFields();
    if (m_body) {
        m_bodyHost->removeWidget(m_body);
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = buildBody();
    m_bodyHost->addWidget(m_body);
    m_body->show();

    m_errorBox->setVisible(!m_errorMessage.isEmpty());
    m_errorBox->setStyleSheet(QStringLiteral("#wizardError { background: %1; border-radius: 8px; } #wizardError QLabel "
                                             "{ color: %2; }")
                                  .arg(cssColor(colors().errorContainer), cssColor(colors().onErrorContainer)));
    if (auto* icon = m_errorBox->findChild<QLabel*>(QStringLiteral("wizardErrorIcon")))
        icon->setPixmap(glyphPixmap(Glyph::error, 20, colors().onErrorContainer, devicePixelRatioF()));
    if (auto* closeError = m_errorBox->findChild<QToolButton*>(QStringLiteral("wizardErrorClose")))
        closeError->setIcon(glyphIcon(Glyph::close, colors().onErrorContainer));
    m_errorText->setText(m_errorMessage);
    m_errorDetailLink->setVisible(m_errorDetail.has_value());
    m_errorDetailLink->setText(
        QStringLiteral("<a href=\"detail\" style=\"color:%1; text-decoration: underline;\">Ver detalle técnico</a>")
            .arg(colors().onErrorContainer.name()));

    for (QPushButton* button : m_footerButtons) {
        m_footer->removeWidget(button);
        button->hide();
        button->deleteLater();
    }
    m_footerButtons.clear();
    for (const FooterButton& footer : footerButtons()) {
        auto* button = new QPushButton(footer.label, card());
        button->setObjectName(QStringLiteral("wizardAction"));
        button->setAutoDefault(false);
        setButtonVariant(button, footer.filled ? ButtonVariant::filled : ButtonVariant::text);
        if (footer.danger)
            button->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colors().error)));
        button->setEnabled(footer.enabled);
        connect(button, &QPushButton::clicked, this, footer.action);
        m_footer->addWidget(button);
        button->show();
        m_footerButtons.append(button);
    }
    refreshForm();
}

void CertTutorialDialog::refreshForm()
{
    const QString typed = m_cuit->text().trimmed();
    const bool invalid = !typed.isEmpty() && !Cuit::tryParse(typed);
    if (m_branch == CertWizardBranch::generate && m_step == 0)
        m_cuitError->setVisible(invalid);
    setFieldError(m_cuit, invalid);
    if (m_branch == CertWizardBranch::generate && m_step == 0 && m_footerButtons.size() == 2)
        m_footerButtons.at(1)->setEnabled(generateFormReady());
}

bool CertTutorialDialog::generateFormReady() const
{
    return Cuit::tryParse(m_cuit->text().trimmed()) && !m_studioName->text().trimmed().isEmpty()
           && !m_certName->text().trimmed().isEmpty();
}

void CertTutorialDialog::moveTo(CertWizardBranch branch, int step)
{
    m_branch = branch;
    m_step = step;
    render();
}

void CertTutorialDialog::next()
{
    clearError();
    moveTo(m_branch, m_step + 1);
}

void CertTutorialDialog::back()
{
    clearError();
    if (m_step == 0 && (m_branch == CertWizardBranch::import || m_branch == CertWizardBranch::generate))
        moveTo(CertWizardBranch::selector, 0);
    else
        moveTo(m_branch, m_step - 1);
}

void CertTutorialDialog::setError(QString message, std::optional<QString> detail)
{
    m_errorMessage = std::move(message);
    m_errorDetail = std::move(detail);
}

void CertTutorialDialog::clearError()
{
    m_errorMessage.clear();
    m_errorDetail.reset();
}

void CertTutorialDialog::close(bool withResult)
{
    m_closed = true;
    finish(withResult ? QDialog::Accepted : QDialog::Rejected);
}

QList<CertTutorialDialog::FooterButton> CertTutorialDialog::footerButtons()
{
    const auto backButton = [this] { return FooterButton{QStringLiteral("Atrás"), true, false, [this] { back(); }}; };
    const auto finishButton = [this] {
        return FooterButton{QStringLiteral("Finalizar"), true, true, [this] { close(true); }};
    };
    switch (m_branch) {
    case CertWizardBranch::selector:
        return {};
    case CertWizardBranch::resume:
        return {FooterButton{QStringLiteral("Descartar y empezar de nuevo"), true, false, [this] { startDiscard(); },
                             true},
                FooterButton{QStringLiteral("Continuar"), true, true, [this] {
                                 clearError();
                                 moveTo(CertWizardBranch::generate, 4);
                             }}};
    case CertWizardBranch::import:
        switch (m_step) {
        case 0:
            return {backButton(), FooterButton{QStringLiteral("Comenzar"), true, true, [this] { next(); }}};
        case 1:
            return {backButton(), FooterButton{QStringLiteral("Siguiente"), m_certRead, true, [this] { next(); }}};
        case 2:
            return {backButton(),
                    FooterButton{QStringLiteral("Validar y guardar"), m_keyRead, true, [this] { startImport(); }}};
        case 4:
            return {finishButton()};
        default:
            return {};
        }
    case CertWizardBranch::generate:
        switch (m_step) {
        case 0:
            return {backButton(),
                    FooterButton{QStringLiteral("Siguiente"), generateFormReady(), true, [this] { startGenerate(); }}};
        case 2:
            // No way back to the form: the request is already stored, a second one would only
            // meet the one in progress.
            return {FooterButton{QStringLiteral("Ya guardé el .csr"), m_csrSaved, true, [this] { next(); }}};
        case 3:
            return {backButton(), FooterButton{QStringLiteral("Ya subí el CSR a ARCA"), true, true, [this] { next(); }}};
        case 4:
            return {backButton(), FooterButton{QStringLiteral("Continuar"), false, true, [] {}}};
        case 5:
            return {finishButton()};
        default:
            return {};
        }
    }
    return {};
}

QWidget* CertTutorialDialog::buildBody()
{
    switch (m_branch) {
    case CertWizardBranch::selector:
        return selectorBody();
    case CertWizardBranch::resume:
        return resumeBody();
    case CertWizardBranch::import:
        return importBody();
    case CertWizardBranch::generate:
        return generateBody();
    }
    return new QWidget(card());
}

QWidget* CertTutorialDialog::selectorBody()
{
    auto* body = new QWidget(card());
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(paragraph(
        QStringLiteral("Para conectarte con ARCA necesitás un certificado digital. ¿Cómo querés configurarlo?"), body));
    const auto addCard = [&](Glyph icon, const QString& heading, const QString& subtitle, const QString& name,
                             CertWizardBranch target) {
        auto* button = new SelectorCard(body);
        button->setObjectName(name);
        button->setAccessibleName(heading);
        auto* line = new QHBoxLayout(button);
        line->setContentsMargins(16, 12, 12, 12);
        line->setSpacing(14);
        auto* texts = new QVBoxLayout;
        auto* titleLabel = paragraph(heading, button, TextRole::titleSmall);
        auto* subtitleLabel = paragraph(subtitle, button, TextRole::bodySmall);
        setTextTone(subtitleLabel, TextTone::muted);
        for (QLabel* label : {titleLabel, subtitleLabel})
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(titleLabel);
        texts->addWidget(subtitleLabel);
        QLabel* leading = iconLabel(icon, 36, colors().primary, button);
        QLabel* chevron = iconLabel(Glyph::chevronRight, 20, colors().onSurfaceVariant, button);
        leading->setAttribute(Qt::WA_TransparentForMouseEvents);
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(leading);
        line->addLayout(texts, 1);
        line->addWidget(chevron);
        connect(button, &QPushButton::clicked, this, [this, target] {
            clearError();
            moveTo(target, 0);
        });
        column->addWidget(button);
    };
    addCard(Glyph::addCircle, QStringLiteral("Generar un certificado nuevo"),
            QStringLiteral("La app genera la clave privada y la solicitud de certificado por vos. Solo tenés que "
                           "subirla a ARCA."),
            QStringLiteral("generateCard"), CertWizardBranch::generate);
    addCard(Glyph::uploadFile, QStringLiteral("Ya tengo mi certificado y clave"),
            QStringLiteral("Tenés el archivo .crt y la clave privada .key generados externamente (ej. desde el portal "
                           "de ARCA o con openssl)."),
            QStringLiteral("importCard"), CertWizardBranch::import);
    return body;
}

QWidget* CertTutorialDialog::progressBody(const QString& text)
{
    auto* body = new QWidget(card());
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 16, 0, 16);
    column->setSpacing(14);
    auto* bar = new QProgressBar(body);
    bar->setObjectName(QStringLiteral("wizardProgress"));
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    column->addWidget(bar);
    auto* label = paragraph(text, body);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    return body;
}

QWidget* CertTutorialDialog::fileChooser(const QString& label, const QString& path, std::function<void()> choose)
{
    auto* chooser = new QWidget(card());
    auto* column = new QVBoxLayout(chooser);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(6);
    auto* shown = new QLabel(path.isEmpty() ? kNoFile : shortenedPath(path), chooser);
    shown->setObjectName(QStringLiteral("chosenPath"));
    shown->setTextFormat(Qt::PlainText);
    shown->setToolTip(path);
    if (path.isEmpty())
        setTextTone(shown, TextTone::muted);
    auto* button = new QPushButton(glyphIcon(Glyph::folder, colors().primary), QStringLiteral("Seleccionar ") + label,
                                   chooser);
    button->setObjectName(QStringLiteral("chooseFileButton"));
    setButtonVariant(button, ButtonVariant::outlined);
    connect(button, &QPushButton::clicked, this, std::move(choose));
    column->addWidget(shown);
    column->addWidget(button, 0, Qt::AlignLeft);
    return chooser;
}

QWidget* CertTutorialDialog::importBody()
{
    switch (m_step) {
    case 3:
        return progressBody(QStringLiteral("Validando el certificado…"));
    case 4:
        return successBody();
    default:
        break;
    }
    auto* body = new QWidget(card());
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (m_step == 0) {
        column->addWidget(paragraph(QStringLiteral("Para conectarte con ARCA necesitás cargar el certificado digital "
                                                   "(.crt) y la clave privada (.key) que generaste en el sitio de "
                                                   "ARCA/AFIP."),
                                    body));
        column->addWidget(numberedList({QStringLiteral("Ingresá a la web de ARCA y generá un nuevo certificado."),
                                        QStringLiteral("Descargá el archivo .crt (certificado público)."),
                                        QStringLiteral("Descargá o guardá el archivo .key (clave privada)."),
                                        QStringLiteral("Regresá aquí y cargá ambos archivos.")},
                                       body));
    } else if (m_step == 1) {
        column->addWidget(paragraph(QStringLiteral("Seleccioná el archivo de certificado (.crt o .pem) que descargaste "
                                                   "del portal de ARCA."),
                                    body));
        column->addWidget(fileChooser(QStringLiteral("Certificado (.crt)"), m_certPath, [this] { chooseCertificate(); }));
    } else {
        column->addWidget(paragraph(QStringLiteral("Seleccioná la clave privada (.key o .pem) correspondiente al "
                                                   "certificado que cargaste en el paso anterior."),
                                    body));
        column->addWidget(fileChooser(QStringLiteral("Clave privada (.key)"), m_keyPath, [this] { chooseKey(); }));
        auto* caption = new QLabel(QStringLiteral("Contraseña de la clave privada"), body);
        setTextRole(caption, TextRole::labelLarge);
        column->addWidget(caption);
        auto* row = new QHBoxLayout;
        m_passphrase->setParent(body);
        m_reveal->setParent(body);
        m_reveal->setIcon(glyphIcon(m_passphrase->echoMode() == QLineEdit::Password ? Glyph::visibility
                                                                                   : Glyph::visibilityOff,
                                   colors().onSurfaceVariant));
        row->addWidget(m_passphrase, 1);
        row->addWidget(m_reveal);
        m_passphrase->show();
        m_reveal->show();
        column->addLayout(row);
    }
    column->addStretch(1);
    return body;
}

QWidget* CertTutorialDialog::generateBody()
{
    switch (m_step) {
    case 1:
        return progressBody(
            QStringLiteral("Generando tu clave y solicitud… esto puede tardar unos segundos, no cierres la app."));
    case 5:
        return successBody();
    default:
        break;
    }
    auto* body = new QWidget(card());
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    if (m_step == 0) {
        column->addWidget(paragraph(QStringLiteral("La app generará la clave privada y la solicitud de certificado. "
                                                   "Ingresá los datos del estudio."),
                                    body));
        const auto addField = [&](const QString& caption, QWidget* field) {
            auto* label = new QLabel(caption, body);
            setTextRole(label, TextRole::labelLarge);
            column->addWidget(label);
            field->setParent(body);
            field->show();
            column->addWidget(field);
        };
        addField(QStringLiteral("CUIT del contador o estudio"), m_cuit);
        m_cuitError->setParent(body);
        column->addWidget(m_cuitError);
        addField(QStringLiteral("Nombre del estudio o contador"), m_studioName);
        addField(QStringLiteral("Nombre del certificado"), m_certName);
        auto* note = paragraph(QStringLiteral("Necesitás clave fiscal nivel 3 para acceder al servicio de emisión de "
                                              "certificados en ARCA."),
                               body, TextRole::bodySmall);
        setTextTone(note, TextTone::muted);
        column->addWidget(note);
    } else if (m_step == 2) {
        column->addWidget(
            paragraph(QStringLiteral("Tu solicitud está lista. Guardá el archivo .csr para subirlo a ARCA."), body));
        column->addWidget(numberedList(
            {QStringLiteral("Hacé clic en \"Guardar .csr\" para elegir dónde guardar el archivo."),
             QStringLiteral("Subí el archivo .csr en el portal de ARCA (ver próximo paso)."),
             QStringLiteral("ARCA emitirá el certificado (.crt). Volvé aquí para cargarlo.")},
            body));
        auto* save = new QPushButton(glyphIcon(Glyph::download, colors().onPrimary), QStringLiteral("Guardar .csr"),
                                     body);
        save->setObjectName(QStringLiteral("saveCsrButton"));
        setButtonVariant(save, ButtonVariant::filled);
        connect(save, &QPushButton::clicked, this, [this] { startSaveCsr(); });
        column->addWidget(centred(save, body));
        if (m_csrSaved) {
            auto* saved = new QHBoxLayout;
            saved->addWidget(iconLabel(Glyph::checkCircle, 20, colors().primary, body));
            auto* savedText = paragraph(QStringLiteral("Archivo guardado. Podés continuar."), body);
            savedText->setObjectName(QStringLiteral("csrSavedText"));
            saved->addWidget(savedText, 1);
            column->addLayout(saved);
            auto* path = new QLabel(m_csrPath, body);
            path->setObjectName(QStringLiteral("csrSavedPath"));
            path->setTextFormat(Qt::PlainText);
            path->setWordWrap(true);
            path->setTextInteractionFlags(Qt::TextSelectableByMouse);
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            mono.setPointSizeF(mono.pointSizeF() * 0.85);
            path->setFont(mono);
            column->addWidget(path);
        }
    } else if (m_step == 3) {
        column->addWidget(paragraph(QStringLiteral("Seguí estos pasos en el portal de ARCA para emitir el certificado:"),
                                    body));
        const QString site = QString::fromLatin1(kArcaPublicSite);
        const QString link = QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration: underline;\">%1</a>")
                                 .arg(site, colors().primary.name());
        QWidget* list = numberedList(
            {QStringLiteral("Ingresá a ") + link + QStringLiteral(" con CUIT y clave fiscal nivel 3."),
             QStringLiteral("Navegá a \"Servicios Administrativos AFIP\" → \"Administración de Certificados "
                            "Digitales\"."),
             QStringLiteral("Seleccioná \"Nuevo Certificado\" y subí el archivo .csr que guardaste."),
             QStringLiteral("Descargá el certificado emitido (.crt) desde el portal."),
             QStringLiteral("Regresá aquí y cargá el .crt en el siguiente paso.")},
            body);
        for (QLabel* item : list->findChildren<QLabel*>(QStringLiteral("listItem"))) {
            if (item->textFormat() == Qt::RichText) {
                item->setObjectName(QStringLiteral("portalLinkItem"));
                item->setTextInteractionFlags(Qt::TextBrowserInteraction);
                connect(item, &QLabel::linkActivated, this, [this](const QString& address) {
                    if (m_deps.urls)
                        m_deps.urls->openUrl(QUrl(address));
                });
            }
        }
        column->addWidget(list);
        auto* note = paragraph(QStringLiteral("Requisito: clave fiscal nivel 3."), body);
        setTextTone(note, TextTone::muted);
        note->setStyleSheet(QStringLiteral("font-weight: 600;"));
        column->addWidget(note);
    } else if (m_step == 4) {
        column->addWidget(paragraph(QStringLiteral("Seleccioná el certificado (.crt o .pem) que emitió ARCA. También se "
                                                   "aceptan archivos DER — la app los convierte automáticamente."),
                                    body));
        column->addWidget(
            fileChooser(QStringLiteral("Certificado emitido (.crt)"), m_issuedPath, [this] { chooseIssued(); }));
        auto* load = new QPushButton(QStringLiteral("Validar certificado"), body);
        load->setObjectName(QStringLiteral("validateIssuedButton"));
        setButtonVariant(load, ButtonVariant::filled);
        load->setEnabled(m_issuedRead);
        connect(load, &QPushButton::clicked, this, [this] { startIngest(); });
        column->addWidget(centred(load, body));
    }
    column->addStretch(1);
    return body;
}

QWidget* CertTutorialDialog::resumeBody()
{
    auto* body = new QWidget(card());
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    if (!m_resume)
        return body;
    auto* line = new QHBoxLayout;
    line->addWidget(iconLabel(Glyph::pending, 32, colors().primary, body));
    auto* since = paragraph(QStringLiteral("Tenés una solicitud en curso desde ")
                                + m_resume->createdAt.toLocalTime().toString(QStringLiteral("dd/MM/yyyy")),
                            body, TextRole::titleSmall);
    since->setObjectName(QStringLiteral("resumeSince"));
    line->addWidget(since, 1);
    column->addLayout(line);
    auto* hint = paragraph(QStringLiteral("Podés continuar con esta solicitud o descartarla y generar una nueva. Si "
                                          "descartás, la clave generada quedará inutilizable."),
                           body);
    setTextTone(hint, TextTone::muted);
    column->addWidget(hint);
    column->addWidget(infoRow(QStringLiteral("Estudio"), m_resume->subject.organizationName(), body));
    column->addWidget(infoRow(QStringLiteral("Certificado"), m_resume->subject.commonName(), body));
    return body;
}

QWidget* CertTutorialDialog::successBody()
{
    auto* body = new QWidget(card());
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(centred(iconLabel(Glyph::checkCircle, 40, colors().primary, body), body));
    auto* done = paragraph(QStringLiteral("El certificado fue cargado y validado correctamente."), body);
    done->setAlignment(Qt::AlignCenter);
    column->addWidget(done);
    if (m_result) {
        column->addWidget(infoRow(QStringLiteral("CUIT"), m_result->cuit.toString(), body));
        column->addWidget(infoRow(QStringLiteral("Vence el"),
                                  m_result->validUntil.toLocalTime().toString(QStringLiteral("dd/MM/yyyy")), body));
        column->addWidget(infoRow(QStringLiteral("Huella digital"),
                                  m_result->certFingerprint.value().left(16) + QStringLiteral("…"), body));
    }
    return body;
}

// --- choices -------------------------------------------------------------------------------

void CertTutorialDialog::chooseCertificate()
{
    const std::optional<QString> path =
        m_deps.files->openFile(this, QStringLiteral("Seleccioná el certificado"), m_deps.documentsFolder,
                               {QStringLiteral("Certificado X.509"), {QStringLiteral("crt"), QStringLiteral("pem")}});
    if (path)
        fireAndForget(readChosen(this, *path, ChosenFile::certificate));
}

void CertTutorialDialog::chooseKey()
{
    const std::optional<QString> path =
        m_deps.files->openFile(this, QStringLiteral("Seleccioná la clave privada"), m_deps.documentsFolder,
                               {QStringLiteral("Clave privada"), {QStringLiteral("key"), QStringLiteral("pem")}});
    if (path)
        fireAndForget(readChosen(this, *path, ChosenFile::key));
}

void CertTutorialDialog::chooseIssued()
{
    const std::optional<QString> path = m_deps.files->openFile(
        this, QStringLiteral("Seleccioná el certificado emitido"), m_deps.documentsFolder,
        {QStringLiteral("Certificado X.509"), {QStringLiteral("crt"), QStringLiteral("pem"), QStringLiteral("der")}});
    if (path)
        fireAndForget(readChosen(this, *path, ChosenFile::issued));
}

QCoro::Task<void> CertTutorialDialog::readChosen(QPointer<CertTutorialDialog> self, QString path, ChosenFile slot)
{
    // Read and checked on a worker: a file of any size or kind never holds the window.
    const CertificateFileKind kind =
        slot == ChosenFile::key ? CertificateFileKind::privateKey : CertificateFileKind::certificate;
    std::optional<QString> text;
    std::exception_ptr failure;
    if (self)
        ++self->m_readingFiles;
    try {
        QCoro::Task<QString> reading = CertificateService::readChosenFile(path, kind);
        text = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        --self->m_readingFiles;
    if (!alive(self))
        co_return;
    if (failure) {
        // The earlier choice stays; the message names the file and what is wrong with it.
        self->showError(failure, kUnexpected, true);
        self->m_errorMessage =
            QStringLiteral("«") + QFileInfo(path).fileName() + QStringLiteral("»: ") + self->m_errorMessage;
        self->render();
        co_return;
    }
    switch (slot) {
    case ChosenFile::certificate:
        self->m_certPath = path;
        self->m_certText = std::move(*text);
        self->m_certRead = true;
        break;
    case ChosenFile::key:
        self->m_keyPath = path;
        self->m_keyText = std::move(*text);
        self->m_keyRead = true;
        break;
    case ChosenFile::issued:
        self->m_issuedPath = path;
        self->m_issuedPem = std::move(*text);
        self->m_issuedRead = true;
        break;
    }
    self->clearError();
    self->render();
}

// --- operations ----------------------------------------------------------------------------

void CertTutorialDialog::showError(const std::exception_ptr& failure, const QString& unexpectedLead, bool withText)
{
    logScreenFailure(QStringLiteral("CertTutorialDialog"), failure, LogLevel::fine);
    try {
        std::rethrow_exception(failure);
    } catch (const ArcaError& error) {
        setError(error.userMessage(), error.technicalDetail());
    } catch (const StateError&) {
        setError(withText ? kVaultLocked : unexpectedLead);
    } catch (...) {
        setError(withText ? unexpectedLead + textForm(failure) : unexpectedLead);
    }
}

QCoro::Task<void> CertTutorialDialog::checkInProgress(QPointer<CertTutorialDialog> self,
                                                      std::shared_ptr<CsrOnboardingService> onboarding)
{
    std::optional<CsrOnboardingRecord> found;
    try {
        QCoro::Task<std::optional<CsrOnboardingRecord>> asking = onboarding->getInProgressRequest();
        found = co_await std::move(asking);
    } catch (...) {
        // The selector stays; the cause goes to the log.
        logScreenFailure(QStringLiteral("CertTutorialDialog.getInProgressRequest"), std::current_exception());
        if (self)
            self->m_checking = false;
        co_return;
    }
    if (!alive(self))
        co_return;
    self->m_checking = false;
    // Without a request the user stays wherever the selector already took them.
    if (found) {
        self->m_resume = std::move(found);
        self->m_branch = CertWizardBranch::resume;
    }
    self->render();
}

void CertTutorialDialog::startImport()
{
    clearError();
    moveTo(CertWizardBranch::import, 3);
    const QString passphrase = m_passphrase->text();
    fireAndForget(runImport(this, m_deps.certificates, m_certText, m_keyText,
                            passphrase.isEmpty() ? std::nullopt : std::optional<QString>(passphrase)));
}

QCoro::Task<void> CertTutorialDialog::runImport(QPointer<CertTutorialDialog> self,
                                                std::shared_ptr<CertificateService> certificates, QString certificate,
                                                QString key, std::optional<QString> passphrase)
{
    std::optional<ArcaCredentials> stored;
    std::exception_ptr failure;
    try {
        QCoro::Task<ArcaCredentials> importing =
            certificates->loadAndValidate(std::move(certificate), std::move(key), std::move(passphrase));
        stored = co_await std::move(importing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive(self))
        co_return;
    if (stored) {
        self->m_result = std::move(stored);
        self->moveTo(CertWizardBranch::import, 4);
        co_return;
    }
    self->showError(failure, QStringLiteral("Ocurrió un error inesperado. Intentá de nuevo o contactá al soporte."),
                    false);
    self->moveTo(CertWizardBranch::import, 2);
}

void CertTutorialDialog::startGenerate()
{
    if (!generateFormReady())
        return;
    clearError();
    moveTo(CertWizardBranch::generate, 1);
    fireAndForget(runGenerate(this, m_deps.onboarding, m_cuit->text().trimmed(), m_studioName->text().trimmed(),
                              m_certName->text().trimmed()));
}

QCoro::Task<void> CertTutorialDialog::runGenerate(QPointer<CertTutorialDialog> self,
                                                  std::shared_ptr<CsrOnboardingService> onboarding, QString cuit,
                                                  QString organization, QString commonName)
{
    const ArcaEnvironment environment = self ? self->m_deps.environment : ArcaEnvironment::homo;
    std::optional<Cuit> parsed;
    try {
        parsed = Cuit::parse(cuit);
    } catch (const FormatException&) {
        if (!alive(self))
            co_return;
        self->setError(QStringLiteral("El CUIT ingresado no es válido. Verificá el número e intentá de nuevo."));
        self->moveTo(CertWizardBranch::generate, 0);
        co_return;
    }
    std::optional<CsrOnboardingRecord> made;
    std::exception_ptr failure;
    try {
        CsrSubject subject(*parsed, organization, commonName);
        // The request is for the environment the settings page shows.
        QCoro::Task<CsrOnboardingRecord> generating = onboarding->generateAndBuildCsr(environment, std::move(subject));
        made = co_await std::move(generating);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive(self))
        co_return;
    if (made) {
        self->m_generated = std::move(made);
        self->m_csrSaved = false;
        self->m_csrPath.clear();
        self->moveTo(CertWizardBranch::generate, 2);
        co_return;
    }
    self->showError(failure, kUnexpected, true);
    self->moveTo(CertWizardBranch::generate, 0);
}

void CertTutorialDialog::startSaveCsr()
{
    const std::optional<QString> path = m_deps.files->saveFile(
        this, QStringLiteral("Guardar solicitud"), m_deps.documentsFolder, QStringLiteral("solicitud_arca.csr"),
        {QStringLiteral("Solicitud de certificado"), {QStringLiteral("csr")}});
    if (!path || m_closed)
        return;
    fireAndForget(runSaveCsr(this, m_deps.onboarding,
                             m_generated ? m_generated->csrPem : std::optional<QString>(), *path));
}

QCoro::Task<void> CertTutorialDialog::runSaveCsr(QPointer<CertTutorialDialog> self,
                                                 std::shared_ptr<CsrOnboardingService> onboarding,
                                                 std::optional<QString> csrPem, QString path)
{
    std::exception_ptr failure;
    try {
        if (!csrPem) {
            // A resumed request keeps no text: it is built again from the pending key.
            QCoro::Task<QString> rebuilding = onboarding->rebuildCsr();
            csrPem = co_await std::move(rebuilding);
        }
        QCoro::Task<QString> exporting = onboarding->exportCsrToFile(*csrPem, path);
        co_await std::move(exporting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive(self))
        co_return;
    if (failure) {
        self->showError(failure, kUnexpected, true);
    } else {
        self->clearError();
        self->m_csrSaved = true;
        self->m_csrPath = path;
    }
    self->render();
}

void CertTutorialDialog::startIngest()
{
    // One load at a time: a second press while one runs would only meet the ended request.
    if (!m_issuedRead || m_ingesting)
        return;
    m_ingesting = true;
    clearError();
    render();
    fireAndForget(runIngest(this, m_deps.onboarding, m_issuedPem));
}

QCoro::Task<void> CertTutorialDialog::runIngest(QPointer<CertTutorialDialog> self,
                                                std::shared_ptr<CsrOnboardingService> onboarding, QString pem)
{
    std::optional<ArcaCredentials> stored;
    std::exception_ptr failure;
    try {
        QCoro::Task<ArcaCredentials> ingesting = onboarding->ingestIssuedCert(pem);
        stored = co_await std::move(ingesting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive(self))
        co_return;
    self->m_ingesting = false;
    if (stored) {
        self->m_result = std::move(stored);
        self->moveTo(CertWizardBranch::generate, 5);
        co_return;
    }
    self->showError(failure, kUnexpected, true);
    try {
        std::rethrow_exception(failure);
    } catch (const CertificateError& error) {
        if (error.technicalDetail().contains(QLatin1String("KeyMismatch")))
            self->m_errorMessage +=
                QStringLiteral("\n\nAsegurate de descargar el certificado de ARCA que corresponde a esta solicitud.");
    } catch (...) {
        // Shown above as it is.
    }
    self->render();
}

void CertTutorialDialog::startDiscard()
{
    fireAndForget(runDiscard(this, m_deps.onboarding));
}

QCoro::Task<void> CertTutorialDialog::runDiscard(QPointer<CertTutorialDialog> self,
                                                 std::shared_ptr<CsrOnboardingService> onboarding)
{
    QCoro::Task<bool> asking = confirmDiscardRequest(self);
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !alive(self))
        co_return;
    // A failure leaves the resume view as it was and says so.
    ScreenWrite write;
    write.context = QStringLiteral("CertTutorialDialog.discard");
    write.errorText = QStringLiteral("No se pudo descartar la solicitud. Intentá de nuevo en unos segundos.");
    QCoro::Task<void> discarding = onboarding->discardInProgressRequest();
    QCoro::Task<bool> run = runScreenWrite(self.data(), std::move(write), std::move(discarding));
    const bool discarded = co_await std::move(run);
    if (!discarded || !alive(self))
        co_return;
    self->m_resume.reset();
    self->clearError();
    self->moveTo(CertWizardBranch::selector, 0);
}

QCoro::Task<bool> confirmDiscardRequest(QWidget* parent)
{
    Confirmation question{QStringLiteral("discardRequestDialog"), QStringLiteral("Descartar solicitud"),
                          QStringLiteral("Si descartás esta solicitud, la clave que generaste quedará inutilizable "
                                         "aunque ARCA ya haya emitido el certificado. ¿Estás seguro?"),
                          QStringLiteral("Descartar"), ButtonVariant::danger};
    QCoro::Task<bool> asking = askConfirmation(parent, std::move(question));
    co_return co_await std::move(asking);
}

QCoro::Task<std::optional<ArcaCredentials>> showCertTutorialDialog(QWidget* context, CertWizardDeps deps)
{
    QPointer<CertTutorialDialog> dialog = new CertTutorialDialog(context, std::move(deps));
    QCoro::Task<int> waiting = openAndWait(dialog.data());
    const int answer = co_await std::move(waiting);
    std::optional<ArcaCredentials> result;
    if (dialog) {
        if (answer == QDialog::Accepted)
            result = dialog->result();
        dialog->deleteLater();
    }
    co_return result;
}

} // namespace tallyra
