#include "app/tallyra_app.h"

#include "app/database_init.h"
#include "app/db_error_page.h"
#include "app/providers.h"

#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>

namespace tallyra {

namespace {
// The application frame until the shell takes its place.
QWidget* buildRouterFrame()
{
    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("routerFrame"));
    auto* layout = new QVBoxLayout(frame);
    auto* title = new QLabel(QStringLiteral("Tallyra"), frame);
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 2);
    title->setFont(font);
    layout->addWidget(title);
    return frame;
}
} // namespace

TallyraApp::TallyraApp(Providers& providers, QObject* parent)
    : QObject(parent)
    , m_providers(providers)
    , m_window(std::make_unique<QMainWindow>())
    , m_init(new DatabaseInit(providers.database(), this))
{
    m_window->setWindowTitle(QStringLiteral("Tallyra"));
    m_window->resize(1280, 800);
    m_window->setMinimumSize(960, 600);
    connect(m_init, &DatabaseInit::failed, this, &TallyraApp::showFailureFrame);
    connect(m_init, &DatabaseInit::succeeded, this, &TallyraApp::showRouterFrame);
    // While the probe runs, the application frame shows.
    showRouterFrame();
}

TallyraApp::~TallyraApp() = default;

void TallyraApp::start()
{
    m_window->show();
    m_init->start();
}

void TallyraApp::showRouterFrame()
{
    if (m_window->centralWidget() && m_window->centralWidget()->objectName() == QStringLiteral("routerFrame"))
        return;
    m_window->setCentralWidget(buildRouterFrame());
}

void TallyraApp::showFailureFrame(const DatabaseOpenFailure& failure)
{
    auto* page = new DbErrorPage(failure, m_providers.urlOpener(), m_providers.supportContact());
    connect(page, &DbErrorPage::retryRequested, m_init, &DatabaseInit::retry);
    connect(page, &DbErrorPage::exitRequested, this, &TallyraApp::exitRequested);
    m_window->setCentralWidget(page);
}

} // namespace tallyra
