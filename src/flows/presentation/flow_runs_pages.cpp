/*
 * Builds the history list and the detail page of a flow's runs, and carries out resends and
 * re-runs from the detail. loadFlowRunDetail gathers a run with its results, messages and named
 * entities; runMemberRows joins results and messages into one row per member, and countRows and
 * runSummaryText add them up. On the detail page, load has the rows laid out off the window's
 * thread, then apply swaps them in. User actions set m_running first, which blocks further ones,
 * then run as coroutines that may ask questions, send one by one and end with a reload. Coroutines
 * hold the page by QPointer and test it after a wait before using it.
 */
#include "flows/presentation/flow_runs_pages.h"

#include "design_system/components/empty_state.h"
#include "design_system/components/form_dialog_parts.h"
#include "design_system/components/glyphs.h"
#include "design_system/feedback/confirm_dialog.h"
#include "design_system/feedback/dialog_await.h"
#include "design_system/feedback/error_state.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/snack_bar.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "flows/application/held_back_sends.h"
#include "flows/application/flow_service.h"
#include "flows/presentation/flow_screen_parts.h"
#include "flows/presentation/manual_run.h"
#include "flows/presentation/meta_error_drain.h"
#include "flows/presentation/run_labels.h"
#include "flows/presentation/run_members_model.h"
#include "flows/presentation/test_mode_badge.h"
#include "shared/domain/date_functions.h"
#include "shared/domain/number_text.h"
#include "shared/logging/fire_and_forget.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QScrollBar>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace tallyra {

namespace {

// The history's roles (the detail's are the members model's).
enum RunRoles { subtitleRole = Qt::UserRole + 1, statusRole, sendingRole = Qt::UserRole + 6, pendingRole };
using MemberRole = RunMembersModel::Role;

// Room the "Reenviar" button takes at the right of its row.
constexpr int kResendWidth = 120;

constexpr int kPillHeight = 22;

// Anchored to the right edge so that pills of different widths line up there. A 60 px label gives
// a width of 80; in a 500 px wide row at 0 the pill's left edge is 499 - 16 - 80 = 403.
QRect pillRect(const QRect& row, const QString& label, const QFont& font)
{
    const int width = QFontMetrics(font).horizontalAdvance(label) + 20;
    return {row.right() - 16 - width, row.center().y() - kPillHeight / 2, width, kPillHeight};
}

// Lays the text colour over the row at 15/255, about 6 %, so the tint follows light and dark
// themes. It must be painted before the texts, which would otherwise be tinted too.
void paintHover(QPainter* painter, const QStyleOptionViewItem& option)
{
    if (!(option.state & QStyle::State_MouseOver))
        return;
    const QColor ink = Theme::current().scheme().onSurface;
    painter->fillRect(option.rect, QColor(ink.red(), ink.green(), ink.blue(), 15));
}

// A history row: the date over the summary, the status pill at the right.
class RunRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height must not depend on the index, as the list is set to uniform item sizes.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), 60};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const Theme& theme = Theme::current();
        const ColorScheme& scheme = theme.scheme();
        painter->save();
        paintHover(painter, option);
        // show stores the status as an int in the model, and the cast here reverses it. Both sides
        // have to change together.
        const auto status = static_cast<FlowRunStatus>(index.data(statusRole).toInt());
        const bool sending = index.data(sendingRole).toBool();
        const bool pending = index.data(pendingRole).toBool();
        const QFont pillFont = theme.font(TextRole::labelMedium);
        const QString label = runShownStatusText(status, sending, pending);
        const QRect pill = pillRect(option.rect, label, pillFont);
        paintPillShape(*painter, pill, label, pillColors(runShownStatusVariant(status, sending, pending), theme),
                       pillFont);
        // The right limit comes from the pill, 12 px before it, so a longer status label shortens
        // the texts. With the pill at 403 the text is 403 - 28 = 375 px wide, and longer titles
        // are cut with an ellipsis.
        const QRect text(option.rect.left() + 16, option.rect.top() + 8, pill.left() - option.rect.left() - 28,
                         option.rect.height() - 16);
        const QFont titleFont = theme.font(TextRole::titleSmall);
        painter->setFont(titleFont);
        painter->setPen(scheme.onSurface);
        // Takes the upper half of the text area; the summary below takes the other half, so
        // neither can run into the other.
        painter->drawText(text.adjusted(0, 0, 0, -text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(titleFont).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        const QFont bodyFont = theme.font(TextRole::bodyMedium);
        painter->setFont(bodyFont);
        painter->setPen(orElse(scheme.onSurfaceVariant, scheme.onSurface));
        painter->drawText(text.adjusted(0, text.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(bodyFont).elidedText(index.data(subtitleRole).toString(), Qt::ElideRight,
                                                            text.width()));
        painter->setPen(theme.tokens().hairline);
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
};

// The results view: a group's title row in its colour, then one dense row per member (the label
// on at most two lines, the error or reason under it) with "Reenviar" painted at the right of a
// message that may be sent again; a click on it asks the page.
class ResultRowDelegate final : public QStyledItemDelegate {
public:
    // Both callbacks belong to the page. enabled is asked at each paint and each click, so the
    // delegate keeps no busy flag of its own, but the page has to repaint the view when the answer
    // changes; updateButtons does that.
    ResultRowDelegate(std::function<bool()> enabled, std::function<void(qint64)> onResend, QObject* parent)
        : QStyledItemDelegate(parent), m_enabled(std::move(enabled)), m_onResend(std::move(onResend))
    {
    }

    static constexpr int kRowHeight = 56;

    // The single source of the button's place, used for painting, for the click test and by
    // resendButtonRect, so what is seen is what reacts. In a row 600 px wide and 56 px high at the
    // origin it starts at x = 599 - 16 - 120 = 463 and y = 27 - 16 = 11.
    static QRect buttonRect(const QRect& row)
    {
        return {row.right() - 16 - kResendWidth, row.center().y() - 16, kResendWidth, 32};
    }

    // Room for the name and two lines of its text (an unknown outcome's advice is long).
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // Taken from the fonts alone, never from the index, since the tree measures one row for
        // all of them. With a 20 px body line and 16 px small lines this is 20 + 32 + 16 = 68,
        // above the 56 px minimum.
        const Theme& theme = Theme::current();
        const int lines = QFontMetrics(theme.font(TextRole::bodyMedium)).height()
            + 2 * QFontMetrics(theme.font(TextRole::bodySmall)).height() + 16;
        return {option.rect.width(), std::max(kRowHeight, lines)};
    }

    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        // Acts on the release, so a press and its release ask for one resend, not two.
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        // A row without the role's value gives 0 here, so group titles and members that cannot be
        // sent again fall out on the id test.
        const qint64 outgoingId = index.data(MemberRole::resendRole).toLongLong();
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The button is only painted, so the hit test is done by hand. m_enabled is asked last and
        // at click time: a click made while the page is busy is passed on as not handled.
        if (outgoingId <= 0 || mouse->button() != Qt::LeftButton
            || !buttonRect(option.rect).contains(mouse->position().toPoint()) || !m_enabled())
            return false;
        m_onResend(outgoingId);
        return true;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const Theme& theme = Theme::current();
        const ColorScheme& scheme = theme.scheme();
        painter->save();
        // Group titles share the row height of the members but get no hover tint, subtitle or
        // button.
        if (index.data(MemberRole::isGroupRole).toBool()) {
            painter->fillRect(option.rect, orElse(scheme.surfaceContainerLow, scheme.surface));
            QFont font = theme.font(TextRole::titleSmall);
            font.setWeight(QFont::DemiBold);
            painter->setFont(font);
            painter->setPen(index.data(MemberRole::groupColorRole).value<QColor>());
            painter->drawText(option.rect.adjusted(8, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter,
                              index.data().toString());
        } else {
            paintHover(painter, option);
            const QString subtitle = index.data(MemberRole::subtitleRole).toString();
            const bool withResend = index.data(MemberRole::resendRole).toLongLong() > 0;
            // With a button the text area ends 152 px before the row's right edge, while the
            // button starts 136 px before it, which leaves a 16 px gap.
            const QRect area = option.rect.adjusted(8, 6, withResend ? -32 - kResendWidth : -16, -6);
            const QFont titleFont = theme.font(TextRole::bodyMedium);
            const QFont smallFont = theme.font(TextRole::bodySmall);
            const QFontMetrics smallMetrics(smallFont);
            // The number of lines is settled first because the title gets what is left. In a 400
            // px area an advice of 650 px needs 2 lines, so at 16 px a line the title loses 32 px
            // of height.
            const int subtitleLines = subtitle.isEmpty() ? 0 : smallMetrics.horizontalAdvance(subtitle) <= area.width() ? 1 : 2;
            const int subtitleHeight = subtitleLines * smallMetrics.height();
            QRect title = area.adjusted(0, 0, 0, -subtitleHeight);
            // The CUIT beside the name tells apart clients of the same name.
            const QString cuit = index.data(MemberRole::cuitRole).toString();
            if (!cuit.isEmpty()) {
                // The 16 px added here are the gap between name and CUIT, not space after it.
                const int cuitWidth = QFontMetrics(smallFont).horizontalAdvance(cuit) + 16;
                // A narrow row drops the CUIT when it would take half of the title's width or
                // more, so that the name stays readable.
                if (cuitWidth < title.width() / 2) {
                    painter->setFont(smallFont);
                    painter->setPen(orElse(scheme.onSurfaceVariant, scheme.onSurface));
                    const QString label = index.data().toString();
                    // The CUIT follows the name directly when there is room, and a long name gives
                    // way to it. In a 400 px title with an 84 px CUIT, a 150 px name puts the CUIT
                    // at 166; a 500 px name is held to 300, so the CUIT runs from 316 to 400.
                    const int nameWidth = std::min(QFontMetrics(titleFont).horizontalAdvance(label),
                                                   title.width() - cuitWidth);
                    painter->drawText(QRect(title.left() + nameWidth + 16, title.top(), cuitWidth, title.height()),
                                      Qt::AlignLeft | Qt::AlignVCenter, cuit);
                    // The fitting tests below measure the label against this narrower width, which
                    // keeps the name from being painted over the CUIT.
                    title.setWidth(nameWidth);
                }
            }
            painter->setFont(titleFont);
            painter->setPen(scheme.onSurface);
            const QFontMetrics metrics(titleFont);
            // At most two lines, the second cut with an ellipsis.
            const QString label = index.data().toString();
            // One line is also used when the name is too long but the height left cannot hold two,
            // for instance above a two-line subtitle.
            if (metrics.horizontalAdvance(label) <= title.width() || title.height() < metrics.height() * 2) {
                painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                                  metrics.elidedText(label, Qt::ElideRight, title.width()));
            } else {
                // Eliding works on one width, so two lines are treated as double the width, less
                // four average characters for the space that word wrap leaves at the end of the
                // first line. At 300 px and 7 px a character the limit is 572.
                painter->drawText(title, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                                  metrics.elidedText(label, Qt::ElideRight, title.width() * 2 - metrics.averageCharWidth() * 4));
            }
            if (!subtitle.isEmpty()) {
                painter->setFont(smallFont);
                painter->setPen(orElse(scheme.onSurfaceVariant, scheme.onSurface));
                // Placed from the bottom of the area upwards, in the height already taken away
                // from the title.
                const QRect lines(area.left(), area.bottom() - subtitleHeight, area.width(), subtitleHeight);
                if (subtitleLines == 1)
                    painter->drawText(lines, Qt::AlignLeft | Qt::AlignVCenter, subtitle);
                else
                    painter->drawText(lines, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                                      smallMetrics.elidedText(subtitle, Qt::ElideRight,
                                                              area.width() * 2 - smallMetrics.averageCharWidth() * 6));
            }
            if (withResend)
                paintResendButton(painter, buttonRect(option.rect), theme);
        }
        painter->setPen(theme.tokens().hairline);
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }

private:
    // An outlined button, dimmed while the page is busy.
    void paintResendButton(QPainter* painter, const QRect& rect, const Theme& theme) const
    {
        // The look depends on m_enabled at this moment, the same answer the click test uses, so a
        // dimmed button is one that does not react.
        const ColorScheme& scheme = theme.scheme();
        const bool enabled = m_enabled();
        QColor ink = scheme.primary;
        QColor outline = orElse(scheme.outline, ink);
        if (!enabled) {
            ink.setAlphaF(0.38);
            outline.setAlphaF(0.12);
        }
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(outline, 1));
        painter->setBrush(Qt::NoBrush);
        // The half pixel inset puts the 1 px pen on pixel centres, which keeps the smoothed
        // outline sharp. A radius of half the height makes the ends round: 16 px for the 32 px
        // button.
        painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), rect.height() / 2.0, rect.height() / 2.0);
        painter->setFont(theme.font(TextRole::labelLarge));
        painter->setPen(ink);
        painter->drawText(rect, Qt::AlignCenter, QStringLiteral("Reenviar"));
        // The hairline under the row is painted next with the same painter and should stay a
        // crisp, unsmoothed line.
        painter->setRenderHint(QPainter::Antialiasing, false);
    }

    std::function<bool()> m_enabled;
    std::function<void(qint64)> m_onResend;
};

