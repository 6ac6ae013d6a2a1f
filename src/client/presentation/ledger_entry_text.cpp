/*
 * Stateless functions that decide which ledger entries a sub-tab lists and what text, status or
 * amount is shown for them. isVisibleInView first asks qualifies whether the entry belongs to the
 * sub-tab, then applies the history switch. A reversal belongs wherever the entry it reverts
 * belongs, which originalTypeFor finds by scanning the whole list. The others turn one entry or
 * one typed text into a label, a fee status or cents.
 */
#include "client/presentation/ledger_entry_text.h"

#include "ledger/domain/ledger_rules.h"

#include <cmath>

namespace tallyra {

namespace {

std::optional<EntryType> originalTypeFor(std::optional<qint64> revertedId, const QList<LedgerEntryView>& all)
{
    if (!revertedId)
        return std::nullopt;
    for (const LedgerEntryView& view : all) {
        if (view.entry.id == *revertedId)
            return view.entry.type;
    }
    // A reversal whose original is not in `all` gets no type, and an empty optional equals no type
    // in qualifies, so such a reversal is listed only under ctaCte.
    return std::nullopt;
}

bool qualifies(const QList<LedgerEntryView>& all, LedgerSubTab subTab, const LedgerEntry& entry)
{
    const auto wanted = [&](EntryType type) {
        if (entry.type == type)
            return true;
        return entry.type == EntryType::reversal && originalTypeFor(entry.revertsEntryId, all) == type;
    };
    switch (subTab) {
    case LedgerSubTab::pagos:
        return wanted(EntryType::payment);
    case LedgerSubTab::devengamientos:
        return wanted(EntryType::feeAccrual);
    case LedgerSubTab::ctaCte:
        return true;
    }
    return false;
}

} // namespace

bool isVisibleInView(const QList<LedgerEntryView>& all, bool showHistory, LedgerSubTab subTab,
                     const LedgerEntryView& view)
{
    if (!qualifies(all, subTab, view.entry))
        return false;
    if (showHistory)
        return true;
    // Without history both halves of a reverted pair drop out: the reversal by its type, the
    // original by its isReverted mark.
    return view.entry.isLive() && view.entry.type != EntryType::reversal && !view.isReverted;
}

QString resolveEntryDescription(const LedgerEntry& entry, const QHash<qint64, QString>& serviceNames)
{
    // This comes before the prefix and service steps so that a manual fee's text is shown exactly
    // as stored.
    if (isManualFee(entry.metadata))
        return entry.description;
    if (entry.type != EntryType::feeAccrual) {
        if (entry.type == EntryType::payment && entry.receiptNumber)
            return QStringLiteral("Recibo #%1 - %2").arg(*entry.receiptNumber).arg(entry.description);
        return entry.description;
    }
    QString text = entry.description;
    const QString prefix = QStringLiteral("Devengamiento ");
    if (text.startsWith(prefix))
        text = text.mid(prefix.size());
    if (!entry.serviceId)
        return text;
    const QString piece = QStringLiteral("servicio #%1").arg(*entry.serviceId);
    const qsizetype at = text.indexOf(piece);
    const auto name = serviceNames.constFind(*entry.serviceId);
    // Only the first match is replaced. With service 7 named "Contable", "Devengamiento servicio
    // #7 mayo" becomes "Contable mayo"; if the name is unknown it stays "servicio #7 mayo".
    if (at >= 0 && name != serviceNames.constEnd())
        text.replace(at, piece.size(), *name);
    return text;
}

std::optional<FeeStatus> feeStatusOf(const LedgerEntryView& view)
{
    if (view.isReverted || !view.outstanding)
        return std::nullopt;
    // Zero outstanding wins whatever was applied. With 5000 cents outstanding, 3000 applied gives
    // parcial and none applied gives pendiente.
    if (view.outstanding->cents() == 0)
        return FeeStatus::pagado;
    if (!view.appliedToFee || view.appliedToFee->cents() < 1)
        return FeeStatus::pendiente;
    return FeeStatus::parcial;
}

QString feeStatusLabel(FeeStatus status)
{
    switch (status) {
    case FeeStatus::pagado:
        return QStringLiteral("Pagado");
    case FeeStatus::parcial:
        return QStringLiteral("Parcial");
    case FeeStatus::pendiente:
        return QStringLiteral("Pendiente");
    }
    return {};
}

std::optional<qint64> pesosTextToCents(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok)
        return 0;
    // The bound sits just below the qint64 maximum (about 9.22e18), so the rounded product always
    // fits. "0.125" gives 13 and "-0.125" gives -13.
    if (!std::isfinite(value) || std::fabs(value) * 100.0 > 9.0e18)
        return std::nullopt;
    return static_cast<qint64>(std::llround(value * 100.0));
}

std::optional<qint64> liveReversalOf(const QList<LedgerEntryView>& all, qint64 entryId)
{
    for (const LedgerEntryView& view : all) {
        if (view.entry.type == EntryType::reversal && view.entry.isLive() && view.entry.revertsEntryId == entryId)
            return view.entry.id;
    }
    return std::nullopt;
}

QString entryTypeLabel(EntryType type)
{
    switch (type) {
    case EntryType::feeAccrual:
        return QStringLiteral("Devengamiento");
    case EntryType::payment:
        return QStringLiteral("Pago");
    case EntryType::adjustment:
        return QStringLiteral("Ajuste");
    case EntryType::interest:
        return QStringLiteral("Interés");
    case EntryType::reversal:
        return QStringLiteral("Anulación");
    }
    return {};
}

} // namespace tallyra
