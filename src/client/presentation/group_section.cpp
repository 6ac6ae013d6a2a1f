#include "client/presentation/group_section.h"

#include "client/application/client_group_service.h"
#include "client/application/client_service.h"
#include "client/domain/errors.h"
#include "design_system/components/button_content.h"
#include "design_system/components/elided_text_label.h"
#include "design_system/components/icons.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "settings/application/feature_switch_notifier.h"
#include "shared/logging/fire_and_forget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tallyra {

namespace {

bool groupsOn(const ClientPageDeps& deps)
{
    return deps.groupsSwitch && deps.groupsSwitch->value().value_or(false);
}

// The outlined capsule of a role (Part of the card): its colour at 60 % as the edge, a 16-point
// icon before the text in the colour.
void styleRoleChip(QWidget* chip, BrivantIcon icon, const QColor& colour)
{
    QColor edge = colour;
    edge.setAlphaF(0.6f);
    chip->setStyleSheet(QStringLiteral("#groupChip { border: 1px solid %1; border-radius: 13px; color: %2;"
                                       " background: transparent; padding: 3px 12px 3px %3px; }")
                            .arg(cssColor(edge), cssColor(colour))
                            .arg(qobject_cast<QPushButton*>(chip) ? 10 : 32));
    chip->setFixedHeight(26);
    if (auto* button = qobject_cast<QPushButton*>(chip)) {
        button->setIcon(makeIcon(icon, colour));
        button->setIconSize(QSize(16, 16));
        button->setCursor(Qt::PointingHandCursor);
        return;
    }
    auto* mark = new QLabel(chip);
    mark->setObjectName(QStringLiteral("groupChipIcon"));
    mark->setPixmap(renderIcon(icon, 16, colour, chip->devicePixelRatioF()));
    mark->setGeometry(11, 5, 16, 16);
}

QLabel* muted(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    setTextTone(label, TextTone::muted);
    label->setWordWrap(true);
    return label;
}

QPushButton* dialogButton(const QString& text, const QString& name, ButtonVariant variant, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    setButtonVariant(button, variant);
    return button;
}

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

QList<Client> linkCandidates(const QList<Client>& all, qint64 childId, const QString& search)
{
    QList<Client> result;
    for (const Client& c : all)
        if (c.id() != childId && !c.parentId())
            result.append(c);
    std::stable_sort(result.begin(), result.end(), [](const Client& a, const Client& b) {
        return a.businessName().toLower() < b.businessName().toLower();
    });
    const QString needle = search.trimmed().toLower();
    if (needle.isEmpty())
        return result;
    QList<Client> filtered;
    for (const Client& c : result)
        if (c.businessName().toLower().contains(needle) || (c.cuit() && c.cuit()->toString().contains(needle)))
            filtered.append(c);
    return filtered;
}

// --- LinkParentDialog -----------------------------------------------------------------------

LinkParentDialog::LinkParentDialog(const Client& child, const ClientPageDeps& deps, QWidget* parent)
    : QDialog(parent), m_child(child), m_deps(deps)
{
    setObjectName(QStringLiteral("linkParentDialog"));
    setWindowTitle(QStringLiteral("Vincular como cuenta secundaria"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Vincular como cuenta secundaria"), this);
    setTextRole(title, TextRole::titleMedium);
    layout->addWidget(title);
    layout->addWidget(muted(QStringLiteral("Elegí la cuenta principal a la que esta cuenta quedará vinculada como secundaria."), this));
    m_searchEdit = new QLineEdit(this);
    m_searchEdit->setObjectName(QStringLiteral("linkSearch"));
    m_searchEdit->setPlaceholderText(QStringLiteral("Buscar por nombre o CUIT"));
    m_searchEdit->setClearButtonEnabled(true);
    connect(m_searchEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_search = text;
        rebuildList();
    });
    layout->addWidget(m_searchEdit);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_listHost = new QWidget(scroll);
    m_listLayout = new QVBoxLayout(m_listHost);
    scroll->setWidget(m_listHost);
    scroll->setMinimumHeight(220);
    layout->addWidget(scroll, 1);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("linkError"));
    m_error->setWordWrap(true);
    setTextTone(m_error, TextTone::error);
    m_error->hide();
    layout->addWidget(m_error);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = dialogButton(QStringLiteral("Cancelar"), QStringLiteral("linkCancel"), ButtonVariant::text, this);
    m_confirm = dialogButton(QStringLiteral("Vincular"), QStringLiteral("linkConfirm"), ButtonVariant::filled, this);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, [this] { fireAndForget(link()); });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    layout->addLayout(buttons);
    m_searchEdit->setFocus();
    rebuildList();
    fireAndForget(loadCandidates());
}

