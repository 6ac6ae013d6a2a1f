/*
 * Builds the client's data tab: a card with identity, status buttons and contact values, then the
 * ARCA section when its dependencies are given, the group section and, with an audit trail, a
 * collapsible history. The widgets are created once; showClient writes the current client into
 * them, both at construction and whenever setPageData brings new data. Category names arrive
 * separately through loadNames, which rewrites just the subtitle. Status changes and the edit
 * dialog do not touch the shown client themselves: on success they call the page's refresh
 * callback, and new values come in through setPageData.
 */
#include "client/presentation/datos_tab.h"

#include "audit/presentation/audit_timeline.h"
#include "categories/application/categoria_providers.h"
#include "client/application/client_edit_service.h"
#include "client/presentation/create_client_dialog.h"
#include "client/presentation/edit_client_dialog.h"
#include "client/presentation/group_section.h"
#include "client/presentation/status_actions.h"
#include "client/presentation/whatsapp_consent_badge.h"
#include "core/error.h"
#include "design_system/components/elided_text_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/components/pill.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/snack_bars.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/presentation/phone_country_field.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// Plain format is set explicitly because QLabel detects rich text by default, and client data
// containing markup would then be rendered instead of shown as typed.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* textButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    setButtonVariant(button, ButtonVariant::text);
    return button;
}

// The error under a stored value that no longer parses: what is wrong and where to fix it.
QString unreadableText(const QString& problem)
{
    // Pass the problem without a final full stop, since one is added here: "Formato de email
    // inválido" becomes "Formato de email inválido. Corregilo o borralo con «Editar»."
    return problem + QStringLiteral(". Corregilo o borralo con «Editar».");
}

} // namespace

