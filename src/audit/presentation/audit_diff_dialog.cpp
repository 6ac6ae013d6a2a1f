#include "audit/presentation/audit_diff_dialog.h"

#include "audit/presentation/timeline_format.h"
#include "design_system/theme/styling.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tallyra {

namespace {

QFrame* payloadCard(const QString& title, const std::optional<Payload>& payload, QWidget* parent)
{
    auto* card = new QFrame(parent);
    setCard(card);
    auto* layout = new QVBoxLayout(card);
    auto* heading = new QLabel(title, card);
    setTextRole(heading, TextRole::labelMedium);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    layout->addWidget(makeDivider(Qt::Horizontal, card));
    auto* scroll = new QScrollArea(card);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* text = new QLabel(audit_ui::formatPayload(payload));
    text->setObjectName(QStringLiteral("auditDiffPayload"));
    setTextRole(text, TextRole::labelSmall);
    QFont mono = text->font();
    mono.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    mono.setStyleHint(QFont::Monospace);
    text->setFont(mono);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    scroll->setWidget(text);
    layout->addWidget(scroll, 1);
    return card;
}

} // namespace

AuditDiffDialog::AuditDiffDialog(const ChangeEvent& event, std::optional<QTimeZone> zone, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("auditDiffDialog"));
    setWindowTitle(event.humanDescription());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(4);

    auto* title = new QLabel(event.humanDescription(), this);
    title->setObjectName(QStringLiteral("auditDiffTitle"));
    setTextRole(title, TextRole::titleMedium);
    title->setWordWrap(true);
    title->setTextFormat(Qt::PlainText);
    layout->addWidget(title);
    const QDateTime local = audit_ui::localTimeOf(event.ts(), zone);
    auto* subtitle =
        new QLabel(local.toString(QStringLiteral("dd/MM/yyyy HH:mm")) + QStringLiteral(" · ") + event.actor(), this);
    subtitle->setObjectName(QStringLiteral("auditDiffSubtitle"));
    setTextRole(subtitle, TextRole::bodySmall);
    subtitle->setTextFormat(Qt::PlainText);
    layout->addWidget(subtitle);

    auto* content = new QWidget(this);
    content->setFixedSize(600, 400);
    auto* cards = new QHBoxLayout(content);
    cards->setContentsMargins(0, 8, 0, 0);
    cards->setSpacing(12);
    QFrame* before = payloadCard(QStringLiteral("Antes"), event.before(), content);
    before->setObjectName(QStringLiteral("auditDiffBefore"));
    QFrame* after = payloadCard(QStringLiteral("Después"), event.after(), content);
    after->setObjectName(QStringLiteral("auditDiffAfter"));
    cards->addWidget(before, 1);
    cards->addWidget(after, 1);
    layout->addWidget(content);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Cerrar"), this);
    close->setObjectName(QStringLiteral("auditDiffClose"));
    setButtonVariant(close, ButtonVariant::text);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    actions->addWidget(close);
    layout->addLayout(actions);
}

} // namespace tallyra
