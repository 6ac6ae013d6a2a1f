#include "client/presentation/payment_imputation_dialog.h"

#include "client/presentation/dialog_parts.h"
#include "client/presentation/ledger_entry_text.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/text_theme.h"
#include "shared/domain/date_functions.h"
#include "shared/domain/error.h"
#include "shared/logging/fire_and_forget.h"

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

qint64 fieldCents(const QLineEdit* field)
{
    return pesosTextToCents(field->text()).value_or(0);
}

QString failureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error.toString();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Error desconocido");
    }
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
    setMinimumWidth(520);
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
    auto* list = new QWidget(scroll);
    auto* listColumn = new QVBoxLayout(list);
    qint64 remaining = unapplied.cents();
    const auto* validator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), this);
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
        QString detail = formatDateForDisplay(fee.entry.occurredAt);
        if (!fee.entry.period.isEmpty())
            detail += QStringLiteral(" · período ") + fee.entry.period;
        detail += QStringLiteral(" · pendiente ") + formatPesos(Money(outstanding));
        auto* detailLabel = new QLabel(detail, list);
        detailLabel->setObjectName(QStringLiteral("imputationFeeDetail"));
        setTextTone(detailLabel, TextTone::muted);
        texts->addWidget(description);
        texts->addWidget(detailLabel);
        row->addLayout(texts, 1);

        auto* fieldBox = new QVBoxLayout();
        auto* fieldLabel = new QLabel(QStringLiteral("Imputar"), list);
        setTextRole(fieldLabel, TextRole::labelSmall);
        auto* field = new QLineEdit(centsToPesosText(take), list);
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
    qint64 total = 0;
    for (const QLineEdit* field : std::as_const(m_fields))
        total += fieldCents(field);
    const Money available = m_payment.unapplied.value_or(Money(0));
    if (total > available.cents()) {
        m_error->setText(QStringLiteral("La suma (") + formatPesos(Money(total)) +
                         QStringLiteral(") supera el saldo disponible del pago (") + formatPesos(available) +
                         QStringLiteral(")."));
        m_error->show();
        return;
    }
    setApplying(true);
    m_error->clear();
    m_error->hide();
    fireAndForget(applyAll());
}

QCoro::Task<void> PaymentImputationDialog::applyAll()
{
    QPointer<PaymentImputationDialog> self(this);
    for (int i = 0; i < m_fees.size(); ++i) {
        const qint64 feeId = m_fees[i].entry.id;
        const qint64 wanted = fieldCents(m_fields[i]);
        const qint64 missing = wanted - m_recorded.value(feeId, 0);
        if (missing <= 0)
            continue;
        std::exception_ptr failure;
        try {
            auto call = m_apply(feeId, missing);
            co_await std::move(call);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            m_error->setText(failureText(failure));
            m_error->show();
            setApplying(false);
            co_return;
        }
        m_recorded[feeId] += missing;
    }
    setApplying(false);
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
