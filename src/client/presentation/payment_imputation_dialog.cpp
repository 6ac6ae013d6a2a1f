#include "client/presentation/payment_imputation_dialog.h"

#include "design_system/feedback/user_error_text.h"
#include "client/presentation/dialog_parts.h"
#include "client/presentation/ledger_entry_text.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/text_theme.h"
#include "shared/domain/date_functions.h"
#include "core/error.h"
#include "shared/domain/typed_pesos.h"
#include "shared/logging/fire_and_forget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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
                                                 QWidget* parent)
    : QDialog(parent), m_payment(payment), m_fees(pendingFees), m_apply(std::move(apply))
{
    setObjectName(QStringLiteral("paymentImputationDialog"));
    setWindowTitle(QStringLiteral("Imputar pago"));
    setMinimumWidth(600);
    auto* column = new QVBoxLayout(this);

    auto* title = new QLabel(QStringLiteral("Imputar pago"), this);
    setTextRole(title, TextRole::titleLarge);
    column->addWidget(title);

    const Money unapplied = payment.unapplied.value_or(Money(0));
    const qint64 paid = payment.entry.amount.cents();
    auto* summary = new QLabel(QStringLiteral("Pago: ") + formatPesos(Money(paid < 0 ? -paid : paid)) +
                                   QStringLiteral(" · Disponible: ") + formatPesos(unapplied),
                               this);
    summary->setObjectName(QStringLiteral("imputationSummary"));
    setTextRole(summary, TextRole::bodySmall);
    column->addWidget(summary);

    const qsizetype count = pendingFees.size();
    const QString plural = count == 1 ? QString() : QStringLiteral("s");
    auto* caption = new QLabel(QStringLiteral("%1 fee%2 pendiente%2").arg(count).arg(plural), this);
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
    const auto* validator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,]*")), this);
    for (const LedgerEntryView& fee : pendingFees) {
        const qint64 outstanding = fee.outstanding.value_or(Money(0)).cents();
        const qint64 take = remaining < 1 ? 0 : std::min(outstanding, remaining);
        remaining -= take;

        auto* row = new QHBoxLayout();
        auto* texts = new QVBoxLayout();
        auto* description = new QLabel(resolveEntryDescription(fee.entry, serviceNames), list);
        QFont font = description->font();
        font.setWeight(QFont::Medium);
        description->setFont(font);
        description->setWordWrap(true);
        QString detail = formatDateForDisplay(fee.entry.occurredAt);
        if (!fee.entry.period.isEmpty())
            detail += QStringLiteral(" · período ") + formatPeriodLabel(fee.entry.period);
        detail += QStringLiteral(" · pendiente ") + formatPesos(Money(outstanding));
        auto* detailLabel = new QLabel(detail, list);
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
        m_fields << field;
    }
    listColumn->addStretch(1);
    scroll->setWidget(list);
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

    connect(m_cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(m_confirm, &QPushButton::clicked, this, &PaymentImputationDialog::onApply);
}

QString PaymentImputationDialog::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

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
    for (QLineEdit* field : std::as_const(m_fields))
        setFieldError(field, false);
    QList<FeeImputation> wanted;
    qint64 total = 0;
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        QLineEdit* field = m_fields.at(i);
        const TypedPesos typed = readField(field);
        if (!typed.ok()) {
            setFieldError(field, true);
            m_error->setText(typed.error);
            m_error->show();
            return;
        }
        // Each field is inside the bound, so the sum of a few hundred of them stays in 64 bits.
        const qint64 cents = std::max<qint64>(*typed.cents, 0);
        if (cents > 0)
            wanted << FeeImputation{m_fees.at(i).entry.id, cents};
        total += cents;
    }
    const Money available = m_payment.unapplied.value_or(Money(0));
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
    write.errorTextFor = [](const std::exception_ptr& failure) -> QString { return userErrorText(failure); };
    write.display = WriteErrorDisplay::errorLabel;
    write.errorLabel = m_error;
    write.onBusy = [this](bool applying) { setApplying(applying); };
    // One write: a refusal leaves nothing recorded, so the dialog and the page never show an
    // imputation half made.
    auto task = m_apply(std::move(wanted));
    auto run = runScreenWrite(this, std::move(write), std::move(task));
    if (co_await std::move(run))
        done(QDialog::Accepted);
}

void PaymentImputationDialog::setApplying(bool applying)
{
    m_applying = applying;
    m_cancel->setEnabled(!applying);
    m_confirm->setEnabled(!applying);
    m_confirm->setText(applying ? QStringLiteral("Aplicando…") : QStringLiteral("Aplicar"));
}

} // namespace tallyra
