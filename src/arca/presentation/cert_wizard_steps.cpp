// The views of the certificate wizard, one per step; the dialog's state and operations live in
// cert_tutorial_dialog.cpp.
#include "arca/presentation/cert_tutorial_dialog.h"
#include "arca/presentation/cert_wizard_parts.h"

#include "design_system/theme/theme.h"
#include "platform/url_opener.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tallyra {

using namespace cert_wizard;

namespace {

const QString kNoFile = QStringLiteral("Ningún archivo seleccionado");

// A view's widget and its column, without margins.
QVBoxLayout* bodyColumn(QWidget* body, int spacing)
{
    // Passing body to the constructor installs the layout on it; a widget takes one layout, so
    // body must not have one yet.
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

} // namespace

// Chooses the view from the branch; import and generate then choose by step. The result is a newly
// built widget on every call, so whatever must outlast a view, such as chosen paths, read texts
// and typed fields, lives in the dialog's members and is read again here.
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
    // Reached only with a value outside the enum; callers still get a widget and not null.
    return new QWidget(card());
}

// Offers two of the four branches. The resume view is not reachable from these cards, as it
// depends on a request already in progress.
QWidget* CertTutorialDialog::selectorBody()
{
    auto* body = new QWidget(card());
    QVBoxLayout* column = bodyColumn(body, 12);
    column->addWidget(paragraph(
        QStringLiteral("Para conectarte con ARCA necesitás un certificado digital. ¿Cómo querés configurarlo?"), body));
    column->addWidget(selectorCard(body, Glyph::addCircle, QStringLiteral("Generar un certificado nuevo"),
                                   QStringLiteral("La app genera la clave privada y la solicitud de certificado por "
                                                  "vos. Solo tenés que subirla a ARCA."),
                                   QStringLiteral("generateCard"), CertWizardBranch::generate));
    column->addWidget(selectorCard(body, Glyph::uploadFile, QStringLiteral("Ya tengo mi certificado y clave"),
                                   QStringLiteral("Tenés el archivo .crt y la clave privada .key generados "
                                                  "externamente (ej. desde el portal de ARCA o con openssl)."),
                                   QStringLiteral("importCard"), CertWizardBranch::import));
    return body;
}

QWidget* CertTutorialDialog::selectorCard(QWidget* body, Glyph icon, const QString& heading, const QString& subtitle,
                                          const QString& name, CertWizardBranch target)
{
    auto* button = new SelectorCard(body);
    button->setObjectName(name);
    // The heading sits in a child label and the button has no text of its own, so screen readers
    // need the name set here.
    button->setAccessibleName(heading);
    auto* line = new QHBoxLayout(button);
    line->setContentsMargins(16, 12, 12, 12);
    line->setSpacing(14);
    auto* texts = new QVBoxLayout;
    auto* titleLabel = paragraph(heading, button, TextRole::titleSmall);
    auto* subtitleLabel = paragraph(subtitle, button, TextRole::bodySmall);
    setTextTone(subtitleLabel, TextTone::muted);
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    QLabel* leading = iconLabel(icon, 36, colors().primary, button);
    QLabel* chevron = iconLabel(Glyph::chevronRight, 20, colors().onSurfaceVariant, button);
    // The whole card takes the click.
    for (QLabel* label : {titleLabel, subtitleLabel, leading, chevron})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(leading);
    line->addLayout(texts, 1);
    line->addWidget(chevron);
    // The error is cleared first so that a message from an earlier attempt does not follow the
    // user into the new branch, which starts at step 0.
    connect(button, &QAbstractButton::clicked, this, [this, target] {
        clearError();
        moveTo(target, 0);
    });
    return button;
}

// Shown while an operation runs. The view holds no control of its own, so leaving it is up to the
// code that changes the step.
QWidget* CertTutorialDialog::progressBody(const QString& text)
{
    auto* body = new QWidget(card());
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 16, 0, 16);
    column->setSpacing(14);
    auto* bar = new QProgressBar(body);
    bar->setObjectName(QStringLiteral("wizardProgress"));
    // An equal minimum and maximum of 0 puts Qt's bar in its busy mode, which moves without
    // claiming a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    column->addWidget(bar);
    auto* label = paragraph(text, body);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    return body;
}

