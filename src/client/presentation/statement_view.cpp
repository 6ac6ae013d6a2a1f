#include "client/presentation/statement_view.h"

#include "client/presentation/ledger_entry_text.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/text_theme.h"
#include "shared/domain/date_functions.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tallyra {

namespace {

constexpr int kActionsWidth = 36;

QList<LedgerEntryView> sortedByInstant(QList<LedgerEntryView> entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const LedgerEntryView& a, const LedgerEntryView& b) {
        if (a.entry.occurredAt != b.entry.occurredAt)
            return a.entry.occurredAt < b.entry.occurredAt;
        return a.entry.id < b.entry.id;
    });
    return entries;
}

bool counts(const LedgerEntryView& view)
{
    return view.entry.isLive() && !view.isReverted && view.entry.type != EntryType::reversal;
}

QLabel* cell(const QString& text, const QString& name, QWidget* parent, Qt::Alignment align = Qt::AlignLeft)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(align | Qt::AlignVCenter);
    return label;
}

QToolButton* actionsMenu(const LedgerEntryView& view, std::optional<qint64> undoId, const EntryActions& actions,
                         QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("statementRowMenu"));
    button->setText(QStringLiteral("⋮"));
    button->setToolTip(QStringLiteral("Acciones"));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    button->setFixedWidth(kActionsWidth);
    auto* menu = new QMenu(button);
    if (undoId) {
        QObject::connect(menu->addAction(QStringLiteral("Revertir anulación")), &QAction::triggered, button,
                         [id = *undoId, act = actions.unrevert] {
                             if (act)
                                 act(id);
                         });
    } else {
        const bool canImpute = view.entry.type == EntryType::payment && !view.isReverted &&
                               view.unapplied.value_or(Money(0)).cents() >= 1;
        const bool canRevert = !view.isReverted && view.entry.type != EntryType::reversal && view.entry.isLive();
        if (canImpute)
            QObject::connect(menu->addAction(QStringLiteral("Imputar")), &QAction::triggered, button,
                             [view, act = actions.imputar] {
                                 if (act)
                                     act(view);
                             });
        QObject::connect(menu->addAction(QStringLiteral("Editar")), &QAction::triggered, button,
                         [view, act = actions.edit] {
                             if (act)
                                 act(view);
                         });
        if (canRevert)
            QObject::connect(menu->addAction(QStringLiteral("Anular")), &QAction::triggered, button,
                             [view, act = actions.revert] {
                                 if (act)
                                     act(view);
                             });
    }
    button->setMenu(menu);
    return button;
}

} // namespace

QHash<qint64, Money> runningBalances(const QList<LedgerEntryView>& entries)
{
    QHash<qint64, Money> balances;
    Money sum(0);
    for (const LedgerEntryView& view : sortedByInstant(entries)) {
        if (!counts(view))
            continue;
        sum = sum + view.entry.amount;
        balances.insert(view.entry.id, sum);
    }
    return balances;
}

