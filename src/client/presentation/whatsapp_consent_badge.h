#pragma once

#include "client/domain/whatsapp_consent.h"

#include <QDateTime>
#include <QWidget>

#include <optional>

class QLabel;

namespace tallyra {

class Pill;

// The client's WhatsApp consent as a pill, with the day it was given or revoked beside it.
// Children: "consentBadgePill", "consentBadgeDate" (hidden for notAsked).
class WhatsAppConsentBadge final : public QWidget {
    Q_OBJECT
public:
    WhatsAppConsentBadge(WhatsAppConsentState state, const std::optional<QDateTime>& date,
                         QWidget* parent = nullptr);

    void setConsent(WhatsAppConsentState state, const std::optional<QDateTime>& date);

    // "" for notAsked, "fecha desconocida" without a date, else "desde DD/MM/YYYY".
    static QString dateText(WhatsAppConsentState state, const std::optional<QDateTime>& date);

private:
    Pill* m_pill = nullptr;
    QLabel* m_date = nullptr;
};

} // namespace tallyra