// The context's data pointer is dereferenced in the initialisers, so it must not be null. The body
// reads m_deps rather than deps, which has already been moved from.
DatosTab::DatosTab(const ClientTabContext& context, ClientPageDeps deps, QWidget* parent)
    : QWidget(parent)
    , m_deps(std::move(deps))
    , m_client(context.data->client)
    , m_services(context.data->services)
    , m_onChanged(context.refresh)
{
    setObjectName(QStringLiteral("datosTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    layout->addWidget(buildCard());
    if (m_deps.arca) {
        // Works on a copy, so filling in the page's navigation leaves m_deps as it was; a navigate
        // handler already set for the section takes precedence.
        ArcaSectionDeps arca = *m_deps.arca;
        if (!arca.navigate)
            arca.navigate = m_deps.navigate;
        layout->addWidget(new ArcaClientSection(m_client.id(), std::move(arca), this));
    }
    m_group = new GroupSection(m_client, context.data->group, m_deps, m_onChanged, this);
    layout->addWidget(m_group);
    if (m_deps.auditTrail)
        layout->addWidget(buildHistory());
    layout->addStretch(1);
    // Needs the labels made by buildCard. It runs before loadNames so that the card is filled at
    // once, with the category's id standing in for its name.
    showClient();
    fireAndForget(loadNames());
}

// Shows new page data in the existing widgets. The ids must be compared before m_client is
// replaced, or a changed category would go unnoticed. When the ids are equal the known names stay
// in the subtitle while they are read again, so it does not fall back to the id in between.
void DatosTab::setPageData(const ClientPageData& data)
{
    // Another categoría's names are read again; its id stands in meanwhile.
    if (data.client.categoriaId() != m_client.categoriaId()
        || data.client.subcategoriaId() != m_client.subcategoriaId()) {
        m_categoriaName.reset();
        m_subcategoriaName.reset();
    }
    m_client = data.client;
    m_services = data.services;
    showClient();
    // Comes after the assignment above, so the group section receives the new client together with
    // its group.
    m_group->setGroup(m_client, data.group);
    fireAndForget(loadNames());
}

// Creates the card with empty labels; showClient must run afterwards to give them text and to
// decide which status buttons and error lines are visible.
QWidget* DatosTab::buildCard()
{
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("clientCard"));
    setCard(card);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(16, 16, 16, 16);
    cardLayout->setSpacing(8);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    // A long business name is cut to the card's width; the tooltip keeps it whole.
    m_name = new ElidedTextLabel(QString(), card);
    m_name->setObjectName(QStringLiteral("clientName"));
    setTextRole(m_name, TextRole::headlineSmall);
    m_name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    left->addWidget(m_name);
    m_subtitle = new ElidedTextLabel(QString(), card);
    m_subtitle->setObjectName(QStringLiteral("clientSubtitle"));
    setTextTone(m_subtitle, TextTone::muted);
    m_subtitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    left->addWidget(m_subtitle);
    m_cuitUnreadable = plainLabel(QString(), card);
    m_cuitUnreadable->setObjectName(QStringLiteral("cuitUnreadable"));
    setTextRole(m_cuitUnreadable, TextRole::bodySmall);
    setTextTone(m_cuitUnreadable, TextTone::error);
    m_cuitUnreadable->setWordWrap(true);
    left->addWidget(m_cuitUnreadable);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    m_status = new Pill(QString(), PillVariant::neutral, false, QIcon(), card);
    m_status->setObjectName(QStringLiteral("statusChip"));
    chips->addWidget(m_status);
    m_tipo = new Pill(QString(), PillVariant::neutral, true, QIcon(), card);
    m_tipo->setObjectName(QStringLiteral("tipoChip"));
    chips->addWidget(m_tipo);
    chips->addStretch(1);
    left->addLayout(chips);
    m_consent = new WhatsAppConsentBadge(m_client.whatsappConsentState(), m_client.whatsappConsentDate(), card);
    left->addWidget(m_consent, 0, Qt::AlignLeft);
    // The stretch gives spare width to the name column, while the buttons keep their own size at
    // the top right.
    top->addLayout(left, 1);

    const ColorScheme& scheme = Theme::current().scheme();
    auto* actions = new QHBoxLayout;
    actions->setSpacing(4);
    m_suspend = textButton(QStringLiteral("Suspender"), QStringLiteral("suspendButton"), card);
    connect(m_suspend, &QPushButton::clicked, this, [this] { fireAndForget(setStatus(ClientStatus::suspended)); });
    actions->addWidget(m_suspend);
    m_baja = textButton(QStringLiteral("Dar de baja"), QStringLiteral("bajaButton"), card);
    m_baja->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(scheme.error.name()));
    connect(m_baja, &QPushButton::clicked, this, [this] { fireAndForget(giveBaja()); });
    actions->addWidget(m_baja);
    m_reactivate = textButton(QStringLiteral("Reactivar"), QStringLiteral("reactivateButton"), card);
    connect(m_reactivate, &QPushButton::clicked, this, [this] { fireAndForget(setStatus(ClientStatus::active)); });
    actions->addWidget(m_reactivate);
    auto* edit = new QToolButton(card);
    edit->setObjectName(QStringLiteral("editClientButton"));
    edit->setToolTip(QStringLiteral("Editar"));
    edit->setAccessibleName(QStringLiteral("Editar"));
    edit->setIcon(glyphIcon(Glyph::edit, scheme.onSurface));
    edit->setIconSize(QSize(20, 20));
    edit->setAutoRaise(true);
    connect(edit, &QToolButton::clicked, this, &DatosTab::openEditDialog);
    actions->addWidget(edit);
    top->addLayout(actions);
    top->setAlignment(actions, Qt::AlignTop);
    cardLayout->addLayout(top);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(6);
    grid->setColumnMinimumWidth(0, 96);
    grid->setColumnStretch(1, 1);
    // Rows advance by two because addValueRow puts a value's error in the row below it: the phone
    // uses 0 and 1, the email 2 and 3. A new value must leave that gap too.
    m_phone = addValueRow(grid, 0, QStringLiteral("Teléfono"), QStringLiteral("phoneValue"),
                          QStringLiteral("phoneUnreadable"));
    m_email = addValueRow(grid, 2, QStringLiteral("Email"), QStringLiteral("emailValue"),
                          QStringLiteral("emailUnreadable"), true);
    m_address = addValueRow(grid, 4, QStringLiteral("Dirección"), QStringLiteral("addressValue"), QString(), true);
    m_notes = addValueRow(grid, 6, QStringLiteral("Notas"), QStringLiteral("notesValue"), QString());
    cardLayout->addSpacing(4);
    // Adding the grid to the card's layout also makes its labels children of the card, although
    // addValueRow created them with the tab as parent.
    cardLayout->addLayout(grid);
    return card;
}