// The spinner gets index 0 and the error index 1, matching the first two values of both pages'
// Shown. Callers add their own pages afterwards in the enum's order. A stacked widget shows the
// first page added, so a new screen opens on the spinner.
QStackedWidget* loadingStates(QWidget* parent, const QString& spinnerName, const QString& errorName,
                              const QString& errorText)
{
    auto* states = new QStackedWidget(parent);
    states->addWidget(centredSpinner(spinnerName, states));
    auto* error = new ErrorState(errorText, {}, states);
    error->setObjectName(errorName);
    states->addWidget(error);
    return states;
}

// Indexes by id for the name lookups. If an id came twice the later value would replace the
// earlier one.
template <typename T>
QHash<qint64, T> byId(const QList<T>& values)
{
    QHash<qint64, T> indexed;
    for (const T& value : values)
        indexed.insert(value.id(), value);
    return indexed;
}

} // namespace

QString runStatusText(FlowRunStatus status)
{
    return spanishLabelOf(status);
}

// Skipped leaves the switch and gets the warning colour below. There is no default label, so a
// compiler can point out a status added later without a colour.
PillVariant runStatusVariant(FlowRunStatus status)
{
    switch (status) {
    case FlowRunStatus::pending:
        return PillVariant::neutral;
    case FlowRunStatus::running:
        return PillVariant::accent;
    case FlowRunStatus::succeeded:
        return PillVariant::success;
    case FlowRunStatus::failed:
        return PillVariant::danger;
    case FlowRunStatus::skipped:
        break;
    }
    return PillVariant::warning;
}

// Messages still going out win over held ones, and both win over the stored status. A run stored
// as succeeded with a message on its way reads "Enviando"; with only held messages it reads as
// pending.
QString runShownStatusText(FlowRunStatus status, bool sending, bool pending)
{
    if (sending)
        return QStringLiteral("Enviando");
    return pending ? runStatusText(FlowRunStatus::pending) : runStatusText(status);
}

// Tests the flags in the same order as runShownStatusText; if the two differed, a pill could carry
// one state's word in another state's colour.
PillVariant runShownStatusVariant(FlowRunStatus status, bool sending, bool pending)
{
    if (sending)
        return PillVariant::accent;
    return pending ? runStatusVariant(FlowRunStatus::pending) : runStatusVariant(status);
}

// The object name set here is only a default: the detail page's addMeta renames the pill so that
// metaValue can find it by its label.
Pill* makeRunStatusPill(FlowRunStatus status, QWidget* parent, bool sending, bool pending)
{
    auto* pill = new Pill(runShownStatusText(status, sending, pending), runShownStatusVariant(status, sending, pending),
                          false, {}, parent);
    pill->setObjectName(QStringLiteral("runStatusPill"));
    return pill;
}

QString runRowTitle(const FlowRun& run)
{
    if (!run.startedAt())
        return formatRunDate(run.scheduledFor()) + QStringLiteral(" (programado)");
    return formatRunDateTimeLocal(*run.startedAt());
}

// Keeps one result per action and client where a message exists: the last one in the list, put in
// the place of the first. Results for clients 5, 6 and 5 again come out as the second one of 5,
// then 6. It relies on results arriving in the order they were written.
QList<FlowRunActionResult> latestResults(const QList<FlowRunActionResult>& results,
                                         const QList<OutgoingMessage>& messages)
{
    // The client id is turned into the scope text that results carry, so both sides can be
    // compared as plain pairs.
    QSet<std::pair<qint64, QString>> sent;
    for (const OutgoingMessage& message : messages)
        sent.insert({message.actionId, clientEntityScope(message.clientId)});
    QList<FlowRunActionResult> latest;
    latest.reserve(results.size());
    QHash<std::pair<qint64, QString>, qsizetype> placeOf;
    for (const FlowRunActionResult& result : results) {
        // A result with no scope, or for which no message exists, is passed through and not
        // merged, even if another has the same scope.
        if (!result.entityScope || !sent.contains({result.actionId, *result.entityScope})) {
            latest.append(result);
            continue;
        }
        const std::pair<qint64, QString> key{result.actionId, *result.entityScope};
        const auto found = placeOf.constFind(key);
        if (found == placeOf.cend()) {
            // The size before the append is the index the result is about to get, so these two
            // lines must stay in this order.
            placeOf.insert(key, latest.size());
            latest.append(result);
        } else {
            latest[*found] = result;
        }
    }
    return latest;
}

