/*
 * Shows one audit event as a table of fields before and after, with the two raw JSON payloads on a
 * second page. The constructor computes the rows first, builds both pages from them and the event,
 * then collects the ids shown and starts looking up their names. Building the table also records
 * which label shows which id. The lookup coroutine uses that record to replace the "#id" texts as
 * names arrive, and updates the stored rows to match. It holds the dialog only through a guarded
 * pointer, because the dialog can be gone before an answer comes.
 */
#include "audit/presentation/audit_diff_dialog.h"
#include "audit/presentation/audit_field_changes.h"

#include "audit/presentation/timeline_format.h"
#include "design_system/components/form_dialog_parts.h"
#include "design_system/theme/theme.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/logger.h"
#include "design_system/theme/styling.h"

#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// Past this length a shown value may be cut at its column; its tooltip holds it whole.
constexpr qsizetype kWholeValueInTipFrom = 40;

// Builds one half of the JSON page. The constructor gives each card its own object name, while the
// payload label inside has the same name in both.
QFrame* payloadCard(const QString& title, const std::optional<Payload>& payload, QWidget* parent)
{
    auto* card = new QFrame(parent);
    setCard(card);
    auto* layout = new QVBoxLayout(card);
    auto* heading = new QLabel(title, card);
    setTextRole(heading, TextRole::labelMedium);
    // The font is read after the text role is set, so the bold copy builds on the role's font.
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    layout->addWidget(makeDivider(Qt::Horizontal, card));
    auto* scroll = new QScrollArea(card);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Created without a parent; setWidget below hands the label to the scroll area, which then
    // owns it.
    auto* text = new QLabel(audit_ui::formatPayload(payload));
    text->setObjectName(QStringLiteral("auditDiffPayload"));
    setTextRole(text, TextRole::labelSmall);
    QFont mono = text->font();
    mono.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    mono.setStyleHint(QFont::Monospace);
    text->setFont(mono);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Payloads hold text typed by users. Plain text stops Qt from detecting markup in it and
    // rendering it instead of showing it.
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    scroll->setWidget(text);
    layout->addWidget(scroll, 1);
    return card;
}

// Joins field and id, for example "clientId#7". The field belongs in the key because
// "categoriaId#7" is a different entity with the same number. Filling and reading m_idLabels must
// both go through here.
QString idKey(const QString& key, qint64 id)
{
    return key + QLatin1Char('#') + QString::number(id);
}

} // namespace