// An empty path stands for "nothing chosen yet" and gives the muted placeholder. The label is used
// for the button alone: "Certificado (.crt)" becomes "Seleccionar Certificado (.crt)".
QWidget* CertTutorialDialog::fileChooser(const QString& label, const QString& path, std::function<void()> choose)
{
    auto* chooser = new QWidget(card());
    auto* column = new QVBoxLayout(chooser);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(6);
    // A path of 60 characters appears as "…" and its last 50, which keeps the file name end in
    // view; the tooltip below carries the full path.
    auto* shown = new QLabel(path.isEmpty() ? kNoFile : shortenedPath(path), chooser);
    shown->setObjectName(QStringLiteral("chosenPath"));
    // A file name may contain characters that look like markup, so it is never read as rich text.
    shown->setTextFormat(Qt::PlainText);
    shown->setToolTip(path);
    if (path.isEmpty())
        setTextTone(shown, TextTone::muted);
    auto* button =
        new QPushButton(glyphIcon(Glyph::folder, colors().primary), QStringLiteral("Seleccionar ") + label, chooser);
    button->setObjectName(QStringLiteral("chooseFileButton"));
    setButtonVariant(button, ButtonVariant::outlined);
    // The dialog is the connection's context, so the callback, which captures the dialog, cannot
    // run after it is gone.
    connect(button, &QPushButton::clicked, this, std::move(choose));
    column->addWidget(shown);
    column->addWidget(button, 0, Qt::AlignLeft);
    return chooser;
}

// --- import --------------------------------------------------------------------------------

QWidget* CertTutorialDialog::importBody()
{
    // Steps of this branch: 0 instructions, 1 certificate, 2 key and passphrase, 3 validating, 4
    // success. The last two build complete bodies of their own and return at once; the rest share
    // the column below.
    switch (m_step) {
    case 3:
        return progressBody(QStringLiteral("Validando el certificado…"));
    case 4:
        return successBody();
    default:
        break;
    }
    auto* body = new QWidget(card());
    QVBoxLayout* column = bodyColumn(body, 12);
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
        // The path comes from the member, so going back to this step still shows the file chosen
        // before.
        column->addWidget(
            fileChooser(QStringLiteral("Certificado (.crt)"), m_certPath, [this] { chooseCertificate(); }));
    } else {
        addKeyStep(body, column);
    }
    // The stretch takes the spare height and keeps the contents at the top.
    column->addStretch(1);
    return body;
}

// The passphrase field and its reveal button are long-lived members borrowed by this view, not
// created for it, so the typed text survives a rebuild. While here they are children of body, and
// Qt deletes children with their parent: they must be moved out before body is deleted, or the
// members would dangle.
void CertTutorialDialog::addKeyStep(QWidget* body, QVBoxLayout* column)
{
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
    // The icon is chosen from the echo mode at build time: hidden text gives the visibility glyph,
    // readable text visibilityOff.
    m_reveal->setIcon(
        glyphIcon(m_passphrase->echoMode() == QLineEdit::Password ? Glyph::visibility : Glyph::visibilityOff,
                  colors().onSurfaceVariant));
    row->addWidget(m_passphrase, 1);
    row->addWidget(m_reveal);
    // Changing a widget's parent hides it in Qt, so both need an explicit show().
    m_passphrase->show();
    m_reveal->show();
    column->addLayout(row);
}

// --- generate ------------------------------------------------------------------------------

QWidget* CertTutorialDialog::generateBody()
{
    // Steps of this branch: 0 form, 1 generating, 2 saving the request, 3 portal guide, 4 issued
    // certificate, 5 success. Steps 1 and 5 return complete bodies here, which is why the second
    // switch has no case for them.
    switch (m_step) {
    case 1:
        return progressBody(
            QStringLiteral("Generando tu clave y solicitud… esto puede tardar unos segundos, no cierres la app."));
    case 5:
        return successBody();
    default:
        break;
    }
    // An unknown step falls through both switches and yields an empty body with only the stretch.
    auto* body = new QWidget(card());
    QVBoxLayout* column = bodyColumn(body, 10);
    switch (m_step) {
    case 0:
        addRequestForm(body, column);
        break;
    case 2:
        addSaveRequestStep(body, column);
        break;
    case 3:
        addPortalGuide(body, column);
        break;
    case 4:
        addIssuedStep(body, column);
        break;
    default:
        break;
    }
    column->addStretch(1);
    return body;
}

