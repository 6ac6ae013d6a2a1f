#include "client/presentation/entry_row.h"

#include "client/presentation/ledger_entry_text.h"
#include "design_system/components/pill.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/text_theme.h"
#include "design_system/theme/theme.h"
#include "shared/domain/date_functions.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

QLabel* amountLabel(const QString& text, TextTone tone, bool struck, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextTone(label, tone);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    font.setStrikeOut(struck);
    label->setFont(font);
    return label;
}

QWidget* amountCell(const LedgerEntryView& view, QWidget* parent)
{
    auto* cell = new QWidget(parent);
    cell->setObjectName(QStringLiteral("entryAmount"));
    cell->setFixedWidth(160);
    auto* column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QString amount = formatPesos(view.entry.amount);
    if (view.isReverted) {
        column->addWidget(amountLabel(amount, TextTone::muted, true, cell));
    } else if (view.outstanding) {
        const auto status = feeStatusOf(view);
        if (status == FeeStatus::pagado) {
            column->addWidget(amountLabel(amount, TextTone::success, false, cell));
        } else if (status == FeeStatus::pendiente) {
            column->addWidget(amountLabel(amount, TextTone::error, false, cell));
        } else {
            column->addWidget(amountLabel(amount, TextTone::warning, false, cell));
            auto* paid = amountLabel(QStringLiteral("Pago ") + formatPesos(view.appliedToFee.value_or(Money(0))),
                                     TextTone::success, false, cell);
            auto* owed = amountLabel(QStringLiteral("Debe ") + formatPesos(*view.outstanding), TextTone::error,
                                     false, cell);
            setTextRole(paid, TextRole::bodySmall);
            setTextRole(owed, TextRole::bodySmall);
            column->addWidget(paid);
            column->addWidget(owed);
        }
    } else {
        const qint64 cents = view.entry.amount.cents();
        const TextTone tone = cents > 0 ? TextTone::error : cents == 0 ? TextTone::muted : TextTone::success;
        column->addWidget(amountLabel(amount, tone, false, cell));
    }
    return cell;
}

PillVariant pillVariantFor(FeeStatus status)
{
    switch (status) {
    case FeeStatus::pagado:
        return PillVariant::success;
    case FeeStatus::pendiente:
        return PillVariant::danger;
    case FeeStatus::parcial:
        return PillVariant::warning;
    }
    return PillVariant::neutral;
}

} // namespace

EntryRow::EntryRow(const LedgerEntryView& view, const QHash<qint64, QString>& serviceNames,
                   const EntryActions& actions, std::optional<qint64> unrevertId, bool withFeeStatus,
                   bool withImputar, QWidget* parent)
    : QFrame(parent), m_view(view)
{
    setObjectName(QStringLiteral("entryRow"));
    setProperty("entryId", view.entry.id);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("QFrame#entryRow { border: none; border-bottom: 1px solid %1; }")
                      .arg(cssColor(Theme::current().scheme().outlineVariant)));
    const bool deleted = !view.entry.isLive();
    const bool revertible = !view.isReverted && view.entry.type != EntryType::reversal;

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(0);

    auto* date = new QLabel(formatDateForDisplay(view.entry.occurredAt), this);
    date->setObjectName(QStringLiteral("entryDate"));
    date->setFixedWidth(110);
    setTextTone(date, TextTone::muted);
    row->addWidget(date);
    row->addSpacing(12);

    if (withFeeStatus) {
        auto* statusBox = new QWidget(this);
        statusBox->setFixedWidth(130);
        auto* statusLayout = new QHBoxLayout(statusBox);
        statusLayout->setContentsMargins(0, 0, 0, 0);
        if (const auto status = feeStatusOf(view)) {
            auto* pill = new Pill(feeStatusLabel(*status), pillVariantFor(*status), false, {}, statusBox);
            pill->setObjectName(QStringLiteral("feeStatusChip"));
            statusLayout->addWidget(pill, 0, Qt::AlignCenter);
        }
        row->addWidget(statusBox);
        row->addSpacing(12);
    }

    auto* textColumn = new QVBoxLayout();
    textColumn->setSpacing(2);
    auto* description = new QLabel(resolveEntryDescription(view.entry, serviceNames), this);
    description->setObjectName(QStringLiteral("entryDescription"));
    description->setWordWrap(true);
    if (view.isReverted) {
        QFont font = description->font();
        font.setStrikeOut(true);
        description->setFont(font);
    }
    textColumn->addWidget(description);
    const qint64 unapplied = view.unapplied ? view.unapplied->cents() : 0;
    if (unapplied > 0) {
        auto* note = new QLabel(QStringLiteral("• sin imputar ") + formatPesos(*view.unapplied), this);
        note->setObjectName(QStringLiteral("entryUnapplied"));
        setTextRole(note, TextRole::bodySmall);
        setTextTone(note, TextTone::error);
        textColumn->addWidget(note);
    }
    if (deleted) {
        auto* gone = new QLabel(QStringLiteral("Eliminado"), this);
        gone->setObjectName(QStringLiteral("entryDeletedLabel"));
        setChip(gone);
        setTextTone(gone, TextTone::muted);
        QFont font = gone->font();
        font.setItalic(true);
        gone->setFont(font);
        textColumn->addWidget(gone, 0, Qt::AlignRight);
    }
    row->addLayout(textColumn, 1);

    row->addWidget(amountCell(view, this));
    row->addSpacing(8);

    if (!deleted && !view.isReverted && unapplied > 0 && withImputar && actions.imputar) {
        auto* imputar = new QPushButton(QStringLiteral("Imputar"), this);
        imputar->setObjectName(QStringLiteral("entryImputar"));
        setButtonVariant(imputar, ButtonVariant::text);
        connect(imputar, &QPushButton::clicked, this, [this, act = actions.imputar] { act(m_view); });
        row->addWidget(imputar);
    }

    if (deleted) {
        row->addSpacing(48);
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.55);
        setGraphicsEffect(effect);
        return;
    }

    auto* menuButton = new QToolButton(this);
    menuButton->setObjectName(QStringLiteral("entryRowMenu"));
    menuButton->setText(QStringLiteral("⋮"));
    menuButton->setToolTip(QStringLiteral("Acciones"));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setAutoRaise(true);
    menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(menuButton);
    if (unrevertId) {
        QAction* undo = menu->addAction(QStringLiteral("Revertir anulación"));
        connect(undo, &QAction::triggered, this, [id = *unrevertId, act = actions.unrevert] {
            if (act)
                act(id);
        });
    } else {
        QAction* edit = menu->addAction(QStringLiteral("Editar"));
        connect(edit, &QAction::triggered, this, [this, act = actions.edit] {
            if (act)
                act(m_view);
        });
        if (revertible) {
            QAction* revert = menu->addAction(QStringLiteral("Anular"));
            connect(revert, &QAction::triggered, this, [this, act = actions.revert] {
                if (act)
                    act(m_view);
            });
        }
    }
    menuButton->setMenu(menu);
    row->addWidget(menuButton);
}

} // namespace tallyra
