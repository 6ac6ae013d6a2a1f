/*
 * Supplies the refusal contents, the card texts and the widgets for the feature switches of the
 * general settings page. Plain functions turn linked accounts or subcategoría users into a
 * SwitchOffBlocker, and a card shows one when its checkSwitchOff coroutine returns it. The
 * notifier holds the switch state: a click asks it for a new value or starts the check first, and
 * render() redraws the card from the notifier at construction, on its changed signal and on a
 * click. A link pressed in the refusal dialog closes the dialog, and its path travels from the
 * card through GeneralPage as navigateRequested.
 */
#include "settings/presentation/general_page.h"

#include "design_system/feedback/error_state.h"
#include "design_system/theme/styling.h"
#include "settings/application/feature_switch_notifier.h"
#include "settings/presentation/page_feedback.h"
#include "shared/domain/number_text.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tallyra {

using namespace settingsui;

// Puts the accounts into a single group without a heading, since the text above the list already
// gives their number. There is no test for an empty list: it would still give a blocker, with one
// group and no links.
SwitchOffBlocker linkedAccountsBlocker(const QList<LinkedAccountView>& accounts)
{
    SwitchOffBlocker blocker;
    blocker.width = 480;
    // Spanish needs its own sentence for one account. A list of 3 takes the second form, and its 3
    // goes through formatCount() into %1.
    blocker.text = accounts.size() == 1
        ? QStringLiteral("Hay 1 cuenta secundaria vinculada. Desvinculala antes de deshabilitar esta función.")
        : QStringLiteral("Hay %1 cuentas secundarias vinculadas. Desvinculalas antes de deshabilitar esta función.")
              .arg(formatCount(accounts.size()));
    blocker.hint = QStringLiteral("Tocá un nombre para ir directo al detalle de esa cuenta y desvincularla.");
    BlockerGroup group;
    for (const LinkedAccountView& account : accounts) {
        // The link leads to the secondary account, not to its principal, because that is where the
        // hint tells the user to unlink. A childId of 42 gives "/clients/42".
        group.links.append({QStringLiteral("subdirectory_arrow_right"), account.childName,
                            QStringLiteral("secundaria de ") + account.parentName,
                            QStringLiteral("/clients/") + QString::number(account.childId)});
    }
    blocker.groups.append(group);
    return blocker;
}

// Clients and flows go into separate groups because their links lead to different places,
// "/clients/" and "/settings/flows/".
SwitchOffBlocker subcategoriasBlocker(const QList<SubcategoriaUserView>& clients,
                                      const QList<SubcategoriaUserView>& flows)
{
    SwitchOffBlocker blocker;
    blocker.width = 540;
    blocker.text = QStringLiteral(
        "Antes de deshabilitar las subcategorías tenés que quitar todas las referencias existentes:");
    blocker.hint = QStringLiteral("Tocá un nombre para ir directo a esa entidad.");
    // An empty list adds no group, so the dialog does not show a heading that ends in "(0)".
    if (!clients.isEmpty()) {
        BlockerGroup group;
        group.heading = QStringLiteral("Clientes con subcategoría asignada (%1)").arg(formatCount(clients.size()));
        for (const SubcategoriaUserView& client : clients)
            group.links.append({QStringLiteral("person"), client.name, client.subtitle,
                                QStringLiteral("/clients/") + QString::number(client.id)});
        blocker.groups.append(group);
    }
    if (!flows.isEmpty()) {
        BlockerGroup group;
        group.heading = QStringLiteral("Flujos con filtro por subcategoría (%1)").arg(formatCount(flows.size()));
        for (const SubcategoriaUserView& flow : flows)
            group.links.append({QStringLiteral("auto_awesome"), flow.name, flow.subtitle,
                                QStringLiteral("/settings/flows/") + QString::number(flow.id)});
        blocker.groups.append(group);
    }
    return blocker;
}

QString flowSubcategoriaSummary(const QStringList& knownNames)
{
    // The fallback keeps a line under the flow's name: joining no names would give an empty
    // subtitle, which showBlocker() leaves out.
    if (knownNames.isEmpty())
        return QStringLiteral("filtro por subcategoría");
    return knownNames.join(QStringLiteral(", "));
}