// Places the dialog's long-lived fields in this view, so typed values are still there when the
// form is rebuilt. As with the passphrase, the fields belong to body while shown and have to leave
// it before it is deleted.
void CertTutorialDialog::addRequestForm(QWidget* body, QVBoxLayout* column)
{
    column->addWidget(paragraph(QStringLiteral("La app generará la clave privada y la solicitud de certificado. "
                                               "Ingresá los datos del estudio."),
                                body));
    // Captures by reference, which holds because the lambda is used only inside this call. The
    // show() undoes the hiding that setParent causes.
    const auto addField = [&](const QString& caption, QWidget* field) {
        auto* label = new QLabel(caption, body);
        setTextRole(label, TextRole::labelLarge);
        column->addWidget(label);
        field->setParent(body);
        field->show();
        column->addWidget(field);
    };
    addField(QStringLiteral("CUIT del contador o estudio"), m_cuit);
    // Placed straight under the CUIT field it speaks about. It gets no show() of its own, unlike
    // the fields, because whether there is an error to display is not decided here.
    m_cuitError->setParent(body);
    column->addWidget(m_cuitError);
    addField(QStringLiteral("Nombre del estudio o contador"), m_studioName);
    addField(QStringLiteral("Nombre del certificado"), m_certName);
    auto* note = paragraph(QStringLiteral("Necesitás clave fiscal nivel 3 para acceder al servicio de emisión de "
                                          "certificados en ARCA."),
                           body, TextRole::bodySmall);
    setTextTone(note, TextTone::muted);
    column->addWidget(note);
}

// The view has two states told apart by m_csrSaved. The save button is present in both, so the
// request can be saved again to another place; the confirmation and the path appear only after a
// save.
void CertTutorialDialog::addSaveRequestStep(QWidget* body, QVBoxLayout* column)
{
    column->addWidget(
        paragraph(QStringLiteral("Tu solicitud está lista. Guardá el archivo .csr para subirlo a ARCA."), body));
    column->addWidget(
        numberedList({QStringLiteral("Hacé clic en \"Guardar .csr\" para elegir dónde guardar el archivo."),
                      QStringLiteral("Subí el archivo .csr en el portal de ARCA (ver próximo paso)."),
                      QStringLiteral("ARCA emitirá el certificado (.crt). Volvé aquí para cargarlo.")},
                     body));
    auto* save = new QPushButton(glyphIcon(Glyph::download, colors().onPrimary), QStringLiteral("Guardar .csr"), body);
    save->setObjectName(QStringLiteral("saveCsrButton"));
    setButtonVariant(save, ButtonVariant::filled);
    connect(save, &QPushButton::clicked, this, [this] { startSaveCsr(); });
    column->addWidget(centred(save, body));
    // Everything below is the confirmation. The flag is read when the view is built, so a save
    // shows up here only after a new render.
    if (!m_csrSaved)
        return;
    auto* saved = new QHBoxLayout;
    saved->addWidget(iconLabel(Glyph::checkCircle, 20, colors().primary, body));
    auto* savedText = paragraph(QStringLiteral("Archivo guardado. Podés continuar."), body);
    savedText->setObjectName(QStringLiteral("csrSavedText"));
    saved->addWidget(savedText, 1);
    column->addLayout(saved);
    // Shown whole, wrapped and selectable, not shortened as in the file choosers, because the user
    // has to find this file again to upload it to the portal.
    auto* path = new QLabel(m_csrPath, body);
    path->setObjectName(QStringLiteral("csrSavedPath"));
    path->setTextFormat(Qt::PlainText);
    path->setWordWrap(true);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Scales the system's fixed-width font relative to its own size: 10 points become 8.5.
    mono.setPointSizeF(mono.pointSizeF() * 0.85);
    path->setFont(mono);
    column->addWidget(path);
}

