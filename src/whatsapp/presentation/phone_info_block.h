#pragma once

#include <QWidget>

class QLayout;
class QVBoxLayout;

namespace tallyra {

class WhatsAppPhoneInfoNotifier;

// The quality and tier rows of the connected card, following its notifier: a two-bar skeleton
// while loading, the rows "Calidad" (a coloured dot with the rating as tooltip) and "Tier" when
// loaded, a warning banner with "Reintentar" on failure.
// Children: "phoneInfoSkeleton", "phoneInfoQualityDot", "phoneInfoTier", "whatsAppWarningBanner".
class PhoneInfoBlock final : public QWidget {
    Q_OBJECT
public:
    // Takes the notifier over (it lives exactly as long as the block).
    explicit PhoneInfoBlock(WhatsAppPhoneInfoNotifier* notifier, QWidget* parent = nullptr);

    WhatsAppPhoneInfoNotifier* notifier() const { return m_notifier; }

private:
    void render();

    WhatsAppPhoneInfoNotifier* m_notifier;
    QVBoxLayout* m_layout;
};

// Empties a layout that is rebuilt: its widgets leave the tree at once and are deleted later.
void clearLayout(QLayout* layout);

// The label column of the card's rows: 90 wide, muted small text.
QWidget* whatsAppInfoRow(const QString& label, QWidget* value);

} // namespace tallyra