// Adds a caption and an empty value label, plus an error label in the next row when unreadableName
// is given. Without that name the returned error pointer is null, so callers must check it before
// use. A oneLine value is cut to the width; the others wrap.
DatosTab::ValueRow DatosTab::addValueRow(QGridLayout* grid, int row, const QString& label, const QString& objectName,
                                         const QString& unreadableName, bool oneLine)
{
    auto* caption = plainLabel(label, this);
    setTextTone(caption, TextTone::muted);
    grid->addWidget(caption, row, 0, Qt::AlignTop);
    // An e-mail or address with no place to break (old data) is cut like the name, so it never
    // pushes the card's buttons off the window; the tooltip keeps it whole.
    QLabel* shown = oneLine ? new ElidedTextLabel(QString(), this) : plainLabel(QString(), this);
    shown->setTextFormat(Qt::PlainText);
    shown->setObjectName(objectName);
    shown->setWordWrap(!oneLine);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(shown, row, 1);
    ValueRow value{shown, nullptr};
    if (!unreadableName.isEmpty()) {
        value.error = plainLabel(QString(), this);
        value.error->setObjectName(unreadableName);
        setTextRole(value.error, TextRole::bodySmall);
        setTextTone(value.error, TextTone::error);
        value.error->setWordWrap(true);
        value.error->hide();
        grid->addWidget(value.error, row + 1, 1);
    }
    return value;
}

// Writes m_client into every label of the card and can be called repeatedly. Each call therefore
// has to set both outcomes of a condition, such as shown and hidden, or the previous client's
// state would remain.
void DatosTab::showClient()
{
    m_name->setFullText(m_client.businessName());
    updateSubtitle();
    // Unreadable means that text is stored but did not parse. A client with neither a parsed CUIT
    // nor stored text simply has none, and gets no error.
    const bool cuitUnreadable = !m_client.cuit() && m_client.storedCuitText();
    if (cuitUnreadable) {
        // The validator supplies the specific reason; the general message covers the case where it
        // finds nothing wrong with the text even though the client holds no parsed CUIT.
        const QString problem =
            validateDialogCuit(*m_client.storedCuitText()).value_or(QStringLiteral("CUIT inválido"));
        m_cuitUnreadable->setText(unreadableText(QStringLiteral("El CUIT guardado no es válido: ") + problem));
    }
    m_cuitUnreadable->setVisible(cuitUnreadable);
    m_status->setContent(labelOf(m_client.status()), statusPillVariant(m_client.status()));
    const PillColors neutral = pillColors(PillVariant::neutral, Theme::current());
    m_tipo->setContent(
        labelOf(m_client.tipo()), PillVariant::neutral,
        glyphIcon(m_client.tipo() == ClientTipo::recurring ? Glyph::repeat : Glyph::bolt, neutral.foreground));
    m_consent->setConsent(m_client.whatsappConsentState(), m_client.whatsappConsentDate());
    // Suspending and giving baja are offered for active clients alone; with any other status,
    // Reactivar takes their place.
    const bool active = m_client.status() == ClientStatus::active;
    m_suspend->setVisible(active);
    m_baja->setVisible(active);
    m_reactivate->setVisible(!active);

    // Fills one row. A blank value, including one of spaces only, becomes an italic, muted "-".
    // The error line appears just when `unreadable` holds a problem.
    const auto show = [this](const ValueRow& row, const QString& value, const std::optional<QString>& unreadable) {
        const bool empty = value.trimmed().isEmpty();
        const QString text = empty ? QStringLiteral("-") : value;
        // QLabel::setText is not virtual, so calling it through the QLabel pointer would bypass
        // the eliding label's own full text.
        if (auto* elided = qobject_cast<ElidedTextLabel*>(row.shown))
            elided->setFullText(text);
        else
            row.shown->setText(text);
        QFont font = row.shown->font();
        font.setItalic(empty);
        row.shown->setFont(font);
        if (empty) {
            setTextTone(row.shown, TextTone::muted);
        } else if (row.shown->property("brivantTone").isValid()) {
            // An invalid QVariant removes the dynamic property, so a row muted while it was empty
            // returns to the normal tone once it has a value. The repolish follows because Qt does
            // not reapply style rules when a property changes.
            row.shown->setProperty("brivantTone", QVariant());
            repolish(row.shown);
        }
        if (row.error) {
            row.error->setText(unreadable ? unreadableText(*unreadable) : QString());
            row.error->setVisible(unreadable.has_value());
        }
    };
    // As with the CUIT, stored text that does not parse is still shown as it is, with the error
    // beneath. A stored "abc" gives the value "abc" plus the message; nothing stored gives "-" and
    // no message.
    const bool phoneUnreadable = !m_client.phone() && m_client.storedPhoneText();
    show(m_phone, m_client.phone() ? m_client.phone()->toString() : m_client.storedPhoneText().value_or(QString()),
         phoneUnreadable ? std::optional<QString>(PhoneCountryField::invalidNumberMessage()) : std::nullopt);
    const bool emailUnreadable = !m_client.email() && m_client.storedEmailText();
    show(m_email, m_client.email() ? m_client.email()->address() : m_client.storedEmailText().value_or(QString()),
         emailUnreadable ? std::optional<QString>(QStringLiteral("Formato de email inválido")) : std::nullopt);
    show(m_address, m_client.address(), std::nullopt);
    show(m_notes, m_client.notes(), std::nullopt);
}

