/*
 * Shows when the last automatic backup ran and lets the user edit how many are kept. The config
 * provider drives it: each change calls render(), which picks the loading, error or values page.
 * Edits travel the other way: typing only validates the field, and finishing the edit validates
 * again and saves the number through the provider. The retention field is filled from the first
 * loaded value and belongs to the user afterwards, while the last-run label follows every reload.
 */
#include "settings/presentation/auto_backup_section.h"

#include "design_system/theme/styling.h"
#include "settings/application/auto_backup_config_provider.h"
#include "settings/presentation/page_feedback.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tallyra {

using namespace settingsui;

// `config` must not be null during construction, since it is connected and loaded here. The
// QPointer member covers the case where it is destroyed before the section.
AutoBackupSection::AutoBackupSection(AutoBackupConfigProvider* config, QWidget* parent)
    : QWidget(parent)
    , m_config(config)
{
    auto* frame = new QFrame;
    setCard(frame);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    m_states = new QStackedWidget;
    (new QVBoxLayout(frame))->addWidget(m_states);

    auto* progress = new QProgressBar;
    progress->setRange(0, 0);
    progress->setMaximumWidth(160);
    auto* loading = new QWidget;
    (new QVBoxLayout(loading))->addWidget(progress, 0, Qt::AlignCenter);
    // The order in which pages are added fixes the indices render() uses: 0 loading, 1 error, 2
    // values.
    m_states->addWidget(loading);
    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("errorState"));
    m_error->setWordWrap(true);
    m_states->addWidget(m_error);

    auto* values = new QWidget;
    auto* layout = new QVBoxLayout(values);
    layout->addWidget(titleLabel(QStringLiteral("Backup automático")));
    layout->addWidget(mutedLabel(QStringLiteral("Copia diaria silenciosa de la base. Se ejecuta al abrir la app si "
                                                "pasaron al menos 18 horas desde el último backup.")));
    m_lastRun = new QLabel;
    m_lastRun->setObjectName(QStringLiteral("lastAutoBackup"));
    layout->addWidget(m_lastRun);
    layout->addWidget(new QLabel(QStringLiteral("Retener últimos N backups automáticos")));
    m_retention = new QLineEdit;
    m_retention->setObjectName(QStringLiteral("retentionField"));
    m_retention->setInputMethodHints(Qt::ImhDigitsOnly);
    m_retention->setMaximumWidth(200);
    layout->addWidget(m_retention);
    m_retentionError = new QLabel(QStringLiteral("Debe estar entre 3 y 90"));
    m_retentionError->setObjectName(QStringLiteral("retentionError"));
    QPalette errorPalette = m_retentionError->palette();
    errorPalette.setColor(QPalette::WindowText, QColor(0xB3, 0x26, 0x1E));
    m_retentionError->setPalette(errorPalette);
    setTextRole(m_retentionError, TextRole::bodySmall);
    setTextTone(m_retentionError, TextTone::error);
    m_retentionError->hide();
    layout->addWidget(m_retentionError);
    m_retentionHelp = mutedLabel(QStringLiteral("Mínimo 3, máximo 90"));
    layout->addWidget(m_retentionHelp);
    layout->addStretch();
    m_states->addWidget(values);
    // The vertical Maximum policy keeps the card from growing past its size hint when the panel
    // has room to spare.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    // textEdited comes only from the user's typing, so the setText in render() does not run the
    // validation.
    connect(m_retention, &QLineEdit::textEdited, this, [this] { validate(); });
    connect(m_retention, &QLineEdit::editingFinished, this, &AutoBackupSection::persistIfValid);
    connect(config, &AutoBackupConfigProvider::changed, this, &AutoBackupSection::render);
    config->load();
    render();
}

int AutoBackupSection::shownState() const
{
    return m_states->currentIndex();
}

// Day and month have no leading zero, while hours and minutes do: five past nine in the morning
// reads 09:05. The stored moment is converted to local time first, which can also move it to
// another day.
QString AutoBackupSection::lastRunText(const std::optional<QDateTime>& lastRun)
{
    if (!lastRun)
        return QStringLiteral("nunca");
    // Day/month/year as in Argentina whatever the system's locale (under C it read "14 Dec 2026").
    const QDateTime local = lastRun->toLocalTime();
    return local.date().toString(QStringLiteral("d/M/yyyy")) + QLatin1Char(' ') +
           local.time().toString(QStringLiteral("HH:mm"));
}

// Loading and error return early and leave the values page untouched, so text being typed survives
// a reload that passes through those states.
void AutoBackupSection::render()
{
    if (!m_config)
        return;
    switch (m_config->state()) {
    case AutoBackupConfigProvider::State::loading:
        m_states->setCurrentIndex(0);
        return;
    case AutoBackupConfigProvider::State::error:
        m_error->setText(QStringLiteral("Error cargando configuración de backup: ") + errorText(m_config->error()));
        m_states->setCurrentIndex(1);
        return;
    case AutoBackupConfigProvider::State::data:
        break;
    }
    // The value is dereferenced only after the switch, which lets just the data state through.
    const AutoBackupConfig& config = *m_config->value();
    m_lastRun->setText(QStringLiteral("Último backup automático: ") + lastRunText(config.lastAutoBackupAt));
    // Filled once: later reloads leave what the user typed.
    if (!m_filled) {
        m_retention->setText(QString::number(config.retention.value()));
        m_filled = true;
    }
    m_states->setCurrentIndex(2);
}

// Surrounding spaces are ignored, so " 7 " is judged as "7". The error and the help line swap
// places: exactly one of them is meant to be visible after each call.
bool AutoBackupSection::validate()
{
    const bool valid = BackupRetention::tryParse(m_retention->text().trimmed()).has_value();
    m_retentionError->setVisible(!valid);
    setFieldError(m_retention, !valid);
    m_retentionHelp->setVisible(valid);
    return valid;
}

// Text that does not parse stays in the field with its error and nothing is sent to the provider.
void AutoBackupSection::persistIfValid()
{
    if (!validate())
        return;
    // Parsed again because validate() returns only a verdict, not the number.
    const std::optional<BackupRetention> retention = BackupRetention::tryParse(m_retention->text().trimmed());
    if (!retention || !m_config)
        return;
    // The save runs detached, so the field stays usable and this slot returns without waiting for
    // the result.
    runDetached(m_config->saveRetention(*retention));
}

} // namespace tallyra