// m_rows is ready before the body runs, which buildFields and the summary count rely on. `names`
// is only read at that point, so the body can still move it into the lookup at the end.
AuditDiffDialog::AuditDiffDialog(const ChangeEvent& event, std::optional<QTimeZone> zone, AuditDiffNames names,
                                 QWidget* parent)
    : QDialog(parent)
    , m_rows(auditFieldRows(event.entityType(), event.before(), event.after(), names))
{
    setObjectName(QStringLiteral("auditDiffDialog"));
    setWindowTitle(auditEventText(event));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(4);

    auto* title = new QLabel(auditEventText(event), this);
    title->setObjectName(QStringLiteral("auditDiffTitle"));
    setTextRole(title, TextRole::titleMedium);
    title->setWordWrap(true);
    title->setTextFormat(Qt::PlainText);
    layout->addWidget(title);
    const QDateTime local = audit_ui::localTimeOf(event.ts(), zone);
    auto* subtitle = new QLabel(local.toString(QStringLiteral("dd/MM/yyyy HH:mm")) + QStringLiteral(" · ")
                                    + auditActorText(event.actor()),
                                this);
    subtitle->setObjectName(QStringLiteral("auditDiffSubtitle"));
    setTextRole(subtitle, TextRole::bodySmall);
    subtitle->setTextFormat(Qt::PlainText);
    layout->addWidget(subtitle);

    auto* summaryRow = new QHBoxLayout;
    summaryRow->setContentsMargins(0, 8, 0, 0);
    const qsizetype changed = std::count_if(m_rows.cbegin(), m_rows.cend(), [](const AuditFieldRow& row) {
        return row.changed;
    });
    auto* summary = new QLabel(changed == 0   ? QStringLiteral("Ningún campo cambió")
                               : changed == 1 ? QStringLiteral("1 campo modificado")
                                              : QStringLiteral("%1 campos modificados").arg(changed),
                               this);
    summary->setObjectName(QStringLiteral("auditDiffSummary"));
    setTextRole(summary, TextRole::labelMedium);
    setTextTone(summary, TextTone::muted);
    summaryRow->addWidget(summary, 1);
    m_rawToggle = new QPushButton(QStringLiteral("Ver JSON"), this);
    m_rawToggle->setObjectName(QStringLiteral("auditDiffRawToggle"));
    setButtonVariant(m_rawToggle, ButtonVariant::text);
    connect(m_rawToggle, &QPushButton::clicked, this, [this] { setShowsRawJson(!showsRawJson()); });
    summaryRow->addWidget(m_rawToggle);
    layout->addLayout(summaryRow);

    m_views = new QStackedWidget(this);
    // One fixed size for both pages, so the dialog does not jump when the view is switched.
    m_views->setFixedSize(600, 400);
    // The order of the two addWidget calls matters: showsRawJson and setShowsRawJson take page 0
    // as the fields and page 1 as the JSON.
    m_views->addWidget(buildFields(m_views));
    auto* raw = new QWidget(m_views);
    auto* cards = new QHBoxLayout(raw);
    cards->setContentsMargins(0, 8, 0, 0);
    cards->setSpacing(12);
    QFrame* before = payloadCard(QStringLiteral("Antes"), event.before(), raw);
    before->setObjectName(QStringLiteral("auditDiffBefore"));
    QFrame* after = payloadCard(QStringLiteral("Después"), event.after(), raw);
    after->setObjectName(QStringLiteral("auditDiffAfter"));
    cards->addWidget(before, 1);
    cards->addWidget(after, 1);
    m_views->addWidget(raw);
    layout->addWidget(m_views);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Cerrar"), this);
    close->setObjectName(QStringLiteral("auditDiffClose"));
    setButtonVariant(close, ButtonVariant::text);
    // Makes Enter close the dialog rather than switch the view.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    actions->addWidget(close);
    layout->addLayout(actions);
    keepEnterForDefaultButton(this);

    // Each pair of field and id is looked up once, however many labels show it. A client id of 7
    // on both sides gives one entry, while a change from 7 to 9 gives two.
    QList<std::pair<QString, qint64>> wanted;
    for (const AuditFieldRow& row : std::as_const(m_rows)) {
        for (const std::optional<qint64>& id : {row.beforeId, row.afterId}) {
            if (id && !wanted.contains(std::pair(row.key, *id)))
                wanted.append(std::pair(row.key, *id));
        }
    }
    // Without a lookup function or without ids nothing is started: the ids stay as "#7" and
    // namesResolved is not emitted.
    if (names.name && !wanted.isEmpty()) {
        // Set before the call because a QCoro task starts running at once. If the lookups finish
        // without suspending, the flag is already cleared and the signal already sent when the
        // constructor returns, so callers should check isNaming() before waiting for
        // namesResolved.
        m_naming = true;
        fireAndForget(resolveNames(this, std::move(names), std::move(wanted)));
    }
}

