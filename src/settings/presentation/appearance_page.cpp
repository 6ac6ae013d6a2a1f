/*
 * Shows the interface size and theme controls on the last page of a three-page stack, behind a
 * loading page and an error page. The constructor builds the pages, subscribes to the size
 * notifier, starts its load and draws once. From then on render() reads the notifier at each
 * change and picks the page, while a choice in the drop-down goes straight to the notifier. The
 * theme selector is only placed here; its choices do not pass through this code.
 */
#include "settings/presentation/appearance_page.h"

#include "design_system/feedback/error_state.h"
#include "design_system/theme/styling.h"
#include "settings/application/preference_notifiers.h"
#include "settings/presentation/page_feedback.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tallyra {

using namespace settingsui;

namespace {

// The frame comes back without a parent, so the caller has to put it in a layout. `layout`
// receives the frame's own column, with the title already in it, ready for more rows.
QFrame* card(const QString& title, QVBoxLayout** layout)
{
    auto* frame = new QFrame;
    setCard(frame);
    *layout = new QVBoxLayout(frame);
    (*layout)->addWidget(titleLabel(title));
    return frame;
}

// Same order as the drop-down's items, because the chosen index looks up the size here: index 2,
// "Grande", gives large. render() holds the reverse mapping, so a new size has to be added in all
// three places.
const UiSize kSizes[] = {UiSize::small, UiSize::medium, UiSize::large};

} // namespace

AppearancePage::AppearancePage(UiSizeNotifier* uiSize, QWidget* themeSelector, QWidget* parent)
    : QWidget(parent), m_uiSize(uiSize)
{
    m_states = new QStackedWidget;
    auto* progress = new QProgressBar;
    // An empty range turns the bar into a busy indicator with no percentage.
    progress->setRange(0, 0);
    progress->setMaximumWidth(160);
    auto* loading = new QWidget;
    (new QVBoxLayout(loading))->addWidget(progress, 0, Qt::AlignCenter);
    m_states->addWidget(loading);
    m_states->addWidget(new ErrorState(QStringLiteral("No se pudo cargar la configuración.")));

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setSpacing(16);
    QVBoxLayout* sizeLayout = nullptr;
    column->addWidget(card(QStringLiteral("Tamaño de la interfaz"), &sizeLayout));
    // The caption beside the middle of the taller drop-down (a form layout puts it at the top).
    auto* sizeRow = new QHBoxLayout;
    m_size = new QComboBox;
    m_size->addItems({QStringLiteral("Pequeña"), QStringLiteral("Mediana"), QStringLiteral("Grande")});
    auto* sizeCaption = new QLabel(QStringLiteral("Tamaño"));
    sizeCaption->setBuddy(m_size);
    sizeRow->addWidget(sizeCaption, 0, Qt::AlignVCenter);
    sizeRow->addWidget(m_size, 1);
    sizeLayout->addLayout(sizeRow);
    sizeLayout->addWidget(mutedLabel(QStringLiteral(
        "Ajusta el tamaño de los textos pequeños y la densidad de listas y controles. Los títulos y "
        "encabezados se mantienen iguales.")));
    QVBoxLayout* themeLayout = nullptr;
    column->addWidget(card(QStringLiteral("Tema"), &themeLayout));
    themeLayout->addWidget(mutedLabel(QStringLiteral("Elegí la paleta y el modo de color. El cambio se aplica al instante.")));
    if (themeSelector)
        themeLayout->addWidget(themeSelector);
    column->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    m_states->addWidget(scroll);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_states);

    // activated fires for a choice made by the user, not for setCurrentIndex, so render() can move
    // the selection without saving it again.
    connect(m_size, &QComboBox::activated, this, [this](int index) {
        if (m_uiSize && index >= 0)
            runDetached(m_uiSize->set(kSizes[index]));
    });
    // Connected before the load starts so that no change is missed. The render() after it draws
    // the state the notifier already has. `uiSize` must not be null here; the QPointer covers its
    // destruction later.
    connect(uiSize, &PreferenceNotifierBase::changed, this, &AppearancePage::render);
    uiSize->load();
    render();
}

int AppearancePage::shownState() const
{
    return m_states->currentIndex();
}

void AppearancePage::render()
{
    if (!m_uiSize)
        return;
    // The error is tested first, so a notifier that has both an error and a value shows the error
    // page.
    if (m_uiSize->hasError()) {
        m_states->setCurrentIndex(1);
        return;
    }
    if (!m_uiSize->value()) {
        m_states->setCurrentIndex(0);
        return;
    }
    m_states->setCurrentIndex(2);
    const QSignalBlocker block(m_size);
    const UiSize size = *m_uiSize->value();
    m_size->setCurrentIndex(size == UiSize::small ? 0 : size == UiSize::large ? 2 : 1);
}

} // namespace tallyra
