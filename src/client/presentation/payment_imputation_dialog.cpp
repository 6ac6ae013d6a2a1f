/*
 * Splits one payment over its pending fees, with an amount field for each, and sends the split as
 * a single write. m_fees, m_fields and m_details run in parallel: index i is the same fee in all
 * three, so their order must not change. onApply checks the fields and their total, then applyAll
 * calls the supplied apply function and closes the dialog on success. On failure
 * reloadAfterRefusal reads the ledger again, showFresh updates the figures and showRefusal marks
 * the fee the error names. While m_applying is set, a second apply and Escape are ignored.
 */
#include "client/presentation/payment_imputation_dialog.h"

#include "design_system/components/form_dialog_parts.h"
#include "design_system/feedback/user_error_text.h"
#include "client/presentation/dialog_parts.h"
#include "client/presentation/ledger_entry_text.h"
#include "design_system/feedback/start_inside.h"
#include "design_system/feedback/refusal_in_view.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/text_theme.h"
#include "shared/domain/date_functions.h"
#include "core/error.h"
#include "shared/domain/typed_pesos.h"
#include "ledger/domain/ledger_errors.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/logger.h"
#include "shared/domain/number_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// An imputation field: empty (or zero) skips the fee; text that reads as no amount is an error.
TypedPesos readField(const QLineEdit* field)
{
    if (field->text().trimmed().isEmpty())
        return TypedPesos{0, QString()};
    return parseTypedPesos(field->text());
}

} // namespace

PaymentImputationDialog::PaymentImputationDialog(const LedgerEntryView& payment,
                                                 const QList<LedgerEntryView>& pendingFees,
                                                 const QHash<qint64, QString>& serviceNames, ApplyFn apply,
                                                 ReloadFn reload, QWidget* parent)
    : QDialog(parent)
    , m_payment(payment)
    , m_fees(pendingFees)
    , m_serviceNames(serviceNames)
    , m_apply(std::move(apply))
    , m_reload(std::move(reload))
{
    setObjectName(QStringLiteral("paymentImputationDialog"));
    setWindowTitle(QStringLiteral("Imputar pago"));
    setMinimumWidth(600);
    auto* column = new QVBoxLayout(this);

    auto* title = new QLabel(QStringLiteral("Imputar pago"), this);
    setTextRole(title, TextRole::titleLarge);
    column->addWidget(title);

    const Money unapplied = payment.unapplied.value_or(Money(0));
    m_summary = new QLabel(summaryOf(payment), this);
    m_summary->setObjectName(QStringLiteral("imputationSummary"));
    setTextRole(m_summary, TextRole::bodySmall);
    column->addWidget(m_summary);

    const qsizetype count = pendingFees.size();
    // The suffix goes into both words: 1 gives "1 fee pendiente", 3 gives "3 fees pendientes".
    const QString plural = count == 1 ? QString() : QStringLiteral("s");
    auto* caption = new QLabel(QStringLiteral("%1 fee%2 pendiente%2").arg(formatCount(count), plural), this);
    caption->setObjectName(QStringLiteral("imputationCaption"));
    setTextTone(caption, TextTone::muted);
    column->addWidget(caption);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The rows fit the dialog's width: long descriptions wrap, the amount fields stay whole.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    auto* listColumn = new QVBoxLayout(list);
    qint64 remaining = unapplied.cents();
    // One validator, owned by the dialog, serves all the fields. It limits only which characters
    // can be typed: "1.2.3" passes, so onApply still has to parse the text.
    const auto* validator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,]*")), this);
    for (const LedgerEntryView& fee : pendingFees) {
        const qint64 outstanding = fee.outstanding.value_or(Money(0)).cents();
        // The payment is offered to the fees in list order until it runs out. With 10000 cents
        // available and fees of 6000, 7000 and 2000, the fields start at 6000, 4000 and 0.
        const qint64 take = remaining < 1 ? 0 : std::min(outstanding, remaining);
        remaining -= take;

        auto* row = new QHBoxLayout();
        auto* texts = new QVBoxLayout();
        auto* description = new QLabel(resolveEntryDescription(fee.entry, serviceNames), list);
        QFont font = description->font();
        font.setWeight(QFont::Medium);
        description->setFont(font);
        description->setWordWrap(true);
        auto* detailLabel = new QLabel(detailOf(fee), list);
        detailLabel->setObjectName(QStringLiteral("imputationFeeDetail"));
        setTextTone(detailLabel, TextTone::muted);
        detailLabel->setWordWrap(true);
        texts->addWidget(description);
        texts->addWidget(detailLabel);
        row->addLayout(texts, 1);

        auto* fieldBox = new QVBoxLayout();
        auto* fieldLabel = new QLabel(QStringLiteral("Imputar"), list);
        setTextRole(fieldLabel, TextRole::labelSmall);
        auto* field = new QLineEdit(centsToTypedPesos(take), list);
        field->setObjectName(QStringLiteral("imputationAmount"));
        field->setProperty("feeEntryId", fee.entry.id);
        field->setFixedWidth(140);
        field->setValidator(validator);
        auto* fieldRow = new QHBoxLayout();
        fieldRow->setSpacing(0);
        fieldRow->addWidget(new QLabel(QStringLiteral("$ "), list));
        fieldRow->addWidget(field);
        fieldBox->addWidget(fieldLabel);
        fieldBox->addLayout(fieldRow);
        row->addLayout(fieldBox);
        listColumn->addLayout(row);
        // Field and detail label are added once per fee in the same pass, which is what keeps
        // their indexes equal to those of m_fees.
        m_fields << field;
        m_details << detailLabel;
    }
    listColumn->addStretch(1);
    scroll->setWidget(list);
    keepFocusedFieldInView(scroll);
    column->addWidget(scroll, 1);

    m_error = addDialogError(this, column, QStringLiteral("imputationError"));

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    m_cancel->setObjectName(QStringLiteral("imputationCancel"));
    setButtonVariant(m_cancel, ButtonVariant::text);
    m_confirm = new QPushButton(QStringLiteral("Aplicar"), this);
    m_confirm->setObjectName(QStringLiteral("imputationApply"));
    m_confirm->setDefault(true);
    setButtonVariant(m_confirm, ButtonVariant::filled);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);

    // This calls done directly and so does not pass the check in reject; during a write the
    // disabled button is what holds it back.
    connect(m_cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(m_confirm, &QPushButton::clicked, this, &PaymentImputationDialog::onApply);
    keepEnterForDefaultButton(this);
}