QWidget* DatosTab::buildHistory()
{
    auto* section = new QFrame(this);
    section->setObjectName(QStringLiteral("historySection"));
    setCard(section);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* toggle = new QToolButton(section);
    toggle->setObjectName(QStringLiteral("historyToggle"));
    toggle->setText(QStringLiteral("Historial de cambios"));
    toggle->setIcon(glyphIcon(Glyph::history, Theme::current().scheme().onSurface));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setCheckable(true);
    toggle->setChecked(false);
    toggle->setAutoRaise(true);
    setTextRole(toggle, TextRole::titleMedium);
    layout->addWidget(toggle, 0, Qt::AlignLeft);
    auto* body = new QWidget(section);
    body->setObjectName(QStringLiteral("historyBody"));
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(8, 0, 8, 8);
    body->hide();
    layout->addWidget(body);
    // The timeline reads the trail only once the section is opened.
    connect(toggle, &QToolButton::toggled, this, [this, body](bool open) {
        // The empty layout marks the first opening. Later toggles only hide or show the same
        // timeline, so it is not built twice.
        if (open && body->layout()->count() == 0) {
            AuditTimelineDeps timeline;
            timeline.trail = m_deps.auditTrail;
            timeline.names = m_deps.auditNames;
            body->layout()->addWidget(
                new AuditTimeline(std::move(timeline), ChangeEventEntityType::client, m_client.id(), body));
        }
        body->setVisible(open);
    });
    return section;
}

// Joins the CUIT, category and subcategory. The CUIT falls back to its stored text, then to "sin
// CUIT"; the category falls back to its id, while a subcategory without a name is left out. With
// no CUIT and category 7 still unnamed the result is "sin CUIT · #7".
QString DatosTab::subtitle() const
{
    QStringList parts;
    if (m_client.cuit())
        parts << m_client.cuit()->toString();
    else
        parts << m_client.storedCuitText().value_or(QStringLiteral("sin CUIT"));
    parts << m_categoriaName.value_or(QStringLiteral("#") + QString::number(m_client.categoriaId()));
    if (m_subcategoriaName)
        parts << *m_subcategoriaName;
    return parts.join(QStringLiteral(" · "));
}

void DatosTab::updateSubtitle()
{
    m_subtitle->setFullText(subtitle());
}