// The link travels through numberedList as an ordinary item; its "<a " makes that one label rich
// text, and the loop below finds it by that format to make it clickable. A second item with a link
// would be wired the same way.
void CertTutorialDialog::addPortalGuide(QWidget* body, QVBoxLayout* column)
{
    column->addWidget(
        paragraph(QStringLiteral("Seguí estos pasos en el portal de ARCA para emitir el certificado:"), body));
    const QString site = QString::fromLatin1(kArcaPublicSite);
    // Both %1 markers take the address, so the visible text and the target are the same. Passing
    // the two values in one arg() call replaces them in a single pass, so a percent sign in the
    // address is not taken for a marker.
    const QString link = QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration: underline;\">%1</a>")
                             .arg(site, colors().primary.name());
    QWidget* list =
        numberedList({QStringLiteral("Ingresá a ") + link + QStringLiteral(" con CUIT y clave fiscal nivel 3."),
                      QStringLiteral("Navegá a \"Servicios Administrativos AFIP\" → \"Administración de Certificados "
                                     "Digitales\"."),
                      QStringLiteral("Seleccioná \"Nuevo Certificado\" y subí el archivo .csr que guardaste."),
                      QStringLiteral("Descargá el certificado emitido (.crt) desde el portal."),
                      QStringLiteral("Regresá aquí y cargá el .crt en el siguiente paso.")},
                     body);
    // findChildren returns a finished list, so renaming a label inside the loop does not disturb
    // the search.
    for (QLabel* item : list->findChildren<QLabel*>(QStringLiteral("listItem"))) {
        if (item->textFormat() == Qt::RichText) {
            // After this the label no longer answers to "listItem"; code looking for the plain
            // steps by that name will not find it.
            item->setObjectName(QStringLiteral("portalLinkItem"));
            // Lets the link be followed with mouse or keyboard. QLabel does not open links itself
            // by default but emits linkActivated, which hands the address to the dialog's opener;
            // with no opener set, a click does nothing.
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
}

// Choosing and validating are separate actions here: reading the file only stores its text, and
// the filled button starts the ingest.
void CertTutorialDialog::addIssuedStep(QWidget* body, QVBoxLayout* column)
{
    column->addWidget(paragraph(QStringLiteral("Seleccioná el certificado (.crt o .pem) que emitió ARCA. También se "
                                               "aceptan archivos DER — la app los convierte automáticamente."),
                                body));
    column->addWidget(
        fileChooser(QStringLiteral("Certificado emitido (.crt)"), m_issuedPath, [this] { chooseIssued(); }));
    auto* load = new QPushButton(QStringLiteral("Validar certificado"), body);
    load->setObjectName(QStringLiteral("validateIssuedButton"));
    setButtonVariant(load, ButtonVariant::filled);
    // Fixed at build time, so the button becomes usable when readChosen renders the view again
    // after keeping the file. A failed later choice leaves the flag, and so the button, as it was.
    load->setEnabled(m_issuedRead);
    connect(load, &QPushButton::clicked, this, [this] { startIngest(); });
    column->addWidget(centred(load, body));
}

// --- resume and success ----------------------------------------------------------------------

QWidget* CertTutorialDialog::resumeBody()
{
    auto* body = new QWidget(card());
    QVBoxLayout* column = bodyColumn(body, 10);
    // The record is dereferenced below, so without one the view stays empty.
    if (!m_resume)
        return body;
    auto* line = new QHBoxLayout;
    line->addWidget(iconLabel(Glyph::pending, 32, colors().primary, body));
    // Converted to local time before the day is taken: 01:30 UTC falls on the previous day in a
    // UTC-3 zone, and the user expects the day on their own calendar.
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
    // These two values come from the stored request, not from the form fields, which may be blank
    // when the wizard has just been opened.
    column->addWidget(infoRow(QStringLiteral("Estudio"), m_resume->subject.organizationName(), body));
    column->addWidget(infoRow(QStringLiteral("Certificado"), m_resume->subject.commonName(), body));
    return body;
}

// The shared last view of both paths, step 4 of import and step 5 of generate, so a change here
// shows in both.
QWidget* CertTutorialDialog::successBody()
{
    auto* body = new QWidget(card());
    QVBoxLayout* column = bodyColumn(body, 10);
    column->addWidget(centred(iconLabel(Glyph::checkCircle, 40, colors().primary, body), body));
    auto* done = paragraph(QStringLiteral("El certificado fue cargado y validado correctamente."), body);
    done->setAlignment(Qt::AlignCenter);
    column->addWidget(done);
    // The details need the stored record; without it the confirmation stands alone.
    if (m_result) {
        column->addWidget(infoRow(QStringLiteral("CUIT"), m_result->cuit.toString(), body));
        column->addWidget(infoRow(QStringLiteral("Vence el"),
                                  m_result->validUntil.toLocalTime().toString(QStringLiteral("dd/MM/yyyy")), body));
        // Shows the first 16 characters and an ellipsis: of a 64-character value, 48 are left out.
        // The row serves for recognising the certificate at a glance, not for a full comparison.
        column->addWidget(infoRow(QStringLiteral("Huella digital"),
                                  m_result->certFingerprint.value().left(16) + QStringLiteral("…"), body));
    }
    return body;
}

} // namespace tallyra