// switchOff() takes nullopt as permission to switch off, so a blocker must come back whenever
// something still uses the feature.
std::optional<SwitchOffBlocker> subcategoriasBlockerFor(const SubcategoriaUsers& users)
{
    if (users.isEmpty())
        return std::nullopt;
    QList<SubcategoriaUserView> clients;
    // A client's subtitle is its first subcategoría. value(0) gives an empty string when the list
    // has none, where at(0) would be out of range, and showBlocker() then shows the name alone.
    for (const SubcategoriaUser& client : users.clients)
        clients.append({client.id, client.name, client.subcategorias.value(0)});
    QList<SubcategoriaUserView> flows;
    for (const SubcategoriaUser& flow : users.flows)
        flows.append({flow.id, flow.name, flowSubcategoriaSummary(flow.subcategorias)});
    return subcategoriasBlocker(clients, flows);
}

FeatureSwitchCardConfig clientGroupsCardConfig(FeatureSwitchNotifier* notifier,
                                               std::function<QCoro::Task<std::optional<SwitchOffBlocker>>()> check)
{
    // The values fill FeatureSwitchCardConfig by position: title, explanation, switch label,
    // notifier, check. The first three are all strings, so swapping them would still compile.
    return {QStringLiteral("Vínculo entre cuentas"),
            QStringLiteral("Permite agrupar clientes que pertenecen al mismo grupo, identificando una cuenta "
                           "principal y sus cuentas secundarias. Si no usás esta funcionalidad, dejala desactivada "
                           "para mantener la interfaz simple."),
            QStringLiteral("Habilitar relaciones entre cuentas"), notifier, std::move(check)};
}

FeatureSwitchCardConfig subcategoriasCardConfig(FeatureSwitchNotifier* notifier,
                                                std::function<QCoro::Task<std::optional<SwitchOffBlocker>>()> check)
{
    return {QStringLiteral("Subcategorías"),
            QStringLiteral("Subdivide las categorías fiscales para clasificar clientes con más granularidad y "
                           "filtrar reportes / flujos por ese eje. Si no la usás, desactivá la opción para esconder "
                           "los selectores y filtros en toda la app."),
            QStringLiteral("Habilitar subcategorías"), notifier, std::move(check)};
}

// The notifier in the config must not be null: the constructor connects to it and reads its status
// through render(). The card keeps the pointer without owning it.
FeatureSwitchCard::FeatureSwitchCard(FeatureSwitchCardConfig config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config))
{
    auto* frame = new QFrame;
    setCard(frame);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    auto* layout = new QVBoxLayout(frame);
    layout->addWidget(titleLabel(m_config.title));
    layout->addWidget(mutedLabel(m_config.explanation));

    // The order of insertion is what render() relies on: index 0 is the progress bar, 1 the error,
    // 2 the switch.
    m_states = new QStackedWidget;
    auto* progress = new QProgressBar;
    // A range of 0 to 0 makes the bar a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setMaximumWidth(120);
    m_states->addWidget(progress);
    m_states->addWidget(new ErrorState(QStringLiteral("No se pudo cargar la configuración.")));
    m_switch = new QCheckBox(m_config.switchLabel);
    m_states->addWidget(m_switch);
    layout->addWidget(m_states);
    m_states->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    // clicked comes from the user, not from setChecked(), so render() can set the box without
    // starting another switch through onToggled(). The toggled signal would fire in both cases.
    connect(m_switch, &QCheckBox::clicked, this, &FeatureSwitchCard::onToggled);
    connect(m_config.notifier, &FeatureSwitchNotifier::changed, this, &FeatureSwitchCard::render);
    // Draws the state the notifier already has, since the signal reports only what changes from
    // here on.
    render();
}

