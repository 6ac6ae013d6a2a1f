#include "settings/presentation/appearance_page.h"

#include "settings/application/preference_notifiers.h"
#include "settings/presentation/page_feedback.h"

#include <QComboBox>
#include <QFormLayout>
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

QFrame* card(const QString& title, QVBoxLayout** layout)
{
    auto* frame = new QFrame;
    frame->setFrameShape(QFrame::StyledPanel);
    *layout = new QVBoxLayout(frame);
    (*layout)->addWidget(titleLabel(title));
    return frame;
}

const UiSize kSizes[] = {UiSize::small, UiSize::medium, UiSize::large};
const Palette kPalettes[] = {Palette::cool, Palette::warm};
const ThemeModeChoice kModes[] = {ThemeModeChoice::light, ThemeModeChoice::dark, ThemeModeChoice::system};

} // namespace

BasicThemeSelector::BasicThemeSelector(PaletteNotifier* palette, ThemeModeNotifier* mode, QWidget* parent)
    : QWidget(parent), m_paletteNotifier(palette), m_modeNotifier(mode)
{
    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    m_palette = new QComboBox;
    m_palette->addItems({QStringLiteral("Cool"), QStringLiteral("Warm")});
    m_mode = new QComboBox;
    m_mode->addItems({QStringLiteral("Claro"), QStringLiteral("Oscuro"), QStringLiteral("Auto")});
    form->addRow(QStringLiteral("Paleta"), m_palette);
    form->addRow(QStringLiteral("Modo"), m_mode);
    form->addRow(mutedLabel(QStringLiteral("Auto sigue la preferencia del sistema operativo.")));
    connect(m_palette, &QComboBox::activated, this, [this](int index) {
        if (m_paletteNotifier && index >= 0)
            runDetached(m_paletteNotifier->set(kPalettes[index]));
    });
    connect(m_mode, &QComboBox::activated, this, [this](int index) {
        if (m_modeNotifier && index >= 0)
            runDetached(m_modeNotifier->set(kModes[index]));
    });
    connect(palette, &PreferenceNotifierBase::changed, this, &BasicThemeSelector::render);
    connect(mode, &PreferenceNotifierBase::changed, this, &BasicThemeSelector::render);
    palette->load();
    mode->load();
    render();
}

void BasicThemeSelector::render()
{
    // Warm and system stand while loading or after a failed load.
    const Palette palette = m_paletteNotifier ? m_paletteNotifier->value().value_or(Palette::warm) : Palette::warm;
    const ThemeModeChoice mode =
        m_modeNotifier ? m_modeNotifier->value().value_or(ThemeModeChoice::system) : ThemeModeChoice::system;
    const QSignalBlocker paletteBlock(m_palette);
    const QSignalBlocker modeBlock(m_mode);
    m_palette->setCurrentIndex(palette == Palette::cool ? 0 : 1);
    m_mode->setCurrentIndex(mode == ThemeModeChoice::light ? 0 : mode == ThemeModeChoice::dark ? 1 : 2);
}

AppearancePage::AppearancePage(UiSizeNotifier* uiSize, QWidget* themeSelector, QWidget* parent)
    : QWidget(parent), m_uiSize(uiSize)
{
    m_states = new QStackedWidget;
    auto* progress = new QProgressBar;
    progress->setRange(0, 0);
    progress->setMaximumWidth(160);
    auto* loading = new QWidget;
    (new QVBoxLayout(loading))->addWidget(progress, 0, Qt::AlignCenter);
    m_states->addWidget(loading);
    auto* error = new QLabel(QStringLiteral("No se pudo cargar la configuración."));
    error->setObjectName(QStringLiteral("errorState"));
    error->setAlignment(Qt::AlignCenter);
    m_states->addWidget(error);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setSpacing(16);
    QVBoxLayout* sizeLayout = nullptr;
    column->addWidget(card(QStringLiteral("Tamaño de la interfaz"), &sizeLayout));
    auto* sizeForm = new QFormLayout;
    m_size = new QComboBox;
    m_size->addItems({QStringLiteral("Pequeña"), QStringLiteral("Mediana"), QStringLiteral("Grande")});
    sizeForm->addRow(QStringLiteral("Tamaño"), m_size);
    sizeLayout->addLayout(sizeForm);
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

    connect(m_size, &QComboBox::activated, this, [this](int index) {
        if (m_uiSize && index >= 0)
            runDetached(m_uiSize->set(kSizes[index]));
    });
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
