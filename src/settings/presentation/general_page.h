#pragma once

#include "categories/application/subcategoria_dependencies.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QStackedWidget;

namespace tallyra {

class FeatureSwitchNotifier;

// One line of a refusal dialog: what still uses the feature, and where to go to change it.
struct BlockerLink {
    QString icon;
    QString title;
    QString subtitle; // empty: none
    QString path;
};

struct BlockerGroup {
    QString heading; // empty: none
    QList<BlockerLink> links;
};

// Why a feature cannot be switched off yet.
struct SwitchOffBlocker {
    QString text;
    QString hint;
    QList<BlockerGroup> groups;
    int width = 480;
};

// A linked secondary account as the refusal lists it.
struct LinkedAccountView {
    qint64 childId = 0;
    QString childName;
    QString parentName;
};

// A client or flow that uses subcategorías. `subtitle` is already resolved (subcategoría name
// or flow summary; empty when none).
struct SubcategoriaUserView {
    qint64 id = 0;
    QString name;
    QString subtitle;
};

SwitchOffBlocker linkedAccountsBlocker(const QList<LinkedAccountView>& accounts);
SwitchOffBlocker subcategoriasBlocker(const QList<SubcategoriaUserView>& clients,
                                      const QList<SubcategoriaUserView>& flows);
// The names the map knows, in the filter's order, joined by ", "; "filtro por subcategoría"
// when it knows none.
QString flowSubcategoriaSummary(const QStringList& knownNames);
// The refusal that lists what still uses subcategorías; none when nothing does.
std::optional<SwitchOffBlocker> subcategoriasBlockerFor(const SubcategoriaUsers& users);

// One feature switch of the general page.
struct FeatureSwitchCardConfig {
    QString title;
    QString explanation;
    QString switchLabel;
    FeatureSwitchNotifier* notifier = nullptr;
    // Read afresh before switching off: what still uses the feature, or nothing when the
    // switch may go off.
    std::function<QCoro::Task<std::optional<SwitchOffBlocker>>()> checkSwitchOff;
};

FeatureSwitchCardConfig clientGroupsCardConfig(FeatureSwitchNotifier* notifier,
                                               std::function<QCoro::Task<std::optional<SwitchOffBlocker>>()> check);
FeatureSwitchCardConfig subcategoriasCardConfig(FeatureSwitchNotifier* notifier,
                                                std::function<QCoro::Task<std::optional<SwitchOffBlocker>>()> check);

// A card with the title, explanation and switch of one feature. Switching on is immediate;
// switching off is refused with a dialog while something still uses the feature.
class FeatureSwitchCard : public QWidget {
    Q_OBJECT
public:
    FeatureSwitchCard(FeatureSwitchCardConfig config, QWidget* parent = nullptr);

    QCheckBox* switchBox() const { return m_switch; }

Q_SIGNALS:
    void navigateRequested(const QString& path);

private:
    void render();
    void onToggled(bool on);
    static QCoro::Task<void> switchOff(QPointer<FeatureSwitchCard> self);
    void showBlocker(const SwitchOffBlocker& blocker);

    FeatureSwitchCardConfig m_config;
    QStackedWidget* m_states;
    QCheckBox* m_switch;
};

// The "General" section: the client-links and subcategorías switches.
class GeneralPage : public QWidget {
    Q_OBJECT
public:
    GeneralPage(FeatureSwitchCardConfig clientGroups, FeatureSwitchCardConfig subcategorias,
                QWidget* parent = nullptr);

    FeatureSwitchCard* clientGroupsCard() const { return m_clientGroups; }
    FeatureSwitchCard* subcategoriasCard() const { return m_subcategorias; }

Q_SIGNALS:
    void navigateRequested(const QString& path);

private:
    FeatureSwitchCard* m_clientGroups;
    FeatureSwitchCard* m_subcategorias;
};

} // namespace tallyra