QString PaymentImputationDialog::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

QString PaymentImputationDialog::feeDetailText(int index) const
{
    // value gives a null pointer for an index out of range, which becomes an empty text.
    const QLabel* label = m_details.value(index);
    return label ? label->text() : QString();
}

QString PaymentImputationDialog::summaryText() const
{
    return m_summary->text();
}

QString PaymentImputationDialog::summaryOf(const LedgerEntryView& payment) const
{
    // The sign is dropped for display: -150000 and 150000 cents read the same.
    const qint64 paid = payment.entry.amount.cents();
    return QStringLiteral("Pago: ") + formatPesos(Money(paid < 0 ? -paid : paid)) + QStringLiteral(" · Disponible: ") +
           formatPesos(payment.unapplied.value_or(Money(0)));
}

QString PaymentImputationDialog::detailOf(const LedgerEntryView& fee) const
{
    QString detail = formatDateForDisplay(fee.entry.occurredAt);
    if (!fee.entry.period.isEmpty())
        detail += QStringLiteral(" · período ") + formatPeriodLabel(fee.entry.period);
    return detail + QStringLiteral(" · pendiente ") + formatPesos(fee.outstanding.value_or(Money(0)));
}

// How a refusal names a fee: by its period, or by its description when it has none.
QString PaymentImputationDialog::feeName(int index) const
{
    const LedgerEntry& fee = m_fees.at(index).entry;
    // Both forms start in lower case because they are placed inside a sentence; pointAtFee raises
    // the first letter when the name opens one.
    if (!fee.period.isEmpty())
        return QStringLiteral("el fee del período ") + formatPeriodLabel(fee.period);
    return QStringLiteral("el fee «") + resolveEntryDescription(fee, m_serviceNames) + QStringLiteral("»");
}

// QDialog also comes here when its window is closed, so the title bar's close button is held back
// in the same way as Escape.
void PaymentImputationDialog::reject()
{
    // Escape while the imputations are being sent would leave them running unseen.
    if (!m_applying)
        QDialog::reject();
}