// Looks up the names for the client's category ids and refreshes the subtitle. Without category
// providers it does nothing and the id stays. Calls may overlap, as each setPageData starts
// another.
QCoro::Task<void> DatosTab::loadNames()
{
    CategoriaProviders* categorias = m_deps.categorias;
    if (!categorias)
        co_return;
    QPointer<DatosTab> self = this;
    // Numbers this read and copies the ids before the first wait, because m_client may be replaced
    // while the lists load.
    const quint64 read = ++m_namesRead;
    const qint64 categoriaId = m_client.categoriaId();
    const std::optional<qint64> subcategoriaId = m_client.subcategoriaId();
    std::optional<QString> categoriaName;
    std::optional<QString> subcategoriaName;
    // A name that cannot be read leaves its id in its place; the tab stays usable.
    auto readCategorias = categorias->categoriasProvider().get();
    auto categoriasRead = runScreenRead(QStringLiteral("DatosTab.categorias"), std::move(readCategorias), LogLevel::fine);
    const ScreenRead<QList<Categoria>> allCategorias = co_await std::move(categoriasRead);
    for (const Categoria& categoria : allCategorias.value.value_or(QList<Categoria>()))
        if (categoria.id() == categoriaId)
            categoriaName = categoria.nombre();
    // The switch goes by its fallback (on) while it loads.
    if (subcategoriaId && categorias->enableSubcategoriasProvider().isEnabled()) {
        auto readSubcategorias = categorias->subcategoriasProvider().get();
        auto subcategoriasRead =
            runScreenRead(QStringLiteral("DatosTab.subcategorias"), std::move(readSubcategorias), LogLevel::fine);
        const ScreenRead<QList<Subcategoria>> all = co_await std::move(subcategoriasRead);
        for (const Subcategoria& subcategoria : all.value.value_or(QList<Subcategoria>()))
            if (subcategoria.id() == *subcategoriaId)
                subcategoriaName = subcategoria.nombre();
    }
    // Tests self first, since m_namesRead belongs to the tab and may be gone after a wait. If read
    // 1 is still waiting when read 2 starts, the counter is 2 and read 1 drops its outdated names.
    if (!self || read != m_namesRead)
        co_return;
    // Assigned even when empty, so a failed read or an id missing from the list brings the
    // subtitle back to the id.
    m_categoriaName = categoriaName;
    m_subcategoriaName = subcategoriaName;
    updateSubtitle();
}

QCoro::Task<void> DatosTab::setStatus(ClientStatus status)
{
    auto write = writeStatus(status, false);
    co_await std::move(write);
}

// Asks first and writes afterwards. The result has two optional levels, and an empty one at either
// level ends here with the status unchanged. The tab may also have been closed during the
// question, so self is checked before writeStatus uses it.
QCoro::Task<void> DatosTab::giveBaja()
{
    QPointer<DatosTab> self = this;
    ScreenWrite asking;
    asking.context = QStringLiteral("DatosTab.giveBaja");
    asking.errorText = QStringLiteral("No se pudieron leer las cuentas secundarias.");
    auto ask = askBaja(this, m_deps, m_client, true);
    auto run = runScreenWriteFor(this, std::move(asking), std::move(ask));
    const std::optional<std::optional<BajaAnswer>> asked = co_await std::move(run);
    if (!asked || !*asked || !self)
        co_return;
    const std::optional<BajaAnswer>& answer = *asked;
    auto write = writeStatus(ClientStatus::baja, answer->unlinkSecondaries);
    co_await std::move(write);
}

// Saves the client with a new status, shared by the suspend, reactivate and baja buttons. The
// update starts from all of m_client's values and replaces just the status, so the other fields
// are sent as the tab holds them.
QCoro::Task<void> DatosTab::writeStatus(ClientStatus status, bool unlinkSecondaries)
{
    QPointer<DatosTab> self = this;
    ClientEdit edit;
    edit.update = updateInputOf(m_client);
    edit.update.status = status;
    edit.unlinkSecondaries = unlinkSecondaries;
    ScreenWrite write;
    write.context = QStringLiteral("DatosTab.setStatus");
    write.errorText = status == ClientStatus::baja ? QStringLiteral("No se pudo dar de baja al cliente.")
                                                   : QStringLiteral("No se pudo cambiar el estado del cliente.");
    write.display = WriteErrorDisplay::snackBar;
    QCoro::Task<void> save = m_deps.edits->save(edit);
    QCoro::Task<bool> run = runScreenWrite(this, std::move(write), std::move(save));
    const bool ok = co_await std::move(run);
    // The order matters: m_onChanged is a member and can be read only once self shows that the tab
    // survived the wait. A failed save skips the refresh.
    if (ok && self && m_onChanged)
        m_onChanged();
}

void DatosTab::openEditDialog()
{
    auto* dialog = new EditClientDialog(m_deps, m_client, m_services, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this](int result) {
        if (result == QDialog::Accepted && m_onChanged)
            m_onChanged();
    });
    // Returns at once instead of waiting for the user; the outcome comes through the finished
    // signal connected above, and the dialog deletes itself on closing. Cancelling causes no
    // refresh.
    dialog->open();
}

} // namespace tallyra
