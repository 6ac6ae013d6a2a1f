#include "app/database_upgrade_frame.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tallyra {

QString databaseUpgradeText(const TallyraDatabase::UpgradeProgress& progress)
{
    if (!progress.running())
        return {};
    return QStringLiteral("Actualizando la base de datos de la versión %1 a la %2.\nPaso %3 de %4: pasando a la "
                          "versión %5. No cierres Tallyra.")
        .arg(progress.from)
        .arg(progress.to)
        .arg(progress.step - progress.from)
        .arg(progress.to - progress.from)
        .arg(progress.step);
}

DatabaseUpgradeFrame::DatabaseUpgradeFrame(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("databaseUpgradeFrame"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("databaseUpgradeText"));
    m_text->setAlignment(Qt::AlignCenter);
    // Two short lines broken by the text itself: a wrapped label inside a centred layout is
    // given the height of its unwrapped hint and gets clipped.
    m_text->setWordWrap(false);
    layout->addWidget(m_text, 0, Qt::AlignCenter);
    layout->addSpacing(12);
    auto* bar = new QProgressBar(this);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(240, 4);
    layout->addWidget(bar, 0, Qt::AlignCenter);
    layout->addStretch(1);
}

void DatabaseUpgradeFrame::setProgress(const TallyraDatabase::UpgradeProgress& progress)
{
    m_text->setText(databaseUpgradeText(progress));
}

} // namespace tallyra