// Searches the messages in turn for the same action and client. The pointer leads into outgoing
// and holds only as long as that list is left unchanged; null means no scope or no message.
const OutgoingMessage* FlowRunDetail::messageFor(const FlowRunActionResult& result) const
{
    if (!result.entityScope)
        return nullptr;
    for (const OutgoingMessage& message : outgoing) {
        if (message.actionId == result.actionId && clientEntityScope(message.clientId) == *result.entityScope)
            return &message;
    }
    return nullptr;
}

// Counts by the messages' stored states, so those held back are still counted as to send or
// sending here. The re-run question is built from these counts.
OutboxCounts FlowRunDetail::outboxCounts() const
{
    OutboxCounts counts;
    for (const OutgoingMessage& message : outgoing)
        counts.add(message.state);
    return counts;
}

QString unknownOutcomeText(const std::optional<QString>& stored)
{
    // The prefix is what tells a stored explanation of an unknown outcome from some other error
    // text. Anything else, or nothing stored, is replaced by the general advice below.
    static const QString prefix = QStringLiteral("Resultado desconocido");
    if (stored && stored->startsWith(prefix))
        return *stored;
    return QStringLiteral("Resultado desconocido: no se sabe si el mensaje llegó y puede que el cliente ya lo tenga. "
                          "Consultá con el cliente antes de reenviarlo.");
}

QString heldOutcomeText()
{
    return QStringLiteral("Pendiente: el resultado de este envío todavía no quedó registrado. Tallyra lo conserva y "
                          "lo registra en cuanto la base de datos lo permita.");
}

QString stoppedBeforeSendingText()
{
    return QStringLiteral("Pendiente: el envío se detuvo antes de este mensaje y todavía no salió. Podés reenviarlo.");
}

// The month is read in UTC so that it does not change with the computer's time zone: midnight UTC
// on 1 June is still 31 May at UTC-3.
QString runPeriodLabel(const QDateTime& scheduledFor)
{
    const QDate day = scheduledFor.toUTC().date();
    return spanishMonthName(day.month()) + QLatin1Char(' ') + QString::number(day.year());
}

namespace {

// Unknown is the value after the switch, so a state that is not listed is never shown as delivered
// or as failed.
RunRowState rowStateOf(OutgoingState state)
{
    switch (state) {
    case OutgoingState::toSend:
        return RunRowState::toSend;
    case OutgoingState::sending:
        return RunRowState::sending;
    case OutgoingState::sent:
        return RunRowState::succeeded;
    case OutgoingState::failed:
        return RunRowState::failed;
    case OutgoingState::unknown:
        break;
    }
    return RunRowState::unknown;
}

// Used for members that have no message; with one, messageRow goes by the message's state instead.
RunRowState rowStateOf(FlowRunActionStatus status)
{
    switch (status) {
    case FlowRunActionStatus::succeeded:
        return RunRowState::succeeded;
    case FlowRunActionStatus::failed:
        return RunRowState::failed;
    case FlowRunActionStatus::skipped:
        break;
    }
    return RunRowState::skipped;
}

// A member's row from its message: the message knows more than the result written before it
// (a queued member has no result yet; one sent again by hand is on its way again).
RunMemberRow messageRow(const OutgoingMessage& message, const std::optional<QString>& resultError, QString label,
                        bool pending, QString cuit)
{
    RunMemberRow row;
    row.label = std::move(label);
    row.cuit = std::move(cuit);
    row.clientId = message.clientId;
    // Tested before the stored state, which would otherwise show a held message as on its way.
    // Only a message still to send gets an id for the button; one whose send already began returns
    // without it, as its outcome is merely not recorded yet.
    if (pending) {
        // Held back by this session, which is still running: nothing was cut off by a close.
        row.state = RunRowState::pending;
        const bool neverSent = message.state == OutgoingState::toSend;
        row.subtitle = neverSent ? stoppedBeforeSendingText() : heldOutcomeText();
        if (neverSent)
            row.resendableId = message.id;
        return row;
    }
    row.state = rowStateOf(message.state);
    // The message's own error is preferred; the result's text fills in only when the message has
    // none.
    const std::optional<QString> error = message.error ? message.error : resultError;
    switch (row.state) {
    case RunRowState::toSend:
        row.subtitle = QStringLiteral("Por enviar");
        break;
    case RunRowState::sending:
        row.subtitle = QStringLiteral("Enviando…");
        break;
    case RunRowState::failed:
        row.subtitle = error ? humaniseError(*error) : QString();
        break;
    case RunRowState::unknown:
        row.subtitle = unknownOutcomeText(error);
        break;
    // A delivered message needs no second line. The other two states do not come out of rowStateOf
    // for a message; they are listed to keep the switch complete.
    case RunRowState::succeeded:
    case RunRowState::skipped:
    case RunRowState::pending:
        break;
    }
    // The id is what makes the row paint its button, so a row without one cannot be clicked to
    // resend.
    if (message.resendable())
        row.resendableId = message.id;
    return row;
}

// "20-12345678-6" of a client the detail loaded with a CUIT; empty otherwise.
QString cuitOf(const FlowRunDetail& detail, qint64 clientId)
{
    const auto client = detail.clients.constFind(clientId);
    if (client == detail.clients.cend() || !client->cuit())
        return QString();
    return client->cuit()->toString();
}

} // namespace

// Works in two passes: first the results in their order, each joined with its message if there is
// one, then the messages no result led to. With results for clients 1 and 2 and messages for 2 and
// 3, the rows are 1 from its result, then 2 and 3 from their messages.
QList<RunMemberRow> runMemberRows(const FlowRunDetail& detail)
{
    QList<RunMemberRow> rows;
    rows.reserve(detail.results.size() + detail.outgoing.size());
    // Holds pointers into detail.outgoing, which does not change during this call. If two messages
    // had the same action and client, the later one would be joined to the result and the other
    // would still get a row in the second pass.
    QHash<std::pair<qint64, qint64>, const OutgoingMessage*> byMember; // (action, client) → message
    byMember.reserve(detail.outgoing.size());
    for (const OutgoingMessage& message : detail.outgoing)
        byMember.insert({message.actionId, message.clientId}, &message);
    QSet<qint64> shown;
    for (const FlowRunActionResult& result : detail.results) {
        const EntityScope scope = parseEntityScope(result.entityScope);
        QString label = formatEntityScope(scope, detail.assignments, detail.clients, detail.services);
        // Points into scope, which is why the parsed scope is kept in a variable. It is null for
        // scopes that are not a plain client, and those are never joined to a message.
        const auto* client = std::get_if<ClientScope>(&scope);
        if (const OutgoingMessage* message = client ? byMember.value({result.actionId, client->clientId}) : nullptr) {
            // Marks the message as shown so that the second pass does not give the same member
            // another row.
            shown.insert(message->id);
            rows.append(messageRow(*message, result.errorMessage, std::move(label), detail.pending.contains(message->id),
                                   cuitOf(detail, message->clientId)));
            continue;
        }
        RunMemberRow row;
        row.label = std::move(label);
        row.state = rowStateOf(result.status);
        if (client) {
            row.clientId = client->clientId;
            row.cuit = cuitOf(detail, client->clientId);
        } else if (const auto* pair = std::get_if<ClientAssignmentScope>(&scope)) {
            // A member that is a client with an assignment still shows the client's CUIT.
            row.cuit = cuitOf(detail, pair->clientId);
        }
        // An error says more than a reason, so it goes first. With neither, the subtitle stays
        // empty.
        if (result.errorMessage)
            row.subtitle = humaniseError(*result.errorMessage);
        else if (result.reason)
            row.subtitle = skipReasonLabel(*result.reason);
        rows.append(std::move(row));
    }
    for (const OutgoingMessage& message : detail.outgoing) {
        if (shown.contains(message.id))
            continue;
        // No result exists for these, so the label is made from the message's client and there is
        // no second error text to fall back on.
        rows.append(messageRow(message, std::nullopt,
                               formatEntityScope(ClientScope{message.clientId}, detail.assignments, detail.clients,
                                                 detail.services),
                               detail.pending.contains(message.id), cuitOf(detail, message.clientId)));
    }
    return rows;
}

// Each row adds to exactly one count, so the counts together equal the number of rows shown.
RunRowCounts countRows(const QList<RunMemberRow>& rows)
{
    RunRowCounts counts;
    for (const RunMemberRow& row : rows) {
        switch (row.state) {
        case RunRowState::toSend:
            ++counts.toSend;
            break;
        case RunRowState::sending:
            ++counts.sending;
            break;
        case RunRowState::succeeded:
            ++counts.succeeded;
            break;
        case RunRowState::failed:
            ++counts.failed;
            break;
        case RunRowState::unknown:
            ++counts.unknown;
            break;
        case RunRowState::skipped:
            ++counts.skipped;
            break;
        case RunRowState::pending:
            ++counts.pending;
            break;
        }
    }
    return counts;
}