void FeatureSwitchCard::render()
{
    switch (m_config.notifier->status()) {
    case FeatureSwitchNotifier::Status::loading:
        m_states->setCurrentIndex(0);
        break;
    case FeatureSwitchNotifier::Status::error:
        m_states->setCurrentIndex(1);
        break;
    case FeatureSwitchNotifier::Status::data:
        m_states->setCurrentIndex(2);
        m_switch->setChecked(m_config.notifier->isEnabled());
        break;
    }
}

// Receives the state the box took from the click. With the feature stored as on, a click gives
// false: render() ticks the box again, and it is cleared only once the notifier reports the new
// value.
void FeatureSwitchCard::onToggled(bool on)
{
    // The box follows the stored value, never the click alone.
    render();
    if (on) {
        runDetached(m_config.notifier->set(true));
        return;
    }
    runDetached(switchOff(this));
}

// Static with a QPointer because the card can be destroyed while the check is awaited. The card
// must still exist at the call, as the first line uses it. If the check throws, set(false) is not
// reached and the feature stays on.
QCoro::Task<void> FeatureSwitchCard::switchOff(QPointer<FeatureSwitchCard> self)
{
    auto check = self->m_config.checkSwitchOff();
    const std::optional<SwitchOffBlocker> blocker = co_await std::move(check);
    if (!self)
        co_return;
    if (blocker) {
        self->showBlocker(*blocker);
        co_return;
    }
    auto off = self->m_config.notifier->set(false);
    co_await std::move(off);
}

void FeatureSwitchCard::showBlocker(const SwitchOffBlocker& blocker)
{
    // The dialog deletes itself on close, so nothing here keeps or frees it.
    auto* dialog = new MessageDialog(this, QStringLiteral("No se puede desactivar"), blocker.text,
                                     {QStringLiteral("Entendido")});
    dialog->setObjectName(QStringLiteral("blockerDialog"));
    dialog->setFixedWidth(blocker.width);
    dialog->body()->addWidget(mutedLabel(blocker.hint));
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setSpacing(6);
    for (const BlockerGroup& group : blocker.groups) {
        if (!group.heading.isEmpty())
            listLayout->addWidget(titleLabel(group.heading, 1.0));
        for (const BlockerLink& link : group.links) {
            QString text = link.title;
            if (!link.subtitle.isEmpty())
                text += QStringLiteral("\n") + link.subtitle;
            auto* row = new QPushButton(text + QStringLiteral("  ›"));
            row->setObjectName(QStringLiteral("blockerLink"));
            row->setProperty("path", link.path);
            row->setStyleSheet(QStringLiteral("text-align: left; padding: 6px; border-radius: 8px;"));
            const QString path = link.path;
            // The dialog is the connection's context, so the handler goes away with it. It closes
            // before the signal is sent, so that the page navigated to is not left behind a
            // window-modal dialog.
            connect(row, &QPushButton::clicked, dialog, [this, dialog, path] {
                dialog->done(0);
                Q_EMIT navigateRequested(path);
            });
            listLayout->addWidget(row);
        }
    }
    // Takes up the spare height, so that a short list stays at the top instead of spreading over
    // the area.
    listLayout->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    // Past 320 pixels the list scrolls, which keeps the button below it within reach however many
    // links there are.
    scroll->setMaximumHeight(320);
    dialog->body()->addWidget(scroll);
    dialog->open();
}

GeneralPage::GeneralPage(FeatureSwitchCardConfig clientGroups, FeatureSwitchCardConfig subcategorias, QWidget* parent)
    : QWidget(parent)
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    m_clientGroups = new FeatureSwitchCard(std::move(clientGroups));
    m_subcategorias = new FeatureSwitchCard(std::move(subcategorias));
    layout->addWidget(m_clientGroups);
    layout->addWidget(m_subcategorias);
    layout->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    // Both cards' requests leave through the page's own signal, so whoever uses the page connects
    // once.
    connect(m_clientGroups, &FeatureSwitchCard::navigateRequested, this, &GeneralPage::navigateRequested);
    connect(m_subcategorias, &FeatureSwitchCard::navigateRequested, this, &GeneralPage::navigateRequested);
}

} // namespace tallyra
