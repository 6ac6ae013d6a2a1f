/*
 * Asks for a written reason before a payment or fee is annulled, and shows which applications go
 * with it. The constructor reads the entry and the preview once to build the texts and keeps
 * neither. From then on the reason field drives the dialog: each edit enables or disables the
 * confirm button through the same trimmed text that the caller reads as the reason. Accepting only
 * closes the dialog; the annulment itself is not done here.
 */
#include "client/presentation/cascade_revert_confirm_dialog.h"

#include "design_system/components/form_dialog_parts.h"
#include "design_system/feedback/refusal_in_view.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/text_theme.h"
#include "design_system/theme/theme.h"
#include "shared/domain/number_text.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tallyra {

namespace {
// Limits the lines shown, not the count in the introduction: with 13 applications the text says
// 13, ten are listed and the last line reads "... y 3 más".
constexpr int kShownApplications = 10;
}

CascadeRevertConfirmDialog::CascadeRevertConfirmDialog(const LedgerEntry& entry,
                                                       const RevertCascadePreview& preview, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("cascadeRevertConfirmDialog"));
    // Two wordings only: an entry of a type other than payment is described as an honorario, here
    // and in the effect sentence below.
    const bool payment = entry.type == EntryType::payment;
    const QString kind = payment ? QStringLiteral("pago") : QStringLiteral("honorario");
    const qint64 cents = entry.amount.cents();
    // The sign is dropped for the title, so entries of -150000 and 150000 cents show the same
    // amount.
    const QString title = QStringLiteral("Anular ") + kind + QLatin1Char(' ') + formatPesos(Money(cents < 0 ? -cents : cents));
    setWindowTitle(title);
    setMinimumWidth(440);

    auto* column = new QVBoxLayout(this);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("cascadeTitle"));
    setTextRole(titleLabel, TextRole::titleLarge);
    column->addWidget(titleLabel);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* bodyColumn = new QVBoxLayout(body);
    const auto& applications = preview.applications;
    // With no applications the introduction, the list and the effect sentence are all left out,
    // and the dialog goes straight to the reason.
    if (!applications.isEmpty()) {
        const qsizetype count = applications.size();
        // Spanish needs another noun and verb form for a single application, hence a separate
        // sentence for 1.
        const QString intro = count == 1
            ? QStringLiteral("Este ") + kind + QStringLiteral(" tiene 1 imputación que se va a quitar:")
            : QStringLiteral("Este %1 tiene %2 imputaciones que se van a quitar:").arg(kind, formatCount(count));
        auto* introLabel = new QLabel(intro, body);
        introLabel->setObjectName(QStringLiteral("cascadeIntro"));
        introLabel->setWordWrap(true);
        bodyColumn->addWidget(introLabel);
        for (qsizetype i = 0; i < std::min<qsizetype>(count, kShownApplications); ++i) {
            auto* line = new QLabel(QStringLiteral("• ") + applications[i].label + QStringLiteral(" — ") +
                                        formatPesos(applications[i].amount),
                                    body);
            line->setObjectName(QStringLiteral("cascadeApplication"));
            line->setWordWrap(true);
            bodyColumn->addWidget(line);
        }
        if (count > kShownApplications) {
            auto* more = new QLabel(QStringLiteral("... y %1 más").arg(formatCount(count - kShownApplications)), body);
            more->setObjectName(QStringLiteral("cascadeMore"));
            setTextTone(more, TextTone::muted);
            // Starts from the label's own font, so that only the slant changes.
            QFont font = more->font();
            font.setItalic(true);
            more->setFont(font);
            bodyColumn->addWidget(more);
        }
        // The effect falls on the other side of the application: removing a payment reopens fees,
        // removing a fee gives balance back to payments.
        auto* effect = new QLabel(payment ? QStringLiteral("Los honorarios vuelven a quedar pendientes.")
                                          : QStringLiteral("Los pagos recuperan saldo disponible."),
                                  body);
        effect->setObjectName(QStringLiteral("cascadeEffect"));
        setTextTone(effect, TextTone::muted);
        setTextRole(effect, TextRole::bodySmall);
        bodyColumn->addWidget(effect);
    }
    auto* reasonLabel = new QLabel(QStringLiteral("Motivo de la anulación"), body);
    bodyColumn->addWidget(reasonLabel);
    m_reason = new QPlainTextEdit(body);
    m_reason->setObjectName(QStringLiteral("motivo_field"));
    m_reason->setPlaceholderText(QStringLiteral("Ej. Error de imputación"));
    // Tab would otherwise be typed into the text, and the keyboard could not move on to the
    // buttons with it.
    m_reason->setTabChangesFocus(true);
    const int lineHeight = QFontMetrics(m_reason->font()).lineSpacing();
    // Room for two lines plus 16 pixels for the surroundings: a line spacing of 17 gives 50.
    // Longer reasons scroll inside the field.
    m_reason->setFixedHeight(lineHeight * 2 + 16);
    bodyColumn->addWidget(m_reason);
    bodyColumn->addStretch(1);
    scroll->setWidget(body);
    keepFocusedFieldInView(scroll);
    column->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    cancel->setObjectName(QStringLiteral("cancelar_button"));
    setButtonVariant(cancel, ButtonVariant::text);
    m_confirm = new QPushButton(QStringLiteral("Anular"), this);
    m_confirm->setObjectName(QStringLiteral("anular_button"));
    setButtonVariant(m_confirm, ButtonVariant::filled);
    const ColorScheme& scheme = Theme::current().scheme();
    // Limited to the enabled state, so the disabled button keeps its usual look and does not
    // appear ready. The colours are written into the string now; a later theme change does not
    // update them here.
    m_confirm->setStyleSheet(QStringLiteral("QPushButton:enabled { background: %1; color: %2; }")
                                 .arg(scheme.error.name(), scheme.onError.name()));
    // The field starts empty and textChanged fires only on a change, so the first state has to be
    // set by hand.
    m_confirm->setEnabled(false);
    buttons->addWidget(cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);

    connect(m_reason, &QPlainTextEdit::textChanged, this,
            [this] { m_confirm->setEnabled(!reason().isEmpty()); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
    // Enter outside the reason gives "Anular" once there is a reason, never "Cancelar".
    m_confirm->setDefault(true);
    keepEnterForDefaultButton(this);
    // Lets the user type the reason at once, the one thing the dialog requires.
    m_reason->setFocus();
}

// Trimmed at both ends, so spaces and line breaks alone count as no reason and leave the confirm
// button disabled; line breaks inside the text are kept.
QString CascadeRevertConfirmDialog::reason() const
{
    return m_reason->toPlainText().trimmed();
}

} // namespace tallyra