// OK, failed and skipped are named even at zero, the other three only when there are some. Eight
// delivered, one failed, two unknown and none skipped give "Resumen: 8 OK · 1 con error · 2 con
// resultado desconocido · 0 salteados".
QString runSummaryText(const RunRowCounts& counts)
{
    QString text =
        QStringLiteral("Resumen: %1 OK · %2 con error").arg(formatCount(counts.succeeded), formatCount(counts.failed));
    if (counts.unknown > 0)
        text += QStringLiteral(" · %1 con resultado desconocido").arg(formatCount(counts.unknown));
    text += QStringLiteral(" · %1 salteados").arg(formatCount(counts.skipped));
    if (counts.inFlight() > 0)
        text += QStringLiteral(" · %1 por enviar").arg(formatCount(counts.inFlight()));
    if (counts.pending > 0)
        text += QStringLiteral(" · %1 pendientes").arg(formatCount(counts.pending));
    return text;
}

QCoro::Task<FlowRunDetail> loadFlowRunDetail(FlowScreensDeps deps, qint64 runId)
{
    // Needs a service in deps. The reads below run one after another, and a failure in any of them
    // leaves through the returned task, so a caller gets a full detail or an exception, never a
    // part.
    FlowService& service = *deps.service;
    QCoro::Task<FlowRun> readRun = service.run(runId);
    FlowRun run = co_await std::move(readRun);
    QCoro::Task<Flow> readFlow = service.flow(run.flowId());
    Flow flow = co_await std::move(readFlow);
    QCoro::Task<QList<FlowRunActionResult>> readResults = service.resultsOf(runId);
    const QList<FlowRunActionResult> appended = co_await std::move(readResults);
    // Read after the results: an outcome written between the two reads is then already in the
    // message, and messageRow goes by the message.
    QCoro::Task<QList<OutgoingMessage>> readOutgoing = service.messagesOf(runId);
    QList<OutgoingMessage> outgoing = co_await std::move(readOutgoing);
    // Can only be done once the messages are known, since they decide which results are merged.
    QList<FlowRunActionResult> results = latestResults(appended, outgoing);
    QCoro::Task<QList<FlowAction>> readActions = service.actionsOf(flow.id());
    const QList<FlowAction> actions = co_await std::move(readActions);
    // Looks at the flow's actions as they are now, not at what this run sent. rerun uses it to
    // decide whether to ask about recipients.
    const bool sendsMessages = std::any_of(actions.cbegin(), actions.cend(), [](const FlowAction& action) {
        return action.kind() == FlowActionKind::sendWhatsAppMessage;
    });

    // Sets for the lookups, lists for the first-seen order.
    QList<qint64> clientIds;
    QList<qint64> assignmentIds;
    QSet<qint64> seenClients;
    QSet<qint64> seenAssignments;
    const auto addClient = [&](qint64 id) {
        if (!seenClients.contains(id)) {
            seenClients.insert(id);
            clientIds.append(id);
        }
    };
    for (const FlowRunActionResult& result : results) {
        const EntityScope scope = parseEntityScope(result.entityScope);
        if (const auto* client = std::get_if<ClientScope>(&scope)) {
            addClient(client->clientId);
        } else if (const auto* pair = std::get_if<ClientAssignmentScope>(&scope)) {
            // Such a scope names two things, so both the client and the assignment have to be
            // loaded for its label.
            addClient(pair->clientId);
            if (!seenAssignments.contains(pair->assignmentId)) {
                seenAssignments.insert(pair->assignmentId);
                assignmentIds.append(pair->assignmentId);
            }
        }
    }
    // A member still queued has no result yet: its message names it.
    for (const OutgoingMessage& message : outgoing)
        addClient(message.clientId);
    QList<Client> clients;
    // With nobody to look up, no read is made and the list stays empty; the same goes for
    // assignments and services below.
    if (!clientIds.isEmpty()) {
        QCoro::Task<QList<Client>> read = deps.clientsByIds(clientIds);
        clients = co_await std::move(read);
    }
    QList<ServiceAssignment> assignments;
    if (!assignmentIds.isEmpty()) {
        QCoro::Task<QList<ServiceAssignment>> read = deps.assignmentsByIds(assignmentIds);
        assignments = co_await std::move(read);
    }
    // Results do not name services themselves. They are found through the assignments, which must
    // therefore be loaded first.
    QList<qint64> serviceIds;
    for (const ServiceAssignment& assignment : assignments) {
        if (!serviceIds.contains(assignment.serviceId()))
            serviceIds.append(assignment.serviceId());
    }
    QList<Service> services;
    if (!serviceIds.isEmpty()) {
        QCoro::Task<QList<Service>> read = deps.servicesByIds(serviceIds);
        services = co_await std::move(read);
    }
    // The values are given by position, so their order must follow the fields of FlowRunDetail.
    // run, flow, results and outgoing are moved from here on.
    FlowRunDetail detail{std::move(run),    std::move(flow),     std::move(results), byId(clients),
                         byId(assignments), byId(services),      std::move(outgoing), sendsMessages};
    if (const HeldBackSends* held = service.heldBack()) {
        // Goes over detail.outgoing because the local list has just been moved away. Without a
        // HeldBackSends the pending set stays empty.
        for (const OutgoingMessage& message : detail.outgoing) {
            if (held->isPending(message))
                detail.pending.insert(message.id);
        }
    }
    co_return detail;
}

// ---- History ----

FlowRunsListPage::FlowRunsListPage(FlowScreensDeps deps, qint64 flowId, QWidget* parent)
    : QWidget(parent), m_deps(std::move(deps)), m_flowId(flowId)
{
    setObjectName(QStringLiteral("flowRunsListPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 24, 16);
    layout->setSpacing(12);
    // Uses m_deps because the constructor has already moved deps. The callback takes its own copy
    // of navigate and does not need the page.
    QHBoxLayout* header = flowPageHeader(this, QStringLiteral("Historial"), QStringLiteral("Volver a Flujos"),
                                         [navigate = m_deps.navigate] { navigate(QStringLiteral("/settings/flows")); });
    layout->addLayout(header);
    m_title = findChild<QLabel*>(QStringLiteral("pageTitle"));

    m_states = loadingStates(this, QStringLiteral("runsSpinner"), QStringLiteral("runsError"),
                             QStringLiteral("No se pudieron cargar las ejecuciones."));
    // Added third, so its index is Shown::empty; the list view added after it becomes Shown::list.
    auto* empty = new EmptyState({.title = QStringLiteral("Aún no hay ejecuciones"),
                                  .variant = EmptyStateVariant::empty,
                                  .icon = glyphIcon(Glyph::history, Qt::black)},
                                 m_states);
    empty->setObjectName(QStringLiteral("runsEmpty"));
    m_states->addWidget(empty);
    m_view = new QListView(m_states);
    m_view->setObjectName(QStringLiteral("runsView"));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setMouseTracking(true);
    m_view->setUniformItemSizes(true);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_model = new QStandardItemModel(m_view);
    m_view->setModel(m_model);
    m_view->setItemDelegate(new RunRowDelegate(m_view));
    m_states->addWidget(m_view);
    layout->addWidget(m_states, 1);
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex& index) { openRun(index.row()); });

    // The watch is set before the first read starts, so a write that comes during that read is
    // noticed and leads to another one.
    if (m_deps.service)
        m_deps.service->watchRuns(this, [this] { fireAndForget(load(this, m_deps, m_flowId)); });
    fireAndForget(load(this, m_deps, m_flowId));
}

FlowRunsListPage::Shown FlowRunsListPage::shown() const
{
    // Works because the stacked pages were added in the order of the enum: spinner, error, empty,
    // list.
    return static_cast<Shown>(m_states->currentIndex());
}

QString FlowRunsListPage::title() const
{
    return m_title ? m_title->text() : QString();
}

void FlowRunsListPage::openRun(int row)
{
    // Guards against a row that is no longer there, and against the -1 of an invalid index.
    if (row >= 0 && row < m_runs.size())
        m_deps.navigate(QStringLiteral("/settings/flows/%1/runs/%2").arg(m_flowId).arg(m_runs.at(row).id()));
}