// Besides building the page it fills m_idLabels, so it has to run before resolveNames starts.
QWidget* AuditDiffDialog::buildFields(QWidget* parent)
{
    // The colours are read once, while the page is built, and written into the style sheet as
    // fixed values.
    const ColorScheme& scheme = Theme::current().scheme();
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("auditDiffFields"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(2);
    // A changed field stands out by its tinted row, its mark and its new value in bold.
    content->setStyleSheet(QStringLiteral("QFrame#auditDiffRow[changed=\"true\"] { background: %1; border-radius: 6px; }"
                                          "QFrame#auditDiffRow[changed=\"true\"] QLabel { color: %2; }")
                               .arg(cssColor(scheme.secondaryContainer), cssColor(scheme.onSecondaryContainer)));

    const auto cell = [](const QString& text, QWidget* owner, const QString& name) {
        auto* label = new QLabel(text, owner);
        label->setObjectName(name);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // A value with nowhere to break (a long e-mail) is cut at its column instead of widening
        // the table past the dialog, where "Antes" and "Después" could no longer be seen.
        QSizePolicy policy = label->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        label->setSizePolicy(policy);
        // A text of exactly 40 characters gets no tooltip; 41 is the first length that does.
        if (text.size() > kWholeValueInTipFrom)
            label->setToolTip(text);
        return label;
    };
    // The header and each field have a grid of their own, so nothing ties their columns together
    // except these shared numbers. Past the 12-pixel mark column the width is split 3:4:4, and
    // since the cells ignore their own width hints, the columns line up from row to row.
    const auto addRow = [&](QWidget* row, QLabel* mark, QLabel* label, QLabel* was, QLabel* now) {
        auto* grid = new QGridLayout(row);
        grid->setContentsMargins(8, 6, 8, 6);
        grid->setHorizontalSpacing(12);
        grid->addWidget(mark, 0, 0);
        grid->addWidget(label, 0, 1);
        grid->addWidget(was, 0, 2);
        grid->addWidget(now, 0, 3);
        grid->setColumnMinimumWidth(0, 12);
        grid->setColumnStretch(1, 3);
        grid->setColumnStretch(2, 4);
        grid->setColumnStretch(3, 4);
        column->addWidget(row);
    };

    auto* header = new QWidget(content);
    QLabel* headings[] = {cell(QString(), header, QString()), cell(QStringLiteral("Campo"), header, QString()),
                          cell(QStringLiteral("Antes"), header, QString()),
                          cell(QStringLiteral("Después"), header, QString())};
    for (QLabel* heading : headings) {
        setTextRole(heading, TextRole::labelMedium);
        setTextTone(heading, TextTone::muted);
    }
    addRow(header, headings[0], headings[1], headings[2], headings[3]);
    column->addWidget(makeDivider(Qt::Horizontal, content));

    for (const AuditFieldRow& field : std::as_const(m_rows)) {
        auto* row = new QFrame(content);
        row->setObjectName(QStringLiteral("auditDiffRow"));
        // The style sheet selects rows by object name and by this property. Setting it before the
        // row is first styled avoids a repolish; changing it later would need one.
        row->setProperty("changed", field.changed);
        row->setProperty("key", field.key);
        auto* mark = cell(field.changed ? QStringLiteral("●") : QString(), row, QStringLiteral("auditDiffRowMark"));
        if (field.changed)
            mark->setToolTip(QStringLiteral("Modificado"));
        auto* label = cell(field.label, row, QStringLiteral("auditDiffRowLabel"));
        auto* was = cell(field.before, row, QStringLiteral("auditDiffRowBefore"));
        auto* now = cell(field.after, row, QStringLiteral("auditDiffRowAfter"));
        for (QLabel* text : {label, was, now})
            setTextRole(text, TextRole::bodyMedium);
        // The label and the new value turn bold; the old value keeps its normal weight.
        if (field.changed) {
            for (QLabel* text : {label, now}) {
                QFont bold = text->font();
                bold.setBold(true);
                text->setFont(bold);
            }
        } else {
            for (QLabel* text : {label, was, now})
                setTextTone(text, TextTone::muted);
        }
        // One key can hold several labels. If an id is the same before and after, both cells are
        // stored under it and both receive the name.
        if (field.beforeId)
            m_idLabels.insert(idKey(field.key, *field.beforeId), was);
        if (field.afterId)
            m_idLabels.insert(idKey(field.key, *field.afterId), now);
        addRow(row, mark, label, was, now);
    }
    if (m_rows.isEmpty()) {
        auto* none = cell(QStringLiteral("Este evento no guarda campos."), content, QStringLiteral("auditDiffNoFields"));
        setTextTone(none, TextTone::muted);
        column->addWidget(none);
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

bool AuditDiffDialog::showsRawJson() const
{
    return m_views->currentIndex() == 1;
}

// Changes the page and the caption together. The caption names the view that the next click leads
// to, not the one on show.
void AuditDiffDialog::setShowsRawJson(bool raw)
{
    m_views->setCurrentIndex(raw ? 1 : 0);
    m_rawToggle->setText(raw ? QStringLiteral("Ver campos") : QStringLiteral("Ver JSON"));
}

// Static, with its arguments taken by value, so they live in the coroutine and survive the dialog.
// `self` turns null once the dialog is destroyed and must be tested after each co_await before it
// is used.
QCoro::Task<void> AuditDiffDialog::resolveNames(QPointer<AuditDiffDialog> self, AuditDiffNames names,
                                                QList<std::pair<QString, qint64>> wanted)
{
    for (const std::pair<QString, qint64>& one : std::as_const(wanted)) {
        const QString key = one.first;
        const qint64 id = one.second;
        std::optional<QString> name;
        // The try block covers a single id, so a failed lookup is logged and the loop goes on with
        // the next one.
        try {
            QCoro::Task<std::optional<QString>> looking = names.name(key, id);
            name = co_await std::move(looking);
        } catch (...) {
            // The id stays shown as it is stored.
            Logger::get(QStringLiteral("tallyra.audit.diff"))
                .fine(QStringLiteral("no name for %1 %2").arg(key).arg(id), std::current_exception());
        }
        // The dialog went away during the lookup, so the remaining ids are dropped and no signal
        // is sent.
        if (!self)
            co_return;
        if (!name)
            continue;
        for (const QPointer<QLabel>& label : self->m_idLabels.values(idKey(key, id))) {
            if (label)
                label->setText(*name);
        }
        // Keeps rows() in step with the labels, so it returns the names as well.
        for (AuditFieldRow& row : self->m_rows) {
            if (row.key != key)
                continue;
            // An empty optional never equals an id, so rows without one are left alone.
            if (row.beforeId == id)
                row.before = *name;
            if (row.afterId == id)
                row.after = *name;
        }
    }
    if (!self)
        co_return;
    // Cleared before the signal, so a slot that asks isNaming() gets false.
    self->m_naming = false;
    Q_EMIT self->namesResolved();
}

} // namespace tallyra
