/*
 * Shows a client's consent state as a coloured pill with a date text beside it. The constructor
 * builds the two children and then calls setConsent, which later updates use too, so the first
 * display and the refreshed ones follow the same path. The wording of the date comes from the
 * static dateText, which needs no widget.
 */
#include "client/presentation/whatsapp_consent_badge.h"

#include "design_system/components/pill.h"
#include "design_system/theme/styling.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tallyra {

namespace {

PillVariant variantOf(WhatsAppConsentState state)
{
    switch (state) {
    case WhatsAppConsentState::optedIn:
        return PillVariant::accent;
    case WhatsAppConsentState::revoked:
        return PillVariant::danger;
    case WhatsAppConsentState::notAsked:
        break;
    }
    return PillVariant::neutral;
}

} // namespace

QString WhatsAppConsentBadge::dateText(WhatsAppConsentState state, const std::optional<QDateTime>& date)
{
    if (state == WhatsAppConsentState::notAsked)
        return {};
    // A missing and an invalid date read the same; only notAsked, handled above, gives an empty
    // text.
    if (!date || !date->isValid())
        return QStringLiteral("fecha desconocida");
    // At UTC-3, 2024-03-05 00:00 UTC stays 05/03/2024, where a conversion would show 04/03/2024;
    // 2024-03-05 01:30 UTC does become 04/03/2024.
    const QDateTime utc = date->toUTC();
    // A day stored as 00:00 UTC is that calendar day; only a real instant moves to local time.
    const QDate day = utc.time() == QTime(0, 0) ? utc.date() : utc.toLocalTime().date();
    return QStringLiteral("desde ") + day.toString(QStringLiteral("dd/MM/yyyy"));
}

WhatsAppConsentBadge::WhatsAppConsentBadge(WhatsAppConsentState state, const std::optional<QDateTime>& date,
                                           QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("consentBadge"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_pill = new Pill(labelOf(state), variantOf(state), false, {}, this);
    m_pill->setObjectName(QStringLiteral("consentBadgePill"));
    layout->addWidget(m_pill);
    m_date = new QLabel(this);
    m_date->setObjectName(QStringLiteral("consentBadgeDate"));
    setTextRole(m_date, TextRole::labelMedium);
    setTextTone(m_date, TextTone::muted);
    layout->addWidget(m_date);
    layout->addStretch(1);
    // Fills in the date and its visibility; both children must exist by now.
    setConsent(state, date);
}

void WhatsAppConsentBadge::setConsent(WhatsAppConsentState state, const std::optional<QDateTime>& date)
{
    m_pill->setContent(labelOf(state), variantOf(state));
    const QString text = dateText(state, date);
    m_date->setText(text);
    m_date->setVisible(!text.isEmpty());
}

} // namespace tallyra