QCoro::Task<void> FlowRunsListPage::load(QPointer<FlowRunsListPage> self, FlowScreensDeps deps, qint64 flowId)
{
    // The title and the runs load apart: a flow that cannot be read leaves "Historial".
    std::optional<QString> name;
    try {
        QCoro::Task<Flow> read = deps.service->flow(flowId);
        const Flow flow = co_await std::move(read);
        name = flow.nombre();
    } catch (...) {
        // Logged at a lower level than a failed list, since the page can still do its work without
        // the name.
        logScreenFailure(QStringLiteral("FlowRunsListPage.flow"), std::current_exception(), LogLevel::fine);
    }
    if (self && self->m_title)
        self->m_title->setText(name ? QStringLiteral("Historial: ") + *name : QStringLiteral("Historial"));
    try {
        QCoro::Task<QList<FlowRun>> read = deps.service->runsOf(flowId);
        const QList<FlowRun> runs = co_await std::move(read);
        QCoro::Task<QHash<qint64, OutboxCounts>> count = deps.service->outboxCountsOf(flowId);
        const QHash<qint64, OutboxCounts> outbox = co_await std::move(count);
        // Tested once after both reads: until here only the coroutine's own values were used.
        if (self) {
            QHash<qint64, qint64> pending;
            // Held messages are known to the running session, not to the counts just read, so they
            // are worked out per run from both. Without a HeldBackSends the map stays empty and
            // each run reads 0 below.
            if (const HeldBackSends* held = deps.service->heldBack()) {
                for (const FlowRun& run : runs)
                    pending.insert(run.id(), held->pendingIn(run.id(), outbox.value(run.id())));
            }
            self->show(runs, outbox, pending);
        }
    } catch (...) {
        logScreenFailure(QStringLiteral("FlowRunsListPage.load"), std::current_exception());
        if (self)
            self->m_states->setCurrentIndex(int(Shown::error));
    }
    if (self)
        Q_EMIT self->loaded();
}

void FlowRunsListPage::show(const QList<FlowRun>& runs, const QHash<qint64, OutboxCounts>& outbox,
                            const QHash<qint64, qint64>& pending)
{
    // Replaced together with the model's rows, as openRun uses the clicked row as an index into
    // this list.
    m_runs = runs;
    m_model->clear();
    for (const FlowRun& run : runs) {
        auto* item = new QStandardItem(runRowTitle(run));
        const FlowRunSummary& summary = run.summary();
        const OutboxCounts counts = outbox.value(run.id());
        const qint64 held = pending.value(run.id());
        // A held message is still in one of the two counts and must not be shown as going out as
        // well. With 3 to send, 0 sending and 3 held, nothing is going and the pill shows the
        // pending label.
        const qint64 going = counts.toSend + counts.sending - held;
        QString line = runSummaryLine(summary.succeeded, summary.failed, summary.skipped);
        // A message of unknown outcome has a failed result in the stored summary, yet it may have
        // reached its client: it is counted apart.
        if (counts.unknown > 0 && summary.failed >= counts.unknown)
            line = QStringLiteral("%1 OK / %2 con error · %3 con resultado desconocido")
                       .arg(formatCount(summary.succeeded), formatCount(summary.failed - counts.unknown),
                            formatCount(counts.unknown));
        // The stored summary counts outcomes; messages still going out are not in it yet.
        if (going > 0)
            line += QStringLiteral(" · %1 por enviar").arg(formatCount(going));
        if (held > 0)
            line += QStringLiteral(" · %1 pendientes").arg(formatCount(held));
        item->setData(line, subtitleRole);
        item->setData(int(run.status()), statusRole);
        item->setData(going > 0, sendingRole);
        item->setData(held > 0, pendingRole);
        item->setEditable(false);
        m_model->appendRow(item);
    }
    // Leaves the spinner, and also an earlier error, once a read has worked.
    m_states->setCurrentIndex(int(runs.isEmpty() ? Shown::empty : Shown::list));
}

// ---- Detail ----

namespace {

// "Ana Pérez, Bruno Díaz y 3 más": the first names of a list that may be long.
QString someNames(const QStringList& names)
{
    // Eight names at most keep the question short: eight are listed in full, while eleven become
    // the first eight and " y 3 más".
    constexpr int kShown = 8;
    if (names.size() <= kShown)
        return names.join(QStringLiteral(", "));
    return names.mid(0, kShown).join(QStringLiteral(", ")) + QStringLiteral(" y %1 más").arg(names.size() - kShown);
}

QString clientsText(qint64 count)
{
    return count == 1 ? QStringLiteral("1 cliente") : QStringLiteral("%1 clientes").arg(count);
}

QString messagesText(qint64 count)
{
    return count == 1 ? QStringLiteral("1 mensaje") : QStringLiteral("%1 mensajes").arg(count);
}

} // namespace