void PaymentImputationDialog::onApply()
{
    if (m_applying)
        return;
    // All marks are cleared before any check, so a field corrected since the last attempt does not
    // stay red.
    for (QLineEdit* field : std::as_const(m_fields))
        setFieldError(field, false);
    QList<FeeImputation> wanted;
    qint64 total = 0;
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        QLineEdit* field = m_fields.at(i);
        const TypedPesos typed = readField(field);
        // The first unreadable field ends the attempt; nothing has been sent at this point.
        if (!typed.ok()) {
            setFieldError(field, true);
            m_error->setText(typed.error);
            m_error->show();
            return;
        }
        // Each field is inside the bound, so the sum of a few hundred of them stays in 64 bits.
        const qint64 cents = std::max<qint64>(*typed.cents, 0);
        // Fees at 0 are left out, so positions in `wanted` need not match the rows; each item
        // carries its entry id instead.
        if (cents > 0)
            wanted << FeeImputation{m_fees.at(i).entry.id, cents};
        total += cents;
    }
    const Money available = m_payment.unapplied.value_or(Money(0));
    // Only an excess is refused. With 10000 cents available, 6000 + 5000 stops here, while 6000 +
    // 3000 goes on and leaves 1000 unapplied. Whether one field exceeds its own fee is not checked
    // here; that comes back as a refusal handled in showRefusal.
    if (total > available.cents()) {
        m_error->setText(QStringLiteral("La suma (") + formatPesos(Money(total)) +
                         QStringLiteral(") supera el saldo disponible del pago (") + formatPesos(available) +
                         QStringLiteral(")."));
        m_error->show();
        return;
    }
    m_error->clear();
    m_error->hide();
    fireAndForget(applyAll(std::move(wanted)));
}

QCoro::Task<void> PaymentImputationDialog::applyAll(QList<FeeImputation> wanted)
{
    ScreenWrite write;
    write.context = QStringLiteral("PaymentImputationDialog.apply");
    write.errorText = QStringLiteral("No se pudo imputar el pago.");
    write.display = WriteErrorDisplay::errorLabel;
    write.errorLabel = m_error;
    write.onBusy = [this](bool applying) { setApplying(applying); };
    // One write: a refusal leaves nothing recorded, so the dialog and the page never show an
    // imputation half made.
    auto failure = std::make_shared<std::exception_ptr>();
    // The callback runs inside the write, so it leaves the exception in shared storage where
    // applyAll can read it after the await. The returned text is the general one; pointAtFee may
    // replace it later with one that names the fee.
    write.errorTextFor = [failure](const std::exception_ptr& error) -> QString {
        *failure = error;
        return userErrorText(error);
    };
    auto task = m_apply(std::move(wanted));
    // The dialog can be destroyed while the coroutine is suspended, so members may be touched
    // after the await only once this pointer has been checked.
    QPointer<PaymentImputationDialog> self(this);
    auto run = runScreenWrite(this, std::move(write), std::move(task));
    const bool recorded = co_await std::move(run);
    if (!self)
        co_return;
    if (recorded) {
        done(QDialog::Accepted);
        co_return;
    }
    // A write that failed without passing an exception to errorTextFor leaves nothing to explain,
    // so no reload follows.
    if (*failure) {
        auto reload = reloadAfterRefusal(*failure);
        co_await std::move(reload);
    }
}

// Nothing was recorded: the fields stay as typed, the rows show what is pending now, and the
// refused fee's field is marked.
QCoro::Task<void> PaymentImputationDialog::reloadAfterRefusal(std::exception_ptr failure)
{
    QPointer<PaymentImputationDialog> self(this);
    if (m_reload) {
        // The buttons go off for the read as well, so nothing can be applied against figures that
        // are about to be replaced.
        setApplying(true);
        auto read = startInside<LedgerView>(m_reload);
        auto reading = runScreenRead(
            QStringLiteral("PaymentImputationDialog.reloadAfterRefusal (payment %1)").arg(m_payment.entry.id),
            std::move(read));
        const ScreenRead<LedgerView> fresh = co_await std::move(reading);
        // The read is another suspension, so the dialog may be gone here too.
        if (!self)
            co_return;
        setApplying(false);
        // If the read gave no value, the rows keep their earlier figures and the refusal is still
        // shown.
        if (fresh.value)
            showFresh(*fresh.value);
    }
    // This follows showFresh so that the amount quoted in the overshoot message is the one just
    // read. Without a reload function it quotes the figure already held.
    showRefusal(failure);
}