StatementView::StatementView(const LedgerView& ledger, const QHash<qint64, QString>& serviceNames,
                             bool showHistory, const EntryActions& actions, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("statementView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    if (ledger.entries.isEmpty()) {
        auto* empty = new QLabel(QStringLiteral("Sin movimientos todavía."), this);
        empty->setObjectName(QStringLiteral("statementEmpty"));
        setTextTone(empty, TextTone::muted);
        column->addWidget(empty);
        return;
    }

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("statementBalanceCard"));
    setChip(card);
    auto* cardRow = new QHBoxLayout(card);
    const qint64 balance = ledger.balance.cents();
    auto* cardLabel = cell(balance > 0   ? QStringLiteral("Saldo deudor")
                           : balance < 0 ? QStringLiteral("Saldo a favor")
                                         : QStringLiteral("Sin saldo pendiente"),
                           QStringLiteral("statementBalanceLabel"), card);
    auto* cardAmount = cell(formatPesos(ledger.balance), QStringLiteral("statementBalanceAmount"), card);
    for (QLabel* label : {cardLabel, cardAmount}) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    if (balance > 0)
        setTextTone(cardAmount, TextTone::error);
    else if (balance < 0)
        setTextTone(cardAmount, TextTone::success);
    cardRow->addWidget(cardLabel);
    cardRow->addStretch(1);
    cardRow->addWidget(cardAmount);
    column->addWidget(card);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(12);
    grid->setColumnStretch(2, 1);
    const QStringList titles{QStringLiteral("Fecha"),   QStringLiteral("Tipo"),    QStringLiteral("Descripción"),
                             QStringLiteral("Débito"),  QStringLiteral("Crédito"), QStringLiteral("Saldo")};
    for (int i = 0; i < titles.size(); ++i) {
        auto* header = cell(titles[i], QStringLiteral("statementHeader"), this,
                            i >= 3 ? Qt::AlignRight : Qt::AlignLeft);
        QFont font = header->font();
        font.setBold(true);
        header->setFont(font);
        grid->addWidget(header, 0, i);
    }
    grid->setColumnMinimumWidth(6, kActionsWidth);

    const QHash<qint64, Money> balances = runningBalances(ledger.entries);
    int gridRow = 1;
    for (const LedgerEntryView& view : sortedByInstant(ledger.entries)) {
        if (!isVisibleInView(ledger.entries, showHistory, LedgerSubTab::ctaCte, view))
            continue;
        const LedgerEntry& entry = view.entry;
        const bool deleted = !entry.isLive();
        const bool muted = deleted || view.isReverted || entry.type == EntryType::reversal;
        QString description = resolveEntryDescription(entry, serviceNames);
        if (deleted)
            description += QStringLiteral(" (eliminado)");
        else if (view.isReverted)
            description += QStringLiteral(" (anulado)");
        const qint64 cents = entry.amount.cents();
        const auto balance = balances.constFind(entry.id);
        QList<QLabel*> cells{
            cell(formatDateForDisplay(entry.occurredAt), QStringLiteral("statementDate"), this),
            cell(entryTypeLabel(entry.type), QStringLiteral("statementType"), this),
            cell(description, QStringLiteral("statementDescription"), this),
            cell(cents >= 1 ? formatPesos(entry.amount) : QString(), QStringLiteral("statementDebit"), this,
                 Qt::AlignRight),
            cell(cents < 0 ? formatPesos(Money(-cents)) : QString(), QStringLiteral("statementCredit"), this,
                 Qt::AlignRight),
            cell(balance != balances.constEnd() ? formatPesos(*balance) : QString(),
                 QStringLiteral("statementBalance"), this, Qt::AlignRight)};
        cells[2]->setWordWrap(true);
        setTextTone(cells[3], muted ? TextTone::muted : TextTone::error);
        setTextTone(cells[4], muted ? TextTone::muted : TextTone::success);
        QFont balanceFont = cells[5]->font();
        balanceFont.setWeight(QFont::DemiBold);
        cells[5]->setFont(balanceFont);
        for (int i = 0; i < cells.size(); ++i) {
            QLabel* label = cells[i];
            label->setProperty("entryId", entry.id);
            if (muted && i < 3)
                setTextTone(label, TextTone::muted);
            if (view.isReverted) {
                QFont font = label->font();
                font.setStrikeOut(true);
                label->setFont(font);
            }
            if (deleted) {
                auto* effect = new QGraphicsOpacityEffect(label);
                effect->setOpacity(0.55);
                label->setGraphicsEffect(effect);
            }
            grid->addWidget(label, gridRow, i);
        }
        if (!deleted) {
            std::optional<qint64> undoId;
            if (entry.type == EntryType::reversal)
                undoId = entry.id;
            else if (view.isReverted)
                undoId = liveReversalOf(ledger.entries, entry.id);
            QToolButton* menu = actionsMenu(view, undoId, actions, this);
            menu->setProperty("entryId", entry.id);
            grid->addWidget(menu, gridRow, 6);
        }
        ++gridRow;
    }
    column->addLayout(grid);
}

} // namespace tallyra
