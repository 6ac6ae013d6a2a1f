/*
 * Shows the audit events of one entity as cards grouped by local day and redraws them whenever its
 * watch reports a change. The constructor opens the watch and connects it to showState, which
 * picks one of four views: a spinner, an error card, an empty text or the day list from buildDays.
 * Each view is built whole as a new widget and handed to replaceContent, which drops the one
 * before it, so no card is updated in place.
 */
#include "audit/presentation/audit_timeline.h"
#include "audit/presentation/audit_field_changes.h"

#include "design_system/components/glyphs.h"
#include "design_system/feedback/user_error_text.h"
#include "audit/application/audit_watch_service.h"
#include "audit/domain/change_event_watch.h"
#include "audit/presentation/audit_diff_dialog.h"
#include "audit/presentation/timeline_format.h"
#include "core/error.h"
#include "design_system/components/pill.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <map>

namespace tallyra {

namespace {

QLabel* textLabel(const QString& text, TextRole role, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Descriptions come from stored data, so a text such as "<b>" must appear as typed and not be
    // taken for markup, which QLabel would otherwise detect by itself.
    label->setTextFormat(Qt::PlainText);
    setTextRole(label, role);
    return label;
}

} // namespace

// The entity is passed on to the watch and not kept, so a timeline stays with the same entity for
// its whole life.
AuditTimeline::AuditTimeline(AuditTimelineDeps deps, ChangeEventEntityType entityType, qint64 entityId, QWidget* parent)
    : QWidget(parent)
    , m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("auditTimeline"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_watch = m_deps.trail->watchEntity(entityType, entityId);
    connect(m_watch.get(), &ChangeEventWatch::changed, this, &AuditTimeline::showState);
    // Draws the state the watch has now; without this call the widget would stay blank until the
    // first change.
    showState();
}

// Defined here because the header only declares ChangeEventWatch, and the unique_ptr needs the
// full type to delete it.
AuditTimeline::~AuditTimeline() = default;

void AuditTimeline::reload()
{
    m_watch->refresh();
}

// The order of the checks matters: the error and the events are looked at only once the watch
// counts as loaded. The loading branch returns without emitting loaded; the error branch emits
// false, and both the empty text and the day list end in true.
void AuditTimeline::showState()
{
    if (!m_watch->isLoaded()) {
        auto* box = new QWidget(this);
        auto* layout = new QHBoxLayout(box);
        auto* spinner = new QProgressBar(box);
        spinner->setObjectName(QStringLiteral("auditTimelineLoading"));
        // An equal minimum and maximum of 0 turns the bar into a busy indicator without a
        // percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setMaximumWidth(160);
        layout->addWidget(spinner, 0, Qt::AlignCenter);
        replaceContent(box);
        return;
    }
    if (const std::exception_ptr error = m_watch->error()) {
        // The failure is logged as well as shown, and its card takes the place of events that were
        // on screen before.
        logScreenFailure(QStringLiteral("AuditTimeline.load"), error);
        auto* card = new QFrame(this);
        card->setObjectName(QStringLiteral("auditTimelineError"));
        setCard(card);
        auto* layout = new QVBoxLayout(card);
        auto* message =
            textLabel(QStringLiteral("Error al cargar historial: ") + userErrorText(error), TextRole::bodyMedium, card);
        message->setObjectName(QStringLiteral("auditTimelineErrorMessage"));
        setTextTone(message, TextTone::error);
        message->setWordWrap(true);
        layout->addWidget(message);
        replaceContent(card);
        Q_EMIT loaded(false);
        return;
    }
    if (m_watch->events().empty()) {
        auto* empty = textLabel(QStringLiteral("Sin cambios registrados"), TextRole::bodyMedium, this);
        empty->setObjectName(QStringLiteral("auditTimelineEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setContentsMargins(0, 16, 0, 16);
        setTextTone(empty, TextTone::muted);
        replaceContent(empty);
    } else {
        replaceContent(buildDays());
    }
    Q_EMIT loaded(true);
}

// The new content is already a child of the timeline when it arrives here. On the first call there
// is no old content to remove.
void AuditTimeline::replaceContent(QWidget* content)
{
    if (m_content) {
        // Gone from the tree at once (a search of the children no longer finds it), freed later.
        m_content->hide();
        // Leaving the parent also takes the widget out of the layout. From here on no parent frees
        // it, so the deleteLater below has to.
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    m_content = content;
    // Its own height at the top, however much room the page around it gives.
    m_layout->addWidget(content, 0, Qt::AlignTop);
}

QWidget* AuditTimeline::buildDays()
{
    // Newest day first; inside a day the events keep the list's order (newest first).
    std::map<QString, std::vector<const ChangeEvent*>, std::greater<>> days;
    // The day is that of the display zone, not of UTC: an event at 01:30 UTC on 5 March, shown at
    // UTC-3, gets the key "2025-03-04". The map holds pointers into the watch's events, so they
    // must not be kept beyond this method.
    for (const ChangeEvent& event : m_watch->events())
        days[audit_ui::dayKeyOf(audit_ui::localTimeOf(event.ts(), m_deps.timeZone))].push_back(&event);

    auto* list = new QWidget(this);
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    for (const auto& [key, events] : days) {
        auto* day = new QWidget(list);
        day->setObjectName(QStringLiteral("auditTimelineDay"));
        auto* dayLayout = new QVBoxLayout(day);
        dayLayout->setContentsMargins(0, 0, 0, 0);
        dayLayout->setSpacing(8);
        auto* header = textLabel(audit_ui::formatDayHeader(key), TextRole::labelLarge, day);
        header->setObjectName(QStringLiteral("auditTimelineDayHeader"));
        setTextTone(header, TextTone::muted);
        dayLayout->addWidget(header);
        for (const ChangeEvent* event : events)
            dayLayout->addWidget(buildCard(*event, day));
        layout->addWidget(day);
    }
    return list;
}

QWidget* AuditTimeline::buildCard(const ChangeEvent& event, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("auditTimelineCard"));
    setCard(card);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 8, 10);
    row->setSpacing(12);

    auto* chip =
        new Pill(labelOf(event.eventType()), PillColors{audit_ui::colorForEventType(event.eventType()), Qt::white},
                 TextRole::labelSmall, card);
    chip->setObjectName(QStringLiteral("auditTimelineChip"));
    row->addWidget(chip, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* description = textLabel(auditEventText(event), TextRole::titleSmall, card);
    description->setObjectName(QStringLiteral("auditTimelineDescription"));
    description->setWordWrap(true);
    texts->addWidget(description);
    // Uses the same zone as the day key, so the hour always fits the header it stands under; the
    // date is left to that header.
    const QDateTime local = audit_ui::localTimeOf(event.ts(), m_deps.timeZone);
    auto* time = textLabel(local.toString(QStringLiteral("HH:mm")), TextRole::bodySmall, card);
    time->setObjectName(QStringLiteral("auditTimelineTime"));
    setTextTone(time, TextTone::muted);
    texts->addWidget(time);
    row->addLayout(texts, 1);

    if (event.before() && event.after()) {
        auto* diff = new QToolButton(card);
        diff->setObjectName(QStringLiteral("auditTimelineDiff"));
        diff->setToolTip(QStringLiteral("Ver diff"));
        diff->setAccessibleName(QStringLiteral("Ver diff"));
        const ColorScheme& scheme = Theme::current().scheme();
        diff->setIcon(glyphIcon(Glyph::compareArrows, orElse(scheme.onSurfaceVariant, scheme.onSurface)));
        diff->setAutoRaise(true);
        // The lambda holds its own copy of the event, because the button outlives this call and
        // must not depend on a reference into the watch's list.
        connect(diff, &QToolButton::clicked, this, [this, event] { openDiff(event); });
        row->addWidget(diff, 0, Qt::AlignVCenter);
    }
    return card;
}

void AuditTimeline::openDiff(const ChangeEvent& event)
{
    // The dialog's parent is the timeline and not the card, so a reload that replaces the cards
    // leaves an open dialog alone.
    auto* dialog = new AuditDiffDialog(event, m_deps.timeZone, m_deps.names, this);
    // open() returns at once, so the dialog has to free itself on closing; otherwise every one
    // opened would remain a child until the timeline goes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

} // namespace tallyra