QCoro::Task<std::optional<RunRecipients>> askRerunRecipients(QWidget* over, OutboxCounts counts, QString period,
                                                             RunRecipientsWording wording)
{
    auto* dialog = new QDialog(over);
    // The dialog is a child of over and goes with it, which can happen while the answer is
    // awaited, so it is reached through this guard afterwards.
    QPointer<QDialog> guard = dialog;
    dialog->setObjectName(QStringLiteral("rerunDialog"));
    dialog->setWindowTitle(wording.title);
    dialog->setMaximumWidth(520);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    auto* heading = new QLabel(wording.title, dialog);
    heading->setObjectName(QStringLiteral("confirmTitle"));
    setTextRole(heading, TextRole::titleMedium);
    column->addWidget(heading);
    // Adds up the five states so that the first sentence has a base. With 6 sent, 2 failed, 1
    // unknown and 1 to send it reads "a 6 de 10 clientes", and the sentences after it account for
    // the other four.
    const qint64 total = counts.toSend + counts.sending + counts.sent + counts.failed + counts.unknown;
    QString text = QStringLiteral("%1 ya le envió el mensaje a %2 de %3.")
                       .arg(wording.sender)
                       .arg(counts.sent)
                       .arg(clientsText(total));
    // Singular and plural need different Spanish sentences, not just another number; a count of
    // zero adds nothing.
    if (counts.unknown == 1)
        text += QStringLiteral(" De 1 cliente no se sabe si le llegó: puede que ya lo tenga.");
    else if (counts.unknown > 1)
        text += QStringLiteral(" De %1 clientes no se sabe si les llegó: puede que ya lo tengan.").arg(counts.unknown);
    if (counts.failed == 1)
        text += QStringLiteral(" A 1 cliente no le llegó.");
    else if (counts.failed > 1)
        text += QStringLiteral(" A %1 clientes no les llegó.").arg(counts.failed);
    if (counts.toSend + counts.sending > 0)
        text += QStringLiteral(" %1 todavía por enviar.").arg(clientsText(counts.toSend + counts.sending));
    text += QStringLiteral("\n\nLa nueva ejecución no repite los devengamientos ya hechos. ¿A quiénes le enviás el "
                           "mensaje?");
    auto* body = new QLabel(text, dialog);
    body->setObjectName(QStringLiteral("rerunText"));
    body->setWordWrap(true);
    // A set width lets the wrapped text claim its full height in the dialog.
    body->setFixedWidth(470);
    column->addWidget(body);
    auto* onlyMissing = new QRadioButton(
        QStringLiteral("Solo a quienes todavía no lo recibieron en %1").arg(period), dialog);
    onlyMissing->setObjectName(QStringLiteral("rerunOnlyMissing"));
    // The careful choice is the default: accepting without touching anything sends no second copy
    // to those who have the message. Buttons with the same parent exclude each other, so checking
    // one clears the other.
    onlyMissing->setChecked(true);
    column->addWidget(onlyMissing);
    auto* everyone = new QRadioButton(
        QStringLiteral("A todos otra vez: quienes ya lo recibieron lo reciben de nuevo"), dialog);
    everyone->setObjectName(QStringLiteral("rerunEveryone"));
    column->addWidget(everyone);
    const FormDialogActions actions = addFormDialogActions(dialog, column, wording.accept,
                                                           QStringLiteral("confirmCancel"),
                                                           QStringLiteral("confirmAccept"));
    QObject::connect(actions.confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    auto waiting = openAndWait(dialog);
    const int answer = co_await std::move(waiting);
    // Stays empty when the dialog is dismissed or destroyed, which callers treat as called off.
    // The radio button is read before the dialog is given up for deletion.
    std::optional<RunRecipients> chosen;
    if (guard && answer == QDialog::Accepted)
        chosen = guard->findChild<QRadioButton*>(QStringLiteral("rerunEveryone"))->isChecked()
            ? RunRecipients::everyone
            : RunRecipients::notYetSent;
    // Deleted later, not at once, because this may be running inside one of the dialog's own
    // signals.
    if (guard)
        guard->deleteLater();
    co_return chosen;
}

namespace {

// A single client is named in the singular text. For more, someNames keeps the list short, while
// the resend itself still covers the ones not named.
QString unknownQuestion(const QStringList& names)
{
    if (names.size() == 1)
        return QStringLiteral("No se sabe si el mensaje a %1 llegó: puede que ya lo tenga y lo reciba dos veces. "
                              "Consultá con el cliente antes de reenviarlo.")
            .arg(names.front());
    return QStringLiteral("No se sabe si llegaron los mensajes a %1: puede que ya los tengan y los reciban dos veces. "
                          "Consultá con cada cliente antes de reenviarlos.")
        .arg(someNames(names));
}

} // namespace

FlowRunDetailPage::FlowRunDetailPage(FlowScreensDeps deps, qint64 runId, QWidget* parent)
    : QWidget(parent), m_deps(std::move(deps)), m_runId(runId)
{
    setObjectName(QStringLiteral("flowRunDetailPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 24, 16);
    layout->setSpacing(12);
    layout->addLayout(flowPageHeader(this, QStringLiteral("Detalle de ejecución"), QStringLiteral("Volver a Flujos"),
                                     [navigate = m_deps.navigate] { navigate(QStringLiteral("/settings/flows")); }));
    // Only the spinner and the error exist at first. The body is built by the first read that
    // works and then takes index 2, which is Shown::detail.
    m_states = loadingStates(this, QStringLiteral("detailSpinner"), QStringLiteral("detailError"),
                             QStringLiteral("No se pudo cargar el detalle de la ejecución."));
    layout->addWidget(m_states, 1);
    // Each outcome written while the run's messages go out shows here as it comes.
    if (m_deps.service)
        m_deps.service->watchRuns(this, [this] { reloadSoon(); });
    // Set before the read starts, so that a change reported meanwhile is noted by reloadSoon
    // instead of starting a second read beside this one.
    m_loading = true;
    fireAndForget(load(this, m_deps, m_runId));
}

FlowRunDetailPage::Shown FlowRunDetailPage::shown() const
{
    return static_cast<Shown>(std::min(m_states->currentIndex(), int(Shown::detail)));
}

QString FlowRunDetailPage::metaValue(const QString& label) const
{
    // The values are found by the object names addMeta gave them. The status is a Pill, not a
    // plain label, which is why there is a second lookup.
    if (auto* value = findChild<QLabel*>(QStringLiteral("meta_") + label))
        return value->text();
    if (auto* pill = findChild<Pill*>(QStringLiteral("meta_") + label))
        return pill->label();
    return QString();
}

bool FlowRunDetailPage::isSending() const
{
    return m_counts.inFlight() > 0;
}

void FlowRunDetailPage::reloadSoon()
{
    // One read at a time. Requests that come during it only raise the flag, so a hundred of them
    // cause a single further read, made by the loop in load.
    if (m_loading) {
        m_reloadAgain = true;
        return;
    }
    // While the run's messages go out every outcome is a write: the page reads again only after a
    // pause four times its last read, so the reads of a 10,000-member run never crowd its sends.
    if (isSending() && m_lastLoadMs > 0) {
        // A last read of 200 ms asks for an 800 ms pause; if 300 ms have passed, the timer is set
        // to 500. Zero or less means the pause is over and the read starts now.
        const qint64 wait = 4 * m_lastLoadMs - m_sinceLoad.elapsed();
        if (wait > 0) {
            if (!m_reloadTimer) {
                m_reloadTimer = new QTimer(this);
                m_reloadTimer->setSingleShot(true);
                // The timer comes back to this method, so the conditions are judged afresh when it
                // fires.
                connect(m_reloadTimer, &QTimer::timeout, this, &FlowRunDetailPage::reloadSoon);
            }
            // A running timer is left alone. Restarting it on each write would push the read
            // further away as long as writes kept coming.
            if (!m_reloadTimer->isActive())
                m_reloadTimer->start(int(wait));
            return;
        }
    }
    m_loading = true;
    fireAndForget(load(this, m_deps, m_runId));
}

QCoro::Task<void> FlowRunDetailPage::load(QPointer<FlowRunDetailPage> self, FlowScreensDeps deps, qint64 runId)
{
    // Goes round again while changes were reported during the read just made, so the last state
    // shown comes from a read begun after the last of them.
    while (true) {
        QElapsedTimer reading;
        reading.start();
        std::optional<FlowRunDetail> detail;
        RunMemberLayout layout;
        try {
            QCoro::Task<FlowRunDetail> read = loadFlowRunDetail(deps, runId);
            detail = co_await std::move(read);
            // Thousands of members: their rows are worked out away from the window's thread.
            QCoro::Task<RunMemberLayout> laying = layOutRunMembersOffThread(*detail);
            layout = co_await std::move(laying);
        } catch (...) {
            // The detail may have been read before the layout failed. Clearing it makes both
            // failures take the same path below, so no detail is shown without its rows.
            detail.reset();
            logScreenFailure(QStringLiteral("FlowRunDetailPage.load"), std::current_exception());
        }
        // The wait is over but the page may be gone; nothing below may run without it.
        if (!self)
            co_return;
        // A later read that fails keeps what is shown; only a first one shows the error.
        self->m_lastLoadMs = reading.elapsed();
        // Started once the read is complete, so the pause in reloadSoon is counted from the end of
        // the read and not from its start.
        self->m_sinceLoad.start();
        if (detail)
            self->apply(std::move(*detail), std::move(layout));
        else if (!self->m_detail)
            self->m_states->setCurrentIndex(int(Shown::error));
        if (!self->m_reloadAgain)
            break;
        // Lowered before the next pass, so that a change reported during that pass raises it again
        // and is not lost.
        self->m_reloadAgain = false;
    }
    // Lowered before the signals, so a slot that asks for a reload starts one instead of raising a
    // flag nobody would read.
    self->m_loading = false;
    Q_EMIT self->loaded();
    // A slot of loaded() may have deleted the page, hence the second test. A resend that ended
    // during a read had raised m_reloadAgain, so by now the rows come from a read begun after it.
    if (self && self->m_resendEnding) {
        self->m_resendEnding = false;
        Q_EMIT self->resendFinished();
    }
}

void FlowRunDetailPage::buildBody()
{
    const Theme& theme = Theme::current();
    m_body = new QWidget(m_states);
    m_body->setObjectName(QStringLiteral("detailBody"));
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(8, 0, 0, 0);
    column->setSpacing(8);

    auto* actionsRow = new QHBoxLayout;
    m_summary = new QLabel(m_body);
    m_summary->setObjectName(QStringLiteral("detailSummary"));
    m_summary->setWordWrap(true);
    setTextRole(m_summary, TextRole::titleSmall);
    actionsRow->addWidget(m_summary, 1);
    m_resendPending = new QPushButton(QStringLiteral("Reenviar los pendientes"), m_body);
    m_resendPending->setObjectName(QStringLiteral("resendPendingButton"));
    setButtonVariant(m_resendPending, ButtonVariant::outlined);
    connect(m_resendPending, &QPushButton::clicked, this, &FlowRunDetailPage::resendPending);
    actionsRow->addWidget(m_resendPending);
    m_rerun = new QPushButton(QStringLiteral("Re-correr"), m_body);
    m_rerun->setObjectName(QStringLiteral("rerunButton"));
    setButtonVariant(m_rerun, ButtonVariant::filled);
    m_rerun->setIcon(glyphIcon(Glyph::refresh, theme.scheme().onPrimary));
    connect(m_rerun, &QPushButton::clicked, this, &FlowRunDetailPage::rerun);
    actionsRow->addWidget(m_rerun);
    column->addLayout(actionsRow);

    m_results = new QTreeView(m_body);
    m_results->setObjectName(QStringLiteral("resultsView"));
    m_results->setHeaderHidden(true);
    m_results->setFrameShape(QFrame::NoFrame);
    m_results->setMouseTracking(true);
    m_results->setSelectionMode(QAbstractItemView::NoSelection);
    m_results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One height for every row: the view lays out thousands of members without asking each one.
    m_results->setUniformRowHeights(true);
    // Scrolling by pixel lets apply put the list back exactly where the reader had it, not just at
    // the nearest row.
    m_results->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_results->setIndentation(12);
    m_model = new RunMembersModel(m_results);
    m_results->setModel(m_model);
    // The callbacks use this page directly; the delegate is owned by the view inside it and so
    // does not outlive it.
    m_results->setItemDelegate(new ResultRowDelegate([this] { return !m_running; },
                                                     [this](qint64 outgoingId) { resend(outgoingId); }, m_results));
    column->addWidget(m_results, 1);
    m_states->addWidget(m_body);
}

void FlowRunDetailPage::apply(FlowRunDetail detail, RunMemberLayout layout)
{
    // The body is built once and then kept, so later reads only refresh it and do not disturb the
    // view.
    const bool first = !m_body;
    if (first)
        buildBody();
    m_detail = std::move(detail);
    // Refers into m_detail, so it is taken after the move and holds until the next read replaces
    // the detail.
    const FlowRun& run = m_detail->run;
    // Copied now because the layout itself is moved into the model further down.
    m_counts = layout.counts;
    m_pendingUnsent = layout.pendingUnsent;
    const bool sending = m_counts.inFlight() > 0;
    const bool pending = m_counts.pending > 0;

    // The name, the badge and the meta rows are few: built again on each read.
    auto* head = new QWidget(m_body);
    auto* headColumn = new QVBoxLayout(head);
    headColumn->setContentsMargins(0, 0, 0, 0);
    headColumn->setSpacing(8);
    auto* name = new QLabel(m_detail->flow.nombre(), head);
    name->setObjectName(QStringLiteral("detailFlowName"));
    name->setWordWrap(true);
    setTextRole(name, TextRole::headlineSmall);
    headColumn->addWidget(name);
    if (run.adapterUsed() == QStringLiteral("logging")) {
        auto* badge = new TestModeBadge(QStringLiteral("Ejecución en modo prueba"), head);
        badge->setObjectName(QStringLiteral("runTestModeBadge"));
        headColumn->addWidget(badge, 0, Qt::AlignLeft);
    }
    auto addMeta = [&](const QString& label, QWidget* value) {
        auto* row = new QHBoxLayout;
        auto* caption = mutedText(label, head);
        caption->setFixedWidth(160);
        row->addWidget(caption);
        // This name is how metaValue finds the value, so a changed label changes the lookup too.
        // It also replaces the name makeRunStatusPill gave.
        value->setObjectName(QStringLiteral("meta_") + label);
        row->addWidget(value, 0, Qt::AlignLeft | Qt::AlignVCenter);
        row->addStretch(1);
        headColumn->addLayout(row);
    };
    addMeta(QStringLiteral("Programado para"), new QLabel(formatRunDate(run.scheduledFor()), head));
    addMeta(QStringLiteral("Iniciado"),
            new QLabel(run.startedAt() ? formatRunDateTimeLocal(*run.startedAt()) : QStringLiteral("-"), head));
    // A run is finished once every message has its outcome.
    addMeta(QStringLiteral("Finalizado"), new QLabel(run.finishedAt() && !sending && !pending
                                                         ? formatRunDateTimeLocal(*run.finishedAt())
                                                         : QStringLiteral("-"),
                                                     head));
    addMeta(QStringLiteral("Estado"), makeRunStatusPill(run.status(), head, sending, pending));
    // For a skipped run the error field carries the reason for skipping, so it goes through
    // skipReasonLabel. Other statuses get no such row.
    if (run.status() == FlowRunStatus::skipped && run.error() && !run.error()->isEmpty())
        addMeta(QStringLiteral("Razón"), new QLabel(skipReasonLabel(*run.error()), head));
    auto* column = static_cast<QVBoxLayout*>(m_body->layout());
    if (m_head) {
        column->replaceWidget(m_head, head);
        // Deleted at once, not later: the old and the new head hold children with the same object
        // names, and findChild could return a value of the old one.
        delete m_head;
    } else {
        column->insertWidget(0, head);
    }
    m_head = head;
    m_summary->setText(runSummaryText(m_counts));

    // The rows, laid out off the window's thread, replace the shown ones in one step; the reader's
    // place in the list is kept.
    const int scrolled = m_results->verticalScrollBar()->value();
    m_model->setLayout(std::move(layout));
    // The rows must be open before the scroll position is set. With closed groups the scroll range
    // is shorter and the old value would be cut to it.
    m_results->expandAll();
    m_results->verticalScrollBar()->setValue(scrolled);
    updateButtons();
    // Only the first good read has to leave the spinner, or the error of a failed first read;
    // afterwards the body stays the current page.
    if (first)
        m_states->setCurrentWidget(m_body);
}

void FlowRunDetailPage::updateButtons()
{
    // The buttons do not exist until the first read has been applied.
    if (!m_rerun)
        return;
    const bool sending = isSending();
    m_rerun->setEnabled(!m_running && !sending);
    // Held messages that never went out count as well: with none failed or unknown but three such
    // ones, the button is on. The same groups are gathered by resendPending.
    m_resendPending->setEnabled(!m_running && !sending && m_counts.failed + m_counts.unknown + m_pendingUnsent > 0);
    m_rerun->setToolTip(sending ? QStringLiteral("Esperá a que terminen de salir los mensajes de esta ejecución.")
                                : QString());
    // The row buttons are painted, not widgets, so their dimming changes only when the view is
    // drawn again.
    m_results->viewport()->update();
}

QRect FlowRunDetailPage::resendButtonRect(qint64 outgoingId) const
{
    if (!m_model)
        return {};
    const QModelIndex found = m_model->indexOfResendable(outgoingId);
    if (!found.isValid())
        return {};
    // Scrolled first, since the rectangle asked for next is relative to the visible part of the
    // view and would otherwise be out of date.
    m_results->scrollTo(found);
    return ResultRowDelegate::buttonRect(m_results->visualRect(found));
}

void FlowRunDetailPage::resend(qint64 outgoingId)
{
    if (m_running || !m_deps.resend || !m_detail)
        return;
    const auto message = std::find_if(m_detail->outgoing.cbegin(), m_detail->outgoing.cend(),
                                      [outgoingId](const OutgoingMessage& m) { return m.id == outgoingId; });
    // A message still to send may be sent by hand only if it is held back. Otherwise it is already
    // on its way by itself and a resend would be a second copy.
    const bool neverSent = message != m_detail->outgoing.cend() && message->state == OutgoingState::toSend
        && m_detail->pending.contains(outgoingId);
    if (message == m_detail->outgoing.cend() || !(message->resendable() || neverSent))
        return;
    // Set before the coroutine starts, so a second click during its questions or sends is refused
    // at the top.
    setRunning(true);
    // One of unknown outcome goes only after its own confirmation.
    QList<qint64> confirmed;
    QList<qint64> unknown;
    (message->state == OutgoingState::unknown ? unknown : confirmed).append(outgoingId);
    // The last argument leaves out the group question: the click on the row is consent enough for
    // a failed message, while one of unknown outcome is still asked about.
    fireAndForget(executeResend(this, m_deps, confirmed, unknown, false));
}

void FlowRunDetailPage::resendPending()
{
    // Refused while messages are going out, the same condition under which updateButtons turns the
    // button off.
    if (m_running || !m_deps.resend || !m_detail || isSending())
        return;
    QList<qint64> failed;
    QList<qint64> unknown;
    for (const OutgoingMessage& message : m_detail->outgoing) {
        // A pending one that never went out did not reach its client either.
        if (message.state == OutgoingState::failed
            || (message.state == OutgoingState::toSend && m_detail->pending.contains(message.id)))
            failed.append(message.id);
        else if (message.state == OutgoingState::unknown)
            unknown.append(message.id);
    }
    if (failed.isEmpty() && unknown.isEmpty())
        return;
    setRunning(true);
    // Both lists go together so that the first question can mention the second group.
    fireAndForget(executeResend(this, m_deps, failed, unknown, true));
}

QCoro::Task<void> FlowRunDetailPage::executeResend(QPointer<FlowRunDetailPage> self, FlowScreensDeps deps,
                                                   QList<qint64> pendingIds, QList<qint64> unknownIds,
                                                   bool confirmPending)
{
    // Ids get here only after the checks below: not reached by another run, then confirmed in
    // their own group. Nothing outside this list is sent.
    QList<qint64> chosen;
    // A client that another run of the flow (a re-run, a run by hand) already got the month's
    // message to gets no second copy from here; the question says how many are left out.
    QString skippedNote;
    std::optional<QString> notResent;
    if (self && self->m_detail) {
        const QString period = runPeriodLabel(self->m_detail->run.scheduledFor());
        QCoro::Task<QSet<qint64>> read = deps.service->reachedByOtherRuns(self->m_runId);
        QCoro::Task<ScreenRead<QSet<qint64>>> reading =
            runScreenRead(QStringLiteral("FlowRunDetailPage.resend reached"), std::move(read));
        const ScreenRead<QSet<qint64>> reached = co_await std::move(reading);
        if (reached.failure) {
            // Without knowing, nothing goes.
            notResent = QStringLiteral("No se pudo reenviar: ") + humaniseError(exceptionText(reached.failure));
            // Emptying both lists makes the two questions and the sending loop fall through to the
            // message at the end.
            pendingIds.clear();
            unknownIds.clear();
        } else {
            // Counted before the removal to learn how many were left out. Of 5 failed and 2
            // unknown, with 2 and 1 reached elsewhere, 3 and 1 remain and skipped is 7 - 4 = 3.
            const qsizetype asked = pendingIds.size() + unknownIds.size();
            const auto leftOut = [&](qint64 id) { return reached.value->contains(id); };
            pendingIds.removeIf(leftOut);
            unknownIds.removeIf(leftOut);
            const qsizetype skipped = asked - pendingIds.size() - unknownIds.size();
            // With nobody left there is no question to attach the note to, so the reason is told
            // on its own at the end.
            if (skipped > 0 && pendingIds.isEmpty() && unknownIds.isEmpty())
                notResent = skipped == 1
                    ? QStringLiteral("No se reenvió: el cliente ya recibió el mensaje de %1 en otra ejecución de este "
                                     "flujo.")
                          .arg(period)
                    : QStringLiteral("No se reenvió nada: los %1 clientes ya recibieron el mensaje de %2 en otra "
                                     "ejecución de este flujo.")
                          .arg(skipped)
                          .arg(period);
            else if (skipped == 1)
                skippedNote = QStringLiteral(" 1 cliente no se incluye: ya recibió el mensaje de %1 en otra ejecución "
                                             "de este flujo.")
                                  .arg(period);
            else if (skipped > 1)
                skippedNote = QStringLiteral(" %1 clientes no se incluyen: ya recibieron el mensaje de %2 en otra "
                                             "ejecución de este flujo.")
                                  .arg(skipped)
                                  .arg(period);
        }
    }
    // The failed ones never reached their client: one confirmation for all of them.
    if (!pendingIds.isEmpty()) {
        // True from the start only when no question is wanted. If one is wanted but the page is
        // gone, it stays false and nothing is sent.
        bool go = !confirmPending;
        if (confirmPending && self) {
            QString text = QStringLiteral("Se reenvía %1 que no le llegó a su cliente (falló o nunca salió).")
                               .arg(messagesText(pendingIds.size()));
            if (pendingIds.size() > 1)
                text = QStringLiteral("Se reenvían %1 que no les llegaron a sus clientes (fallaron o nunca salieron).")
                           .arg(messagesText(pendingIds.size()));
            // Takes the note and leaves it empty, so it appears in one question only. When there
            // are no failed ones, it is still there for the question about the unknown ones.
            text += std::exchange(skippedNote, QString());
            if (!unknownIds.isEmpty())
                text += QStringLiteral(" Los de resultado desconocido (%1) se confirman aparte.").arg(unknownIds.size());
            Confirmation question;
            question.objectName = QStringLiteral("resendPendingDialog");
            question.title = QStringLiteral("Reenviar los pendientes");
            question.text = text;
            question.confirmLabel = QStringLiteral("Reenviar %1").arg(messagesText(pendingIds.size()));
            auto asking = askConfirmation(self, question);
            go = co_await std::move(asking);
            if (!go)
                unknownIds.clear(); // called off altogether
        }
        if (go)
            chosen = pendingIds;
    }
    // Those whose outcome is unknown, listed apart: the client may already have them.
    if (!unknownIds.isEmpty() && self && self->m_detail) {
        QStringList names;
        // The names are gathered in the order of the detail's messages, the order in which the
        // page knows them, not in that of the ids.
        const QSet<qint64> asked(unknownIds.cbegin(), unknownIds.cend());
        for (const OutgoingMessage& message : self->m_detail->outgoing) {
            if (asked.contains(message.id))
                names << formatEntityScope(ClientScope{message.clientId}, self->m_detail->assignments,
                                           self->m_detail->clients, self->m_detail->services);
        }
        Confirmation question;
        question.objectName = QStringLiteral("resendUnknownDialog");
        question.title = unknownIds.size() == 1 ? QStringLiteral("¿Reenviar un mensaje de resultado desconocido?")
                                                : QStringLiteral("¿Reenviar mensajes de resultado desconocido?");
        question.text = unknownQuestion(names) + skippedNote;
        question.confirmLabel = QStringLiteral("Reenviar igual");
        auto asking = askConfirmation(self, question);
        const bool yes = co_await std::move(asking);
        // A refusal here drops only the unknown ones; the failed ones confirmed before remain
        // chosen.
        if (yes)
            chosen.append(unknownIds);
    }
    if (!self)
        co_return;
    // Called before the first send and only if there will be one; drainMetaErrorQueue gets the
    // same metaErrors after the last.
    if (deps.metaErrors.clear && !chosen.isEmpty())
        deps.metaErrors.clear();
    int sent = 0;
    std::exception_ptr firstFailure;
    // Messages go one at a time, and one that fails does not stop the rest. Only the first failure
    // is kept for the user, though each is logged.
    for (qsizetype i = 0; i < chosen.size(); ++i) {
        // Closing the page ends the series: the messages not yet reached are not sent.
        if (!self)
            co_return;
        // i counts from 0, so the second of five shows "(2/5)". A single message needs no
        // progress.
        if (chosen.size() > 1)
            self->m_resendPending->setText(QStringLiteral("Reenviando… (%1/%2)").arg(i + 1).arg(chosen.size()));
        try {
            QCoro::Task<void> send = deps.resend(chosen.at(i));
            co_await std::move(send);
            ++sent;
        } catch (...) {
            logScreenFailure(QStringLiteral("FlowRunDetailPage.resend"), std::current_exception());
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (!self)
        co_return;
    // At most one of the three outcomes is told. With five chosen and one failure the text begins
    // "Se reenviaron 4 de 5". If the user called everything off, nothing matches and the page
    // stays silent.
    if (notResent) {
        SnackBarRequest request;
        request.message = *notResent;
        SnackBarHost::of(self)->enqueue(request);
    } else if (firstFailure) {
        SnackBarRequest request;
        request.message = chosen.size() == 1
            ? QStringLiteral("No se pudo reenviar: ") + humaniseError(exceptionText(firstFailure))
            : QStringLiteral("Se reenviaron %1 de %2. No se pudo reenviar: ").arg(sent).arg(chosen.size())
                + humaniseError(exceptionText(firstFailure));
        SnackBarHost::of(self)->enqueue(request);
    } else if (!chosen.isEmpty()) {
        drainMetaErrorQueue(self.data(), deps.metaErrors);
    }
    // The progress text has to be undone here, as setRunning restores only the text of the re-run
    // button.
    self->m_resendPending->setText(QStringLiteral("Reenviar los pendientes"));
    self->setRunning(false);
    // The messages' new outcomes replace the rows they had; the page says it is done once they show.
    self->m_resendEnding = true;
    self->reloadSoon();
}

void FlowRunDetailPage::setRunning(bool running, const QString& rerunText)
{
    // Kept even before the buttons exist, because the guards of resend and rerun read it.
    m_running = running;
    if (!m_rerun)
        return;
    // Resends pass no text, so the re-run button keeps its usual label while it is disabled.
    m_rerun->setText(running && !rerunText.isEmpty() ? rerunText : QStringLiteral("Re-correr"));
    updateButtons();
}

void FlowRunDetailPage::rerun()
{
    if (m_running || !m_detail || isSending())
        return;
    setRunning(true, QStringLiteral("Ejecutando…"));
    // The detail is copied into the coroutine, so a reload while the question is open does not
    // change what is being re-run.
    fireAndForget(executeRerun(this, m_deps, *m_detail));
}

QCoro::Task<void> FlowRunDetailPage::executeRerun(QPointer<FlowRunDetailPage> self, FlowScreensDeps deps,
                                                  FlowRunDetail detail)
{
    const qint64 flowId = detail.flow.id();
    // Stands for flows that send no messages, where the choice makes no difference and no question
    // is asked.
    RunRecipients recipients = RunRecipients::everyone;
    // A flow that sends messages may send someone the same one twice: the user chooses first.
    if (detail.sendsMessages) {
        // The counts are those of the run on screen, but the month is that of the new run, dated
        // by the clock. The two differ when an older run is run again.
        auto asking = askRerunRecipients(self, detail.outboxCounts(), runPeriodLabel(manualRunDate(*deps.clock)));
        const std::optional<RunRecipients> chosen = co_await std::move(asking);
        if (!self)
            co_return;
        // Called off: the buttons come back and rerunFinished is still sent, so a listener is not
        // left waiting.
        if (!chosen) {
            self->setRunning(false);
            Q_EMIT self->rerunFinished();
            co_return;
        }
        recipients = *chosen;
    }
    QCoro::Task<std::optional<qint64>> run =
        runFlowByHand(self.data(), deps, flowId, detail.flow.nombre(), QStringLiteral("No se pudo re-correr: "),
                      QStringLiteral("FlowRunDetailPage.rerun"), recipients);
    const std::optional<qint64> runId = co_await std::move(run);
    if (!self)
        co_return;
    // Ended before navigating, so the page is usable again if no run id came back and it stays
    // open.
    self->setRunning(false);
    Q_EMIT self->rerunFinished();
    // The run that was on screen stays as it was; the new one opens.
    if (runId)
        deps.navigate(QStringLiteral("/settings/flows/%1/runs/%2").arg(flowId).arg(*runId));
}

} // namespace tallyra