QCoro::Task<void> LinkParentDialog::loadCandidates()
{
    QPointer<LinkParentDialog> self = this;
    auto clients = m_deps.clients;
    QList<Client> all;
    try {
        auto task = clients->listClients();
        all = co_await std::move(task);
    } catch (...) {
    }
    if (!self)
        co_return;
    m_all = std::move(all);
    rebuildList();
}

void LinkParentDialog::rebuildList()
{
    clearLayout(m_listLayout);
    const QList<Client> candidates = linkCandidates(m_all, m_child.id(), m_search);
    if (candidates.isEmpty()) {
        const bool any = !linkCandidates(m_all, m_child.id(), QString()).isEmpty();
        auto* empty = muted(any ? QStringLiteral("Sin resultados para \"") + m_search + QStringLiteral("\".")
                                : QStringLiteral("No hay cuentas disponibles para vincular."),
                            m_listHost);
        empty->setObjectName(QStringLiteral("linkEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        m_listLayout->addWidget(empty);
    }
    for (const Client& c : candidates) {
        QString text = c.businessName();
        if (c.cuit())
            text += QLatin1Char('\n') + c.cuit()->toString();
        auto* radio = new QRadioButton(text, m_listHost);
        radio->setObjectName(QStringLiteral("linkCandidate"));
        radio->setProperty("clientId", c.id());
        radio->setAutoExclusive(false);
        radio->setChecked(m_selected == c.id());
        radio->setEnabled(!m_saving);
        connect(radio, &QRadioButton::clicked, this, [this, id = c.id()] {
            m_selected = id;
            m_error->hide();
            for (auto* other : m_listHost->findChildren<QRadioButton*>())
                other->setChecked(other->property("clientId").toLongLong() == id);
            updateButtons();
        });
        m_listLayout->addWidget(radio);
    }
    m_listLayout->addStretch(1);
    updateButtons();
}

void LinkParentDialog::updateButtons()
{
    m_confirm->setEnabled(m_selected.has_value() && !m_saving);
    m_confirm->setText(m_saving ? QStringLiteral("…") : QStringLiteral("Vincular"));
    m_cancel->setEnabled(!m_saving);
    for (auto* radio : m_listHost->findChildren<QRadioButton*>())
        radio->setEnabled(!m_saving);
}

QCoro::Task<void> LinkParentDialog::link()
{
    if (!m_selected || m_saving)
        co_return;
    QPointer<LinkParentDialog> self = this;
    const qint64 parentId = *m_selected;
    m_saving = true;
    m_error->hide();
    updateButtons();
    QString failure;
    bool ok = false;
    try {
        auto groups = m_deps.groups;
        auto task = groups->linkAsChild(m_child.id(), parentId);
        co_await std::move(task);
        ok = true;
    } catch (const ClientGroupException& e) {
        failure = e.message();
    } catch (...) {
        failure = QStringLiteral("No se pudo vincular. Intentá de nuevo.");
    }
    if (!self)
        co_return;
    m_saving = false;
    updateButtons();
    if (!ok) {
        m_error->setText(failure);
        m_error->show();
        co_return;
    }
    if (m_deps.clientsChanged)
        m_deps.clientsChanged();
    m_linkedParentId = parentId;
    accept();
}

// --- GroupSection ---------------------------------------------------------------------------

QString GroupSection::principalLabel(qsizetype secondaries)
{
    if (secondaries == 1)
        return QStringLiteral("Cuenta principal · 1 secundaria");
    return QStringLiteral("Cuenta principal · %1 secundarias").arg(secondaries);
}

GroupSection::GroupSection(const Client& client, const ClientPageDeps& deps, std::function<void()> onChanged,
                           QWidget* parent)
    : QWidget(parent), m_client(client), m_deps(deps), m_onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("groupSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_deps.groupsSwitch)
        connect(m_deps.groupsSwitch, &FeatureSwitchNotifier::changed, this, &GroupSection::rebuild);
    rebuild();
}

void GroupSection::rebuild()
{
    if (m_content) {
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
        m_content = nullptr;
    }
    if (!groupsOn(m_deps)) {
        hide();
        return;
    }
    show();
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("groupCard"));
    setCard(card);
    auto* layout = new QVBoxLayout(card);
    auto* title = new QLabel(QStringLiteral("Vínculo entre cuentas"), card);
    setTextRole(title, TextRole::titleMedium);
    layout->addWidget(title);
    auto* body = new QWidget(card);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(body);
    this->layout()->addWidget(card);
    m_content = card;
    if (m_client.parentId())
        fireAndForget(loadChildBody(body));
    else
        fireAndForget(loadParentOrStandalone(body));
}

QCoro::Task<void> GroupSection::loadChildBody(QPointer<QWidget> body)
{
    auto groups = m_deps.groups;
    const qint64 id = m_client.id();
    const qint64 parentId = *m_client.parentId();
    std::optional<Client> parent;
    try {
        auto task = groups->getParentOf(id);
        parent = co_await std::move(task);
    } catch (...) {
    }
    if (!body)
        co_return;
    auto* layout = body->layout();
    if (parent) {
        auto* chip = new QPushButton(QStringLiteral("Cuenta secundaria de ") + parent->businessName(), body);
        chip->setObjectName(QStringLiteral("groupChip"));
        styleRoleChip(chip, BrivantIcon::subdirectoryArrowRight, Theme::current().scheme().secondary);
        connect(chip, &QPushButton::clicked, this, [this, pid = parent->id()] {
            if (m_deps.navigate)
                m_deps.navigate(QStringLiteral("/clients/%1").arg(pid));
        });
        static_cast<QBoxLayout*>(layout)->addWidget(chip, 0, Qt::AlignLeft);
    }
    auto* unlink = dialogButton(QStringLiteral("Desvincular del grupo"), QStringLiteral("unlinkFromGroup"),
                                ButtonVariant::text, body);
    connect(unlink, &QPushButton::clicked, this, [this, id, parentId] {
        confirmUnlink(id, parentId, QStringLiteral("Desvincular del grupo"),
                      QStringLiteral("Esta cuenta dejará de ser secundaria. Los datos quedan intactos."));
    });
    layout->addWidget(unlink);
}

QCoro::Task<void> GroupSection::loadParentOrStandalone(QPointer<QWidget> body)
{
    auto* loading = new QProgressBar(body);
    loading->setObjectName(QStringLiteral("groupLoading"));
    loading->setRange(0, 0);
    loading->setMaximumHeight(4);
    loading->setTextVisible(false);
    body->layout()->addWidget(loading);
    auto groups = m_deps.groups;
    const qint64 id = m_client.id();
    QList<Client> children;
    QString failure;
    try {
        auto task = groups->getChildrenOf(id);
        children = co_await std::move(task);
    } catch (const Error& e) {
        failure = e.toString();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!body)
        co_return;
    delete loading;
    if (!failure.isEmpty()) {
        auto* error = new QLabel(QStringLiteral("No se pudo cargar el grupo: ") + failure, body);
        error->setObjectName(QStringLiteral("groupError"));
        setTextTone(error, TextTone::error);
        error->setWordWrap(true);
        body->layout()->addWidget(error);
    } else if (children.isEmpty()) {
        showStandalone(body);
    } else {
        showParent(body, children);
    }
}

void GroupSection::showStandalone(QWidget* body)
{
    body->layout()->addWidget(muted(QStringLiteral("Esta cuenta no está vinculada a ninguna otra. Si pertenece a un grupo, "
                                                   "podés marcarla como secundaria de otra cuenta."),
                                    body));
    auto* button = dialogButton(QStringLiteral("Vincular como cuenta secundaria"), QStringLiteral("linkAsSecondary"),
                                ButtonVariant::outlined, body);
    connect(button, &QPushButton::clicked, this, &GroupSection::openLinkDialog);
    body->layout()->addWidget(button);
}

void GroupSection::showParent(QWidget* body, const QList<Client>& children)
{
    auto* chip = new QLabel(principalLabel(children.size()), body);
    chip->setObjectName(QStringLiteral("groupChip"));
    styleRoleChip(chip, BrivantIcon::group, Theme::current().scheme().primary);
    static_cast<QBoxLayout*>(body->layout())->addWidget(chip, 0, Qt::AlignLeft);
    auto* heading = muted(children.size() == 1 ? QStringLiteral("Cuenta secundaria vinculada:")
                                               : QStringLiteral("Cuentas secundarias vinculadas:"),
                          body);
    heading->setObjectName(QStringLiteral("groupHeading"));
    body->layout()->addWidget(heading);
    for (const Client& child : children) {
        auto* row = new QFrame(body);
        row->setObjectName(QStringLiteral("childRow"));
        row->setProperty("clientId", child.id());
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        // The name over its CUIT, left-aligned; the button is as tall as the two lines need.
        auto* open = new QPushButton(row);
        open->setObjectName(QStringLiteral("openChild"));
        open->setAccessibleName(child.businessName());
        setButtonVariant(open, ButtonVariant::text);
        open->setCursor(Qt::PointingHandCursor);
        auto* openLayout = new QHBoxLayout(open);
        openLayout->setContentsMargins(8, 6, 8, 6);
        openLayout->setSpacing(10);
        auto* person = new QLabel(open);
        person->setPixmap(renderIcon(BrivantIcon::person, 18, Theme::current().tokens().textMuted, devicePixelRatioF()));
        person->setAttribute(Qt::WA_TransparentForMouseEvents);
        openLayout->addWidget(person, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* name = new ElidedTextLabel(child.businessName(), open);
        name->setObjectName(QStringLiteral("childName"));
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(name);
        if (child.cuit()) {
            auto* cuit = new QLabel(child.cuit()->toString(), open);
            cuit->setObjectName(QStringLiteral("childCuit"));
            setTextRole(cuit, TextRole::bodySmall);
            setTextTone(cuit, TextTone::muted);
            cuit->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(cuit);
        }
        openLayout->addLayout(texts, 1);
        fitButtonToContent(open);
        connect(open, &QPushButton::clicked, this, [this, cid = child.id()] {
            if (m_deps.navigate)
                m_deps.navigate(QStringLiteral("/clients/%1").arg(cid));
        });
        rowLayout->addWidget(open, 1);
        auto* unlink = new QToolButton(row);
        unlink->setObjectName(QStringLiteral("unlinkChild"));
        unlink->setToolTip(QStringLiteral("Desvincular"));
        unlink->setAccessibleName(QStringLiteral("Desvincular"));
        unlink->setIcon(makeIcon(BrivantIcon::linkOff, orElse(Theme::current().scheme().onSurfaceVariant,
                                                              Theme::current().scheme().onSurface)));
        unlink->setAutoRaise(true);
        connect(unlink, &QToolButton::clicked, this, [this, cid = child.id(), name = child.businessName()] {
            confirmUnlink(cid, m_client.id(), QStringLiteral("Desvincular cuenta"),
                          QStringLiteral("¿Quitar a \"") + name
                              + QStringLiteral("\" del grupo? La cuenta queda independiente, sin perder datos."));
        });
        rowLayout->addWidget(unlink);
        body->layout()->addWidget(row);
    }
}

void GroupSection::confirmUnlink(qint64 childId, qint64 relatedId, const QString& title, const QString& text)
{
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("unlinkDialog"));
    dialog->setWindowTitle(title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* heading = new QLabel(title, dialog);
    setTextRole(heading, TextRole::titleMedium);
    layout->addWidget(heading);
    auto* message = new QLabel(text, dialog);
    message->setObjectName(QStringLiteral("unlinkText"));
    message->setWordWrap(true);
    layout->addWidget(message);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = dialogButton(QStringLiteral("Cancelar"), QStringLiteral("unlinkCancel"), ButtonVariant::text, dialog);
    auto* confirm =
        dialogButton(QStringLiteral("Desvincular"), QStringLiteral("unlinkConfirm"), ButtonVariant::filled, dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, dialog, [dialog, confirm] {
        confirm->setEnabled(false);
        dialog->accept();
    });
    connect(dialog, &QDialog::accepted, this,
            [this, childId, relatedId] { fireAndForget(unlink(childId, relatedId)); });
    dialog->open();
}

QCoro::Task<void> GroupSection::unlink(qint64 childId, qint64 relatedId)
{
    Q_UNUSED(relatedId);
    QPointer<GroupSection> self = this;
    if (m_content)
        m_content->setEnabled(false);
    auto groups = m_deps.groups;
    auto clientsChanged = m_deps.clientsChanged;
    try {
        auto task = groups->unlinkFromParent(childId);
        co_await std::move(task);
    } catch (...) {
        // Not handled here: the app's handler of uncaught errors reports it.
        if (self && m_content)
            m_content->setEnabled(true);
        throw;
    }
    if (clientsChanged)
        clientsChanged();
    if (!self)
        co_return;
    if (m_onChanged)
        m_onChanged();
}

void GroupSection::openLinkDialog()
{
    auto* dialog = new LinkParentDialog(m_client, m_deps, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this] {
        if (m_onChanged)
            m_onChanged();
    });
    dialog->open();
}

} // namespace tallyra