void PaymentImputationDialog::showRefusal(const std::exception_ptr& failure)
{
    try {
        // Rethrowing lets the catch clauses sort the failure by type; the two specific ones carry
        // the id of the fee to mark.
        std::rethrow_exception(failure);
    } catch (const ApplicationOvershootsFeeException& refusal) {
        pointAtFee(refusal.feeEntryId(), FeeRefusal::overshoot);
    } catch (const FeeReversedException& refusal) {
        pointAtFee(refusal.feeEntryId(), FeeRefusal::reversed);
    } catch (...) {
        // Any other refusal names no fee: the text the write showed stays, and its cause was
        // logged with it; noted here only at FINE for whoever follows the dialog.
        logScreenFailure(QStringLiteral("PaymentImputationDialog.refusal"), std::current_exception(), LogLevel::fine);
    }
}

void PaymentImputationDialog::showFresh(const LedgerView& fresh)
{
    // The hash points into `fresh.entries`, so it must not outlive this call; whatever is kept
    // gets copied into the members below.
    QHash<qint64, const LedgerEntryView*> byId;
    for (const LedgerEntryView& view : fresh.entries)
        byId.insert(view.entry.id, &view);
    // A payment absent from the fresh ledger keeps its old entry and summary.
    if (const LedgerEntryView* payment = byId.value(m_payment.entry.id)) {
        // The comparison has to come before the assignment below, which overwrites the old figure.
        if (payment->unapplied != m_payment.unapplied)
            m_sawChangedAccount = true;
        m_payment = *payment;
        m_summary->setText(summaryOf(m_payment));
    }
    for (qsizetype i = 0; i < m_fees.size(); ++i) {
        const LedgerEntryView* now = byId.value(m_fees.at(i).entry.id);
        // A fee deleted or reverted meanwhile has nothing left to take.
        const bool open = now && now->entry.isLive() && !now->isReverted;
        // A fee that is closed or missing counts as 0 pending. One that went from 5000 to 2000
        // cents, or to 0, also sets m_sawChangedAccount.
        const Money outstanding = open ? now->outstanding.value_or(Money(0)) : Money(0);
        if (outstanding != m_fees.at(i).outstanding.value_or(Money(0)))
            m_sawChangedAccount = true;
        // A missing fee keeps its last known entry, so its row still shows a date and period
        // beside the 0.
        if (now)
            m_fees[i].entry = now->entry;
        m_fees[i].outstanding = outstanding;
        m_details.at(i)->setText(detailOf(m_fees.at(i)));
    }
}

void PaymentImputationDialog::pointAtFee(qint64 feeEntryId, FeeRefusal refusal)
{
    for (qsizetype i = 0; i < m_fees.size(); ++i) {
        // If no row has this id, the loop ends without touching the error line and the write's own
        // text stays.
        if (m_fees.at(i).entry.id != feeEntryId)
            continue;
        QLineEdit* field = m_fields.at(i);
        setFieldError(field, true);
        const QString fee = feeName(int(i));
        QString text;
        if (refusal == FeeRefusal::overshoot) {
            // The two-argument form of arg fills both places in one go, so a percent mark and
            // digit inside the fee's description is not taken for a placeholder.
            text = QStringLiteral("El monto para %1 supera lo que queda pendiente (%2). Bajalo y volvé a aplicar; no se "
                                  "imputó nada.")
                       .arg(fee, formatPesos(m_fees.at(i).outstanding.value_or(Money(0))));
        } else {
            // Here the name opens the sentence: "el fee del período" becomes "El fee del período".
            text = QStringLiteral("%1 se anuló mientras tanto. Dejalo en 0 y volvé a aplicar; no se imputó nada.")
                       .arg(fee.left(1).toUpper() + fee.mid(1));
        }
        m_error->setText(text);
        m_error->show();
        // The error line takes room from the list: the marked field is scrolled back into sight.
        bringRefusalIntoView(field, m_error);
        // One refusal names one fee, so the search stops at the first match.
        return;
    }
}

// Both the write and the reload switch this on and off. Every true needs its false: left on, it
// would block Cancel, Apply and Escape together.
void PaymentImputationDialog::setApplying(bool applying)
{
    m_applying = applying;
    m_cancel->setEnabled(!applying);
    m_confirm->setEnabled(!applying);
    m_confirm->setText(applying ? QStringLiteral("Aplicando…") : QStringLiteral("Aplicar"));
}

} // namespace tallyra
