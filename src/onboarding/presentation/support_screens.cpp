/*
 * Builds the support section: the page, the list of sent tickets, and the dialogs to write a
 * ticket and to view or delete one. A dialog's button starts a static coroutine that holds the
 * dialog by QPointer and runs the use case as a screen write; on success it closes the dialog,
 * reports on its parent and reloads the notifier. The notifier's changed signal makes the list
 * render again. After a failure, supportRetryOf decides whether a retry is offered and whether it
 * asks first, and m_outcomeUnknown carries that to the next attempt.
 */
#include "onboarding/presentation/support_screens.h"

#include "design_system/components/empty_state.h"
#include "design_system/components/form_dialog_parts.h"
#include "design_system/components/glyphs.h"
#include "design_system/feedback/confirm_dialog.h"
#include "design_system/feedback/dialog_await.h"
#include "design_system/feedback/error_state.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/feedback/screen_write.h"
#include "design_system/feedback/snack_bars.h"
#include "design_system/theme/styling.h"
#include "design_system/theme/theme.h"
#include "onboarding/application/support_state.h"
#include "onboarding/application/support_use_cases.h"
#include "onboarding/presentation/crash_prompt_dialog.h"
#include "shared/logging/fire_and_forget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tallyra {

namespace {

// Holds the row's position in the notifier's list. The delegate looks the ticket up by it, so the
// model's items need no copy of the ticket.
enum TicketRole { ticketIndexRole = Qt::UserRole + 1 };

// The four named categories return from the switch; `other` breaks out and meets a value outside
// the enumeration at the info glyph below, so a row or a detail header is not left without an
// icon.
Glyph categoryGlyph(TicketCategory category)
{
    switch (category) {
    case TicketCategory::bug:
        return Glyph::bugReport;
    case TicketCategory::question:
        return Glyph::help;
    case TicketCategory::feature:
        return Glyph::lightbulb;
    case TicketCategory::billing:
        return Glyph::receiptLong;
    case TicketCategory::other:
        break;
    }
    return Glyph::info;
}

struct ChipColours {
    QColor background;
    QColor text;
};

// New, open and closed tickets take their pair from the current scheme, while awaitingUser
// (orange) and resolved (green) keep fixed colours in whichever theme is active. The scheme is
// read at each call, so a row picks up a changed theme on its next paint.
ChipColours statusColours(TicketStatus status)
{
    const ColorScheme& scheme = Theme::current().scheme();
    switch (status) {
    case TicketStatus::newTicket:
        return {scheme.primaryContainer, scheme.onPrimaryContainer};
    case TicketStatus::open:
        return {scheme.secondaryContainer, scheme.onSecondaryContainer};
    case TicketStatus::awaitingUser:
        return {QColor(0xFF, 0xF3, 0xE0), QColor(0xE6, 0x51, 0x00)};
    case TicketStatus::resolved:
        return {QColor(0xE8, 0xF5, 0xE9), QColor(0x1B, 0x5E, 0x20)};
    case TicketStatus::closed:
        break;
    }
    return {scheme.surfaceContainerHighest, scheme.onSurfaceVariant};
}

// The object name has to match the one in the style sheet's selector, or the rule would not apply.
// QColor::name() writes #rrggbb, so the green of a resolved ticket goes in as #e8f5e9 with text in
// #1b5e20.
QLabel* statusChip(TicketStatus status, QWidget* parent)
{
    auto* chip = new QLabel(ticketStatusLabel(status), parent);
    chip->setObjectName(QStringLiteral("ticketStatusChip"));
    const ChipColours colours = statusColours(status);
    chip->setStyleSheet(QStringLiteral("QLabel#ticketStatusChip { background-color: %1; color: %2; border-radius: 8px; "
                                       "padding: 2px 8px; font-size: 11px; }")
                            .arg(colours.background.name(), colours.text.name()));
    return chip;
}

// Without a parent there is no widget to ask for its pixel ratio, so the pixmap is drawn for 1.0.
// The ratio is read once, here; the fixed size keeps a layout from stretching the label around the
// glyph.
QLabel* glyphLabel(Glyph glyph, int size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(glyphPixmap(glyph, size, color, parent ? parent->devicePixelRatioF() : 1.0));
    label->setFixedSize(size, size);
    return label;
}

// Shortens beyond 50 characters, and then to 47 plus the ellipsis, which is a single character: a
// subject of 51 becomes 48 long, and one of exactly 50 is shown whole.
QString snackSubject(const QString& subject)
{
    return subject.size() > 50 ? subject.left(47) + QStringLiteral("…") : subject;
}


QLabel* counterLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    setTextRole(label, TextRole::bodySmall);
    setTextTone(label, TextTone::muted);
    label->setAlignment(Qt::AlignRight);
    return label;
}

// Starts hidden, so a fresh form does not open with errors; NewTicketDialog::submit sets the text
// and shows it.
QLabel* fieldErrorLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    setTextRole(label, TextRole::bodySmall);
    setTextTone(label, TextTone::error);
    label->hide();
    return label;
}

// One row of the list: the category icon, the subject over "#id · date", and the status chip.
class TicketRowDelegate final : public QStyledItemDelegate {
public:
    // Keeps a bare pointer to the notifier's own list. The notifier therefore has to outlive the
    // view, and paint sees the list as it is now, not as it was when the model was filled.
    explicit TicketRowDelegate(const QList<MyTicketSummary>* tickets, QObject* parent)
        : QStyledItemDelegate(parent), m_tickets(tickets)
    {
    }

    // Shared with MyTicketsList::render, which multiplies it by the number of tickets to size the
    // view. A row laid out at another height would leave a gap or cut off the last rows.
    static constexpr int kRowHeight = 60;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), kRowHeight};
    }

    // Draws the row without calling the base class, so the style's selection and focus marks do
    // not appear. The chip is measured first and the text gets what is left. In a row 400 wide,
    // area starts at 12 and is 376 wide, so the chip can take at most 376 / 3 = 125.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int row = index.data(ticketIndexRole).toInt();
        // The notifier's list can change before the model is rebuilt from it, and a paint in
        // between may ask for a row the list no longer has. Such a row is left blank.
        if (row < 0 || row >= m_tickets->size())
            return;
        const MyTicketSummary& ticket = m_tickets->at(row);
        const ColorScheme& scheme = Theme::current().scheme();
        // Pairs with the restore at the end, because the view goes on to use the same painter for
        // the next row. The early return above comes before it and leaves nothing to undo.
        painter->save();
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(option.rect, QColor(scheme.onSurface.red(), scheme.onSurface.green(),
                                                  scheme.onSurface.blue(), 15));
        const QRect area = option.rect.adjusted(12, 0, -12, 0);
        const QPixmap icon = glyphPixmap(categoryGlyph(ticket.category), 22, scheme.primary,
                                                painter->device()->devicePixelRatioF());
        painter->drawPixmap(area.left(), area.center().y() - 11, icon);

        // The chip at the right, at most a third of the row.
        QFont chipFont = option.font;
        chipFont.setPixelSize(11);
        const QFontMetrics chipMetrics(chipFont);
        // A little slack over the measured width: rounding must never elide a short label.
        const int chipWidth = std::min(chipMetrics.horizontalAdvance(ticketStatusLabel(ticket.status)) + 20,
                                       area.width() / 3);
        // QRect::right() is left + width - 1, so an area from 12 that is 376 wide ends at 387. A
        // label 50 wide makes a chip of 70, which starts at 317. It is 22 high and starts 11 above
        // the centre, level with the icon.
        const QRect chip(area.right() - chipWidth, area.center().y() - 11, chipWidth, 22);
        const ChipColours colours = statusColours(ticket.status);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colours.background);
        painter->drawRoundedRect(chip, 8, 8);
        painter->setFont(chipFont);
        painter->setPen(colours.text);
        // The inset of 6 on both sides leaves chipWidth - 12 for the label, the same width that
        // elidedText gets. A label of 50 in a chip of 70 has 58 and is shown whole; the ellipsis
        // is for a chip capped at a third of the row.
        painter->drawText(chip.adjusted(6, 0, -6, 0), Qt::AlignCenter,
                          chipMetrics.elidedText(ticketStatusLabel(ticket.status), Qt::ElideRight, chipWidth - 12));

        // Starts 36 in, past the icon of 22, and ends 12 before the chip: the 48 taken off is 36 +
        // 12. With the chip at 317 and area at 12 the width is 257, from 48 up to 305. A row of 60
        // leaves a height of 44, halved below into two lines of 22.
        const QRect text(area.left() + 36, area.top() + 8, chip.left() - area.left() - 48, area.height() - 16);
        QFont subjectFont = option.font;
        subjectFont.setWeight(QFont::Medium);
        painter->setFont(subjectFont);
        painter->setPen(scheme.onSurface);
        const QFontMetrics subjectMetrics(subjectFont);
        painter->drawText(text.adjusted(0, 0, 0, -text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                          subjectMetrics.elidedText(ticket.subject, Qt::ElideRight, text.width()));
        painter->setFont(option.font);
        painter->setPen(scheme.onSurfaceVariant);
        const QString line = QStringLiteral("#") + shortTicketId(ticket.id) + QStringLiteral(" · ")
                             + ticketTime(ticket.createdAt);
        painter->drawText(text.adjusted(0, text.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(option.font).elidedText(line, Qt::ElideRight, text.width()));
        painter->setPen(scheme.outlineVariant);
        // Uses option.rect instead of area, so the divider reaches both edges of the row.
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }

private:
    const QList<MyTicketSummary>* m_tickets;
};

} // namespace

// An id of 8 characters or fewer comes back whole; "ab12cd34ef" becomes "ab12cd34". The list shows
// this form, the detail dialog the full id.
QString shortTicketId(const QString& id)
{
    return id.size() > 8 ? id.left(8) : id;
}

// Works in steps of 1024, and a bound belongs to the larger unit: 1536 bytes give 1536 / 1024 =
// "1.5 KB" and 2621440 give "2.5 MB". A value under 1024 is printed without a decimal. The decimal
// mark is a dot whatever the locale.
QString formatTicketBytes(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576)
        return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

// Converting to local time can move the date: a ticket created at 02:30 UTC on 1 March reads as
// 23:30 of the day before at UTC-3. In the format, MM is the month and mm the minutes. An invalid
// time gives an empty string.
QString ticketTime(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

// Starts the reload and returns without waiting. The outcome reaches the screens through the
// notifier's changed signal, which MyTicketsList renders from, so callers need no result here.
// `tickets` must not be null.
void reloadMyTickets(MyTicketsNotifier* tickets)
{
    fireAndForget(tickets->reload());
}

// The support errors' messages are Spanish sentences, except a transport failure's, which names
// the technical cause: that one gets the network sentence (the cause is logged).
QString supportFailureText(const std::exception_ptr& failure, const QString& fallback)
{
    // Rethrowing is how the stored exception's type is found, so `failure` must hold one; an empty
    // pointer is undefined behaviour. The first matching handler wins: a specific type has to stay
    // above a broader one such as SupportError, or its own sentence would give way to the plain
    // message.
    try {
        std::rethrow_exception(failure);
    } catch (const TicketSubmitTimeoutError&) {
        return QStringLiteral("Soporte no respondió a tiempo: no se sabe si el ticket llegó. Si lo enviás de nuevo, "
                              "puede que quede repetido.");
    } catch (const TicketSubmitNoAnswerError&) {
        return QStringLiteral("Se cortó la conexión antes de que soporte respondiera: no se sabe si el ticket llegó. "
                              "Si lo enviás de nuevo, puede que quede repetido.");
    } catch (const TicketDeleteNoAnswerError&) {
        return QStringLiteral("Se cortó la conexión antes de que soporte respondiera: no se sabe si el ticket se "
                              "eliminó.");
    } catch (const TicketDeleteNotSentError&) {
        // A delete that was not sent has no sentence here, so the caller's fallback stands.
        // Through supportWrite that fallback is empty, which leaves the wording to the write's
        // errorText.
        return fallback;
    } catch (const TicketSubmitNetworkError&) {
        return QStringLiteral("No se pudo enviar: no hay conexión con el servidor de soporte. Revisá tu conexión a "
                              "internet y volvé a intentar; lo que escribiste sigue acá.");
    } catch (const SupportError& error) {
        return error.message();
    } catch (...) {
        return fallback;
    }
}

// Ties two results to one failure: errorTextFor words it for the user and also stores its kind in
// `retry`. The caller keeps the same shared pointer and reads it in onError, so onError has to run
// after errorTextFor. Capturing the pointer by value keeps its target alive as long as the write,
// even past the caller's scope.
ScreenWrite supportWrite(QString context, QString errorText, std::shared_ptr<SupportRetry> retry)
{
    ScreenWrite write;
    write.context = std::move(context);
    write.errorText = std::move(errorText);
    write.errorTextFor = [retry](const std::exception_ptr& failure) {
        *retry = supportRetryOf(failure);
        return supportFailureText(failure, QString());
    };
    // Leaves the showing to the caller's onError, so send and remove both set one before they run
    // the write.
    write.display = WriteErrorDisplay::callback;
    return write;
}

// Sorts a failure by what a second attempt could do. With no answer the first may have worked, so
// askFirst. Invalid data, a rate limit or a ticket that is not found would meet the same refusal
// if repeated at once, so none. Whatever is left, including exceptions from outside the support
// code, gets again.
SupportRetry supportRetryOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const TicketSubmitNoAnswerError&) {
        return SupportRetry::askFirst;
    } catch (const TicketDeleteNoAnswerError&) {
        return SupportRetry::askFirst;
    } catch (const TicketValidationError&) {
        return SupportRetry::none;
    } catch (const TicketSubmitValidationError&) {
        return SupportRetry::none;
    } catch (const TicketSubmitRateLimitedError&) {
        return SupportRetry::none;
    } catch (const TicketNotFoundError&) {
        return SupportRetry::none;
    } catch (...) {
        return SupportRetry::again;
    }
}

// The question and the task are locals of the coroutine and live in its frame until the user
// answers. The wait does not block the event loop, so a caller has to check afterwards that its
// own dialog still exists.
QCoro::Task<bool> confirmTicketResend(QWidget* parent)
{
    Confirmation question;
    question.objectName = QStringLiteral("resendTicketConfirm");
    question.title = QStringLiteral("¿Enviar el ticket de nuevo?");
    question.text = QStringLiteral("No se sabe si el envío anterior llegó: puede que soporte ya tenga el ticket y lo "
                                   "reciba dos veces.");
    question.confirmLabel = QStringLiteral("Enviar de nuevo");
    auto ask = askConfirmation(parent, question);
    co_return co_await std::move(ask);
}

// Asks less of the user than the resend question: a repeated delete cannot create a second ticket,
// and if the desk has already removed this one, the attempt ends as not found, for which
// supportRetryOf offers no further retry.
QCoro::Task<bool> confirmTicketDeleteAgain(QWidget* parent)
{
    Confirmation question;
    question.objectName = QStringLiteral("redeleteTicketConfirm");
    question.title = QStringLiteral("¿Eliminar el ticket de nuevo?");
    question.text = QStringLiteral("No se sabe si el pedido anterior llegó: puede que soporte ya haya eliminado el "
                                   "ticket.");
    question.confirmLabel = QStringLiteral("Eliminar de nuevo");
    question.confirmVariant = ButtonVariant::danger;
    auto ask = askConfirmation(parent, question);
    co_return co_await std::move(ask);
}

// The button must not have a layout yet, since a widget accepts just one. The layout centres the
// spinner over the button without moving the button's own text and icon, so whoever shows the
// spinner clears those too, as setSubmitting does.
Spinner* addButtonSpinner(QPushButton* button)
{
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new Spinner(16, 2.0, button);
    spinner->hide();
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    return spinner;
}

// ---- New ticket ----

NewTicketDialog::NewTicketDialog(NewTicketSources sources, QWidget* parent)
    : QDialog(parent), m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("newTicketDialog"));
    setWindowTitle(QStringLiteral("Abrir nuevo ticket"));
    setMaximumWidth(560);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenHeight = screen ? screen->availableGeometry().height() : 800;
    // Nine tenths of the free screen height, kept between 420 and 720. A height of 600 gives 540;
    // 1080 would give 972 and is cut to 720; 400 would give 360 and is raised to 420. With no
    // screen the assumed 800 gives 720.
    setMaximumHeight(std::clamp(screenHeight * 9 / 10, 420, 720));
    const ColorScheme& scheme = Theme::current().scheme();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 12);
    auto* header = new QHBoxLayout;
    header->addWidget(glyphLabel(Glyph::mail, 24, scheme.primary, this));
    auto* title = new QLabel(QStringLiteral("Abrir nuevo ticket"), this);
    setTextRole(title, TextRole::titleLarge);
    header->addWidget(title, 1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("ticketClose"));
    close->setIcon(glyphIcon(Glyph::close, scheme.onSurfaceVariant));
    close->setToolTip(QStringLiteral("Cerrar"));
    close->setAutoRaise(true);
    // This button stays enabled during a send, unlike m_cancel. The dialog can therefore be closed
    // and deleted while the send is suspended, which is why send holds it by QPointer.
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    outer->addLayout(header);

    // The fields scroll, while the header above and the footer below sit outside the scroll area:
    // on a low screen the list of missing items, the send error and the buttons stay in view.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* form = new QWidget(scroll);
    auto* column = new QVBoxLayout(form);
    column->setSpacing(6);

    column->addWidget(new QLabel(QStringLiteral("Asunto *"), form));
    m_subject = new QLineEdit(form);
    m_subject->setObjectName(QStringLiteral("ticketSubject"));
    m_subject->setPlaceholderText(QStringLiteral("Ej: El flujo de cobro no envió el mensaje"));
    // The field cuts longer input itself, pasted text included, so the length test in subjectError
    // is a second guard and not the usual path.
    m_subject->setMaxLength(kTicketSubjectMax);
    column->addWidget(m_subject);
    m_subjectError = fieldErrorLabel(form);
    m_subjectCounter = counterLabel(form);
    auto* subjectFoot = new QHBoxLayout;
    subjectFoot->addWidget(m_subjectError, 1);
    subjectFoot->addWidget(m_subjectCounter);
    column->addLayout(subjectFoot);

    column->addWidget(new QLabel(QStringLiteral("Tipo de consulta"), form));
    m_category = new QComboBox(form);
    m_category->setObjectName(QStringLiteral("ticketCategory"));
    // The enumerator travels as the item's int data and startSend casts it back, so the order and
    // the wording of the entries can change without affecting the draft.
    for (const TicketCategory category : allTicketCategories())
        m_category->addItem(ticketCategoryLabel(category), int(category));
    column->addWidget(m_category);

    column->addWidget(new QLabel(QStringLiteral("Descripción *"), form));
    m_description = new QPlainTextEdit(form);
    m_description->setObjectName(QStringLiteral("ticketDescription"));
    m_description->setPlaceholderText(QStringLiteral("Contá qué pasó, en qué sección estabas, qué esperabas que pasara."));
    // Four lines of the field's font plus 16 of room: a line spacing of 17 gives 17 * 4 + 16 = 84.
    // Longer text scrolls inside the field.
    m_description->setFixedHeight(m_description->fontMetrics().lineSpacing() * 4 + 16);
    column->addWidget(m_description);
    m_descriptionError = fieldErrorLabel(form);
    m_descriptionCounter = counterLabel(form);
    auto* descriptionFoot = new QHBoxLayout;
    descriptionFoot->addWidget(m_descriptionError, 1);
    descriptionFoot->addWidget(m_descriptionCounter);
    column->addLayout(descriptionFoot);

    auto* reporter = new QHBoxLayout;
    reporter->setSpacing(12);
    auto* emailColumn = new QVBoxLayout;
    emailColumn->addWidget(new QLabel(QStringLiteral("Tu email"), form));
    m_email = new QLineEdit(form);
    m_email->setObjectName(QStringLiteral("ticketEmail"));
    m_email->setPlaceholderText(QStringLiteral("nombre@estudio.com.ar"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    emailColumn->addWidget(m_email);
    auto* nameColumn = new QVBoxLayout;
    nameColumn->addWidget(new QLabel(QStringLiteral("Tu nombre / estudio"), form));
    m_name = new QLineEdit(form);
    m_name->setObjectName(QStringLiteral("ticketName"));
    m_name->setPlaceholderText(QStringLiteral("Estudio Contable Trelluz"));
    nameColumn->addWidget(m_name);
    reporter->addLayout(emailColumn, 1);
    reporter->addLayout(nameColumn, 1);
    column->addLayout(reporter);

    // No log is attached by this version, so the form offers none.
    m_consent = new QCheckBox(QStringLiteral("Acepto el envío de estos datos (Ley 25.326)"), form);
    m_consent->setObjectName(QStringLiteral("consent_checkbox"));
    column->addSpacing(6);
    column->addWidget(m_consent);
    auto* consentHint = new QLabel(QStringLiteral("Tus datos solo se usan para responder tu consulta."), form);
    setTextRole(consentHint, TextRole::bodySmall);
    setTextTone(consentHint, TextTone::muted);
    consentHint->setContentsMargins(24, 0, 0, 0);
    column->addWidget(consentHint);
    column->addStretch(1);
    scroll->setWidget(form);
    outer->addWidget(scroll, 1);

    outer->addWidget(makeDivider(Qt::Horizontal, this));
    m_missing = new QLabel(this);
    m_missing->setObjectName(QStringLiteral("ticketMissing"));
    m_missing->setAlignment(Qt::AlignRight);
    m_missing->setWordWrap(true);
    setTextTone(m_missing, TextTone::error);
    QFont italic = m_missing->font();
    italic.setItalic(true);
    m_missing->setFont(italic);
    outer->addWidget(m_missing);
    auto* sendErrorRow = new QHBoxLayout;
    m_sendError = new QLabel(this);
    m_sendError->setObjectName(QStringLiteral("ticketSendError"));
    m_sendError->setWordWrap(true);
    setTextTone(m_sendError, TextTone::error);
    m_sendError->hide();
    sendErrorRow->addWidget(m_sendError, 1);
    m_sendRetry = new QPushButton(QStringLiteral("Reintentar"), this);
    m_sendRetry->setObjectName(QStringLiteral("ticketSendRetry"));
    m_sendRetry->setIcon(glyphIcon(Glyph::refresh, scheme.primary));
    setButtonVariant(m_sendRetry, ButtonVariant::text);
    // A QPushButton in a QDialog is auto-default unless told otherwise, and Enter could then press
    // this one and send the ticket again.
    m_sendRetry->setAutoDefault(false);
    m_sendRetry->hide();
    connect(m_sendRetry, &QPushButton::clicked, this, [this] { submit(); });
    sendErrorRow->addWidget(m_sendRetry, 0, Qt::AlignTop);
    outer->addLayout(sendErrorRow);
    const FormDialogActions actions = addFormDialogActions(
        this, outer, QStringLiteral("Enviar ticket"), QStringLiteral("ticketCancel"), QStringLiteral("submit_button"));
    m_cancel = actions.cancel;
    m_submit = actions.confirm;
    // Enter in the subject must not send a half-written ticket.
    m_submit->setDefault(false);
    // Clearing the default alone is not enough: QDialog can still pick an auto-default button as
    // the one that Enter presses.
    m_submit->setAutoDefault(false);
    m_submit->setIcon(glyphIcon(Glyph::send, scheme.onPrimary));
    // setSubmitting empties the text and the icon while the spinner shows. The minimum width keeps
    // the button from shrinking at that moment and shifting the footer.
    m_submit->setMinimumWidth(150);
    m_spinner = addButtonSpinner(m_submit);
    connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });

    connect(m_subject, &QLineEdit::textChanged, this, [this] { refreshFooter(); });
    connect(m_description, &QPlainTextEdit::textChanged, this, [this] {
        // The field's own limit: what is pasted beyond 5000 characters is dropped.
        if (m_description->toPlainText().size() > kTicketDescriptionMax) {
            QTextCursor cursor = m_description->textCursor();
            // setPlainText emits textChanged again, so this handler runs once more, nested. By
            // then the text is exactly at the limit and fails the test above, which ends the
            // recursion.
            m_description->setPlainText(m_description->toPlainText().left(kTicketDescriptionMax));
            // setPlainText leaves the field's cursor at the start. Moving it to the end lets the
            // user go on after the text that was kept.
            cursor.movePosition(QTextCursor::End);
            m_description->setTextCursor(cursor);
        }
        refreshFooter();
    });
    connect(m_consent, &QCheckBox::toggled, this, [this] { refreshFooter(); });
    connect(m_category, &QComboBox::currentIndexChanged, this, [this] { refreshFooter(); });
    // Called once the widgets it reads and writes exist. It sets the counters, disables the submit
    // button and lists what the empty form lacks.
    refreshFooter();
    // A maximum of 540 opens the dialog at 540; a maximum of 720 opens it at 640 and leaves room
    // to grow.
    resize(560, std::min(maximumHeight(), 640));
    // A QCoro task starts as soon as it is called, so hydrate runs up to its first suspension
    // inside this constructor. It therefore comes last, when the e-mail and name fields exist.
    fireAndForget(hydrate(this));
}

// Fills in the e-mail and the name from the studio's settings. It is static and takes the QPointer
// by value, so the pointer sits in the coroutine's frame and turns null if the dialog is destroyed
// during the load, where a plain `this` would dangle.
QCoro::Task<void> NewTicketDialog::hydrate(QPointer<NewTicketDialog> self)
{
    if (!self->m_sources.studioSettings)
        co_return;
    // Copied so that the loader outlives the dialog: the captures of a coroutine lambda live in
    // the function object, and would otherwise go away with m_sources while the read is suspended.
    std::function<QCoro::Task<StudioSettings>()> load = self->m_sources.studioSettings;
    std::optional<StudioSettings> settings;
    try {
        auto read = load();
        settings = co_await std::move(read);
    } catch (...) {
        // A failed read costs just the prefill: it is logged at a low level, `settings` stays
        // empty and the form remains usable.
        logScreenFailure(QStringLiteral("NewTicketDialog.hydrate"), std::current_exception(), LogLevel::fine);
    }
    // The dialog was alive when the load began, but the user may have closed it since.
    if (!self || !settings)
        co_return;
    // What the user already typed is never overwritten.
    if (self->m_email->text().isEmpty() && settings->email && !settings->email->address().isEmpty())
        self->m_email->setText(settings->email->address());
    // Tested apart from the e-mail, so typing in one field does not stop the other from being
    // filled. The text is not trimmed here: a single space counts as typed.
    if (self->m_name->text().isEmpty() && !settings->name.isEmpty())
        self->m_name->setText(settings->name);
}

// Works on trimmed text, so blanks do not fill a field: nine letters and five trailing spaces
// count as nine, short of the ten the message names. E-mail and name are optional and are not
// listed. refreshFooter joins the result for the label and the tooltip, while canSubmit needs it
// to be empty.
QStringList NewTicketDialog::missingFields() const
{
    QStringList missing;
    if (m_subject->text().trimmed().isEmpty())
        missing.append(QStringLiteral("asunto"));
    if (m_description->toPlainText().trimmed().size() < kTicketDescriptionMin)
        missing.append(QStringLiteral("descripción (mín. 10 caracteres)"));
    if (!m_consent->isChecked())
        missing.append(QStringLiteral("aceptar el envío de datos"));
    return missing;
}

// False during a send, so refreshFooter, which setSubmitting calls, disables the submit button for
// that time too.
bool NewTicketDialog::canSubmit() const
{
    return !m_submitting && missingFields().isEmpty();
}

// Judges the trimmed subject, so one made of spaces reads as empty. The message spells out the
// limit, so it has to change together with kTicketSubjectMax.
QString NewTicketDialog::subjectError() const
{
    const QString subject = m_subject->text().trimmed();
    if (subject.isEmpty())
        return QStringLiteral("El asunto es requerido.");
    if (subject.size() > kTicketSubjectMax)
        return QStringLiteral("Máximo 200 caracteres.");
    return {};
}

// Empty is tested before too short, so an untouched field reads as required. The length is the
// trimmed one, while the counter shows the raw one: "hola" with two trailing spaces counts 6 there
// and 4 here. The limits in the messages are plain text and must follow the constants.
QString NewTicketDialog::descriptionError() const
{
    const QString description = m_description->toPlainText().trimmed();
    if (description.isEmpty())
        return QStringLiteral("La descripción es requerida.");
    if (description.size() < kTicketDescriptionMin)
        return QStringLiteral("Mínimo 10 caracteres.");
    if (description.size() > kTicketDescriptionMax)
        return QStringLiteral("Máximo 5000 caracteres.");
    return {};
}

// Derives the whole footer from the fields and m_submitting and keeps nothing of its own. A caller
// therefore changes the state first and calls this afterwards.
void NewTicketDialog::refreshFooter()
{
    m_subjectCounter->setText(QStringLiteral("%1/%2").arg(m_subject->text().size()).arg(kTicketSubjectMax));
    m_descriptionCounter->setText(
        QStringLiteral("%1/%2").arg(m_description->toPlainText().size()).arg(kTicketDescriptionMax));
    // During a send the list is left empty, which hides the label: the button is disabled then
    // because of the send, not because something is missing.
    const QStringList missing = m_submitting ? QStringList() : missingFields();
    const bool able = canSubmit();
    m_missing->setVisible(!able && !m_submitting && !missing.isEmpty());
    m_missing->setText(QStringLiteral("Falta: ") + missing.join(QStringLiteral(" · ")) + QStringLiteral("."));
    m_submit->setEnabled(able);
    m_submit->setToolTip(able ? QString() : QStringLiteral("Falta: ") + missing.join(QStringLiteral(", ")));
}

// Called by startSend and by the write's onBusy, so the same value may arrive twice; that is
// harmless, as the calls set states instead of toggling them. m_submitting is stored first because
// refreshFooter reads it at the end.
void NewTicketDialog::setSubmitting(bool submitting)
{
    m_submitting = submitting;
    m_cancel->setEnabled(!submitting);
    m_submit->setText(submitting ? QString() : QStringLiteral("Enviar ticket"));
    m_submit->setIcon(submitting ? QIcon() : glyphIcon(Glyph::send, Theme::current().scheme().onPrimary));
    m_spinner->setVisible(submitting);
    refreshFooter();
}

// Serves the submit button and the retry button. refreshFooter does not disable the retry button,
// so the checks are made again here: the fields may have been emptied since the failure. Missing
// consent stops the send without a message beside the field, as the footer already lists it.
void NewTicketDialog::submit()
{
    const QString subjectMessage = subjectError();
    const QString descriptionMessage = descriptionError();
    m_subjectError->setText(subjectMessage);
    m_subjectError->setVisible(!subjectMessage.isEmpty());
    m_descriptionError->setText(descriptionMessage);
    m_descriptionError->setVisible(!descriptionMessage.isEmpty());
    if (m_submitting || !subjectMessage.isEmpty() || !descriptionMessage.isEmpty() || !m_consent->isChecked())
        return;
    // The last attempt may have reached the desk, and a plain send could leave two tickets.
    // Declining the question does not clear the flag, so the next click asks again.
    if (m_outcomeUnknown) {
        fireAndForget(confirmAndSubmit(this));
        return;
    }
    startSend();
}

// The dialog may be gone by the time the question is answered, so `self` is tested after the
// await. startSend reads the fields at that point, which means the ticket is sent as the form
// stands then.
QCoro::Task<void> NewTicketDialog::confirmAndSubmit(QPointer<NewTicketDialog> self)
{
    auto ask = confirmTicketResend(self.data());
    const bool again = co_await std::move(ask);
    if (self && again)
        self->startSend();
}

// The guard is repeated because confirmAndSubmit gets here after a wait, in which another send may
// have begun. The fields are copied into a draft, so later edits in the form do not change what is
// on its way.
void NewTicketDialog::startSend()
{
    if (m_submitting)
        return;
    SupportTicketDraft draft;
    draft.subject = m_subject->text().trimmed();
    draft.description = m_description->toPlainText().trimmed();
    draft.category = TicketCategory(m_category->currentData().toInt());
    const QString name = m_name->text().trimmed();
    const QString email = m_email->text().trimmed();
    // An optional field left blank goes out as absent, not as an empty string.
    draft.reporterName = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    draft.reporterEmail = email.isEmpty() ? std::nullopt : std::optional<QString>(email);
    draft.attachLogs = false;
    m_sendError->hide();
    m_sendRetry->hide();
    // Comes before the call to send, which starts running at once: a second click must already
    // find m_submitting set.
    setSubmitting(true);
    fireAndForget(send(this, std::move(draft)));
}

// The text is shown either way. The retry button stays hidden for a failure that would just
// repeat, such as a ticket refused as invalid.
void NewTicketDialog::showSendError(const QString& text, bool retryable)
{
    m_sendError->setText(text);
    m_sendError->show();
    m_sendRetry->setVisible(retryable);
}

// Runs one submission from the draft to its result. A failure is handled in onError, with the
// dialog left open for another attempt; a success closes the dialog, reports on its parent and
// reloads the list. The draft is taken by value, because a coroutine's parameters must outlive its
// first suspension.
QCoro::Task<void> NewTicketDialog::send(QPointer<NewTicketDialog> self, SupportTicketDraft draft)
{
    // Copied before the first suspension, because the notifier is still needed after the dialog
    // has been accepted.
    NewTicketSources sources = self->m_sources;
    // The snack bar goes on the dialog's parent, which outlives the dialog.
    QPointer<QWidget> host = self->parentWidget();
    // errorTextFor writes this value and onError reads it. Starting at again means that a failure
    // reported before it is sorted would still offer a retry.
    auto retry = std::make_shared<SupportRetry>(SupportRetry::again);
    ScreenWrite write = supportWrite(QStringLiteral("NewTicketDialog.submit"),
                                     QStringLiteral("Error inesperado al enviar el ticket. Intentá de nuevo."), retry);
    write.onError = [self, host, retry](const QString& text) {
        // On the page, as the success's: on the dialog it would float over its own buttons. The
        // sentence stays in the dialog after the snack bar is gone.
        showErrorSnackBar(host ? host.data() : self.data(), text);
        // askFirst makes the next submit ask. Another kind of failure clears the flag, so after a
        // definite refusal the next send goes straight out.
        self->m_outcomeUnknown = *retry == SupportRetry::askFirst;
        self->showSendError(text, *retry != SupportRetry::none);
    };
    write.onBusy = [self](bool busy) { self->setSubmitting(busy); };
    // The request starts here, as QCoro tasks run without being awaited. `draft` stays in this
    // frame, since its subject is needed for the success message.
    QCoro::Task<QString> sending = sources.submit->execute(draft);
    auto run = runScreenWriteFor(self.data(), std::move(write), std::move(sending));
    const std::optional<QString> sent = co_await std::move(run);
    if (!self)
        co_return;
    // No value means that the write failed and onError has dealt with it; the dialog stays open
    // with what was typed.
    if (!sent) {
        Q_EMIT self->submitFinished();
        co_return;
    }
    self->m_outcomeUnknown = false;
    // Closes the dialog, and SupportPage has set WA_DeleteOnClose on it. What follows therefore
    // works with host, draft and sources from this frame and leaves `self` alone.
    self->accept();
    if (host) {
        showSuccessSnackBar(host.data(), QStringLiteral("Ticket «") + snackSubject(draft.subject)
                                             + QStringLiteral("» enviado. Te respondemos por mail."));
    }
    reloadMyTickets(sources.tickets);
}

// ---- Own tickets ----

MyTicketsList::MyTicketsList(TicketListSources sources, QWidget* parent)
    : QWidget(parent), m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("myTicketsList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The desk did not answer: what is listed is only what this computer kept.
    m_notRefreshed = new QWidget(this);
    m_notRefreshed->setObjectName(QStringLiteral("ticketsNotRefreshed"));
    auto* notice = new QHBoxLayout(m_notRefreshed);
    notice->setContentsMargins(0, 0, 0, 0);
    auto* noticeText = new QLabel(QStringLiteral("No se pudo consultar a soporte: se muestran los tickets guardados en "
                                                 "esta computadora."),
                                  m_notRefreshed);
    noticeText->setObjectName(QStringLiteral("ticketsNotRefreshedText"));
    noticeText->setWordWrap(true);
    setTextTone(noticeText, TextTone::muted);
    notice->addWidget(noticeText, 1);
    auto* refresh = new QPushButton(QStringLiteral("Reintentar"), m_notRefreshed);
    refresh->setObjectName(QStringLiteral("ticketsRefreshRetry"));
    refresh->setIcon(glyphIcon(Glyph::refresh, Theme::current().scheme().primary));
    setButtonVariant(refresh, ButtonVariant::text);
    notice->addWidget(refresh, 0, Qt::AlignTop);
    m_notRefreshed->hide();
    layout->addWidget(m_notRefreshed);
    m_states = new QStackedWidget(this);
    layout->addWidget(m_states);

    // The order in which pages are added fixes their index: 0 spinner, 1 empty, 2 error, 3
    // tickets. render selects them by number, so a page inserted in between would shift the ones
    // after it.
    m_states->addWidget(centredSpinner(QStringLiteral("ticketsSpinner"), this));
    EmptyStateOptions empty;
    empty.message = QStringLiteral("No enviaste ningún ticket todavía. Cuando abras uno, va a aparecer acá.");
    auto* emptyState = new EmptyState(empty, this);
    emptyState->setObjectName(QStringLiteral("ticketsEmpty"));
    m_states->addWidget(emptyState);
    // The retry lambdas below capture the notifier itself, so they reload it without going through
    // this widget. It has to outlive the list.
    MyTicketsNotifier* tickets = m_sources.tickets;
    connect(refresh, &QPushButton::clicked, this, [tickets] { reloadMyTickets(tickets); });
    auto* error = new ErrorState(QStringLiteral("No se pudieron cargar tus tickets."),
                                 [tickets] { reloadMyTickets(tickets); }, this);
    error->setObjectName(QStringLiteral("ticketsError"));
    // ErrorState creates the button under its own name; it is looked up by that name and then
    // given this screen's name and icon. If the lookup finds nothing, the button simply stays as
    // ErrorState made it.
    if (auto* retry = error->findChild<QPushButton*>(QStringLiteral("errorStateRetry"))) {
        retry->setObjectName(QStringLiteral("retry_button"));
        retry->setIcon(glyphIcon(Glyph::refresh, Theme::current().scheme().primary));
    }
    m_states->addWidget(error);

    m_model = new QStandardItemModel(this);
    m_view = new QListView(this);
    m_view->setObjectName(QStringLiteral("ticketsView"));
    m_view->setModel(m_model);
    m_view->setFrameShape(QFrame::NoFrame);
    // Sends move events while no button is pressed, so the hover tint in the delegate's paint can
    // follow the pointer.
    m_view->setMouseTracking(true);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the view measure one row and reuse the result, which holds because the delegate gives
    // the same height for every row.
    m_view->setUniformItemSizes(true);
    // Takes the address of the list that tickets() refers to, not of a copy, so the delegate keeps
    // reading current data after a reload.
    m_view->setItemDelegate(new TicketRowDelegate(&m_sources.tickets->tickets(), m_view));
    // The row number can serve as the index in the notifier's list, because render appends the
    // items in the list's order.
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex& index) { openDetail(index.row()); });
    m_states->addWidget(m_view);

    connect(m_sources.tickets, &MyTicketsNotifier::changed, this, [this] { render(); });
    // Shows the state the notifier is in already, for example tickets loaded on an earlier visit,
    // until the reload below brings news.
    render();
    // Loaded each time the list is built, after its first frame.
    QTimer::singleShot(0, this, [tickets] { reloadMyTickets(tickets); });
}

// The page index set by render: 0 loading, 1 empty, 2 error, 3 tickets.
int MyTicketsList::shownState() const
{
    return m_states->currentIndex();
}

// Picks one page from the notifier's state and gives the stack a height that fits it, since a
// stacked widget would otherwise ask for room for its tallest page. Loading, error and an empty
// list return early and leave the old items in the hidden view; the model is rebuilt when there
// are tickets to show.
void MyTicketsList::render()
{
    const MyTicketsNotifier& tickets = *m_sources.tickets;
    // The notice belongs to listed data that could not be refreshed. While loading or after an
    // error it is hidden, because those pages speak for themselves.
    m_notRefreshed->setVisible(tickets.state() == MyTicketsNotifier::State::data && !tickets.refreshed());
    switch (tickets.state()) {
    case MyTicketsNotifier::State::loading:
        m_states->setCurrentIndex(0);
        m_states->setFixedHeight(120);
        return;
    case MyTicketsNotifier::State::error:
        m_states->setCurrentIndex(2);
        m_states->setFixedHeight(200);
        return;
    case MyTicketsNotifier::State::data:
        break;
    }
    const QList<MyTicketSummary>& list = tickets.tickets();
    if (list.isEmpty()) {
        m_states->setCurrentIndex(1);
        m_states->setFixedHeight(180);
        return;
    }
    // Rebuilt from scratch, so the stored row numbers match the new list. The delegate paints from
    // the ticket, not from the item's text; that text is what the view's keyboard search compares
    // with.
    m_model->clear();
    for (int row = 0; row < list.size(); ++row) {
        auto* item = new QStandardItem(list.at(row).subject);
        item->setData(row, ticketIndexRole);
        item->setToolTip(list.at(row).subject);
        m_model->appendRow(item);
    }
    // The page scrolls, not the list: it is as tall as its rows.
    m_states->setFixedHeight(int(list.size()) * TicketRowDelegate::kRowHeight + 2);
    m_states->setCurrentIndex(3);
}

// The bounds are checked again because the notifier's list may have become shorter since the rows
// were laid out.
void MyTicketsList::openDetail(int row)
{
    const QList<MyTicketSummary>& list = m_sources.tickets->tickets();
    if (row < 0 || row >= list.size())
        return;
    // The constructor takes the ticket by value, so the dialog keeps its own copy when a reload
    // replaces the list. This list becomes the dialog's parent, and the message about a finished
    // delete appears on it after the dialog has closed.
    auto* dialog = new TicketDetailDialog(m_sources, list.at(row), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    Q_EMIT detailOpened(dialog);
}

// ---- Ticket detail ----

TicketDetailDialog::TicketDetailDialog(TicketListSources sources, MyTicketSummary ticket, QWidget* parent)
    : QDialog(parent), m_sources(std::move(sources)), m_ticket(std::move(ticket))
{
    setObjectName(QStringLiteral("ticketDetailDialog"));
    // The initialiser list has moved the parameters into the members, so the constructor reads
    // m_ticket and m_sources from here on; `ticket` and `sources` no longer hold their contents.
    setWindowTitle(m_ticket.subject);
    setMinimumWidth(420);
    setMaximumWidth(560);
    const ColorScheme& scheme = Theme::current().scheme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->addWidget(glyphLabel(categoryGlyph(m_ticket.category), 24, scheme.primary, this), 0, Qt::AlignTop);
    auto* title = new QLabel(m_ticket.subject, this);
    title->setObjectName(QStringLiteral("ticketDetailTitle"));
    title->setWordWrap(true);
    setTextRole(title, TextRole::titleMedium);
    header->addWidget(title, 1);
    column->addLayout(header);

    auto* rows = new QWidget(this);
    rows->setObjectName(QStringLiteral("ticketDetailRows"));
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    // The bold caption makes the label rich text, so both parts are escaped: a value containing
    // <b> is shown as written and does not turn into markup.
    const auto addRow = [rows, rowsLayout](const QString& label, const QString& value) {
        auto* line = new QLabel(QStringLiteral("<b>%1:</b> %2").arg(label.toHtmlEscaped(), value.toHtmlEscaped()), rows);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->setWordWrap(true);
        rowsLayout->addWidget(line);
    };
    addRow(QStringLiteral("ID"), m_ticket.id);
    addRow(QStringLiteral("Categoría"), ticketCategoryLabel(m_ticket.category));
    addRow(QStringLiteral("Fecha"), ticketTime(m_ticket.createdAt));
    addRow(QStringLiteral("Estado"), ticketStatusLabel(m_ticket.status));
    // The size is optional, and the second test guards the dereference in the row below. A ticket
    // marked as having logs but without a size gets no row; one with 2048 bytes reads "2.0 KB".
    if (m_ticket.hasLogs && m_ticket.logsSizeBytes)
        addRow(QStringLiteral("Logs adjuntos"), formatTicketBytes(*m_ticket.logsSizeBytes));
    column->addWidget(rows);
    column->addWidget(statusChip(m_ticket.status, this), 0, Qt::AlignLeft);
    // This status waits for the user to act, so the chip alone is backed by a sentence saying
    // where the reply is.
    if (m_ticket.status == TicketStatus::awaitingUser) {
        auto* waiting = new QLabel(QStringLiteral("Te respondimos por mail/WhatsApp. Esperamos tu respuesta."), this);
        waiting->setWordWrap(true);
        setTextTone(waiting, TextTone::primary);
        column->addWidget(waiting);
    }

    // A delete the desk did not take: its reason, and the same delete again.
    m_deleteError = new QWidget(this);
    m_deleteError->setObjectName(QStringLiteral("deleteTicketError"));
    auto* errorLine = new QHBoxLayout(m_deleteError);
    errorLine->setContentsMargins(0, 0, 0, 0);
    m_deleteErrorText = new QLabel(m_deleteError);
    m_deleteErrorText->setObjectName(QStringLiteral("deleteTicketErrorText"));
    m_deleteErrorText->setWordWrap(true);
    setTextTone(m_deleteErrorText, TextTone::error);
    errorLine->addWidget(m_deleteErrorText, 1);
    auto* retry = new QPushButton(QStringLiteral("Reintentar"), m_deleteError);
    retry->setObjectName(QStringLiteral("deleteTicketRetry"));
    retry->setIcon(glyphIcon(Glyph::refresh, scheme.primary));
    setButtonVariant(retry, ButtonVariant::text);
    retry->setAutoDefault(false);
    connect(retry, &QPushButton::clicked, this, [this] { fireAndForget(retryDelete(this)); });
    errorLine->addWidget(retry, 0, Qt::AlignTop);
    // The box is shown and hidden as a whole, so the reason and its retry button come and go
    // together.
    m_deleteError->hide();
    column->addWidget(m_deleteError);

    auto* actions = new QHBoxLayout;
    m_delete = new QPushButton(QStringLiteral("Eliminar ticket"), this);
    m_delete->setObjectName(QStringLiteral("delete_ticket_button"));
    m_delete->setIcon(glyphIcon(Glyph::deleteOutline, scheme.error));
    setButtonVariant(m_delete, ButtonVariant::text);
    setTextTone(m_delete, TextTone::error);
    // Keeps Enter from starting a delete. The close button below keeps the auto-default it has in
    // a dialog, so Enter closes the ticket instead.
    m_delete->setAutoDefault(false);
    connect(m_delete, &QPushButton::clicked, this, [this] { fireAndForget(confirmDelete(this)); });
    auto* close = new QPushButton(QStringLiteral("Cerrar"), this);
    close->setObjectName(QStringLiteral("ticketDetailClose"));
    setButtonVariant(close, ButtonVariant::text);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(m_delete);
    actions->addStretch(1);
    actions->addWidget(close);
    column->addLayout(actions);
}

// Asks, then deletes. The question does not block, so the detail dialog may be closed and
// destroyed while it is open; `self` is tested before anything is done through it. Declining ends
// here and leaves the ticket and the flags as they were.
QCoro::Task<void> TicketDetailDialog::confirmDelete(QPointer<TicketDetailDialog> self)
{
    Confirmation question;
    question.objectName = QStringLiteral("deleteTicketConfirm");
    question.title = QStringLiteral("Eliminar ticket");
    question.text = QStringLiteral("El ticket y sus logs adjuntos serán eliminados. Esta acción no se puede deshacer.");
    question.confirmLabel = QStringLiteral("Eliminar");
    question.confirmVariant = ButtonVariant::danger;
    auto ask = askConfirmation(self.data(), question);
    const bool confirmed = co_await std::move(ask);
    if (!self || !confirmed)
        co_return;
    auto removing = remove(self);
    co_await std::move(removing);
}

// Skips the first question, because the user has already confirmed this delete. It asks just when
// the last attempt ended without an answer, as the ticket may be gone already. Up to the first
// suspension `self` is certain to be alive, since the click came from a button inside the dialog.
QCoro::Task<void> TicketDetailDialog::retryDelete(QPointer<TicketDetailDialog> self)
{
    if (self->m_outcomeUnknown) {
        auto ask = confirmTicketDeleteAgain(self.data());
        const bool again = co_await std::move(ask);
        if (!self || !again)
            co_return;
    }
    auto removing = remove(self);
    co_await std::move(removing);
}

// Performs one delete after the questions are settled. A failure goes to onError, which keeps the
// dialog open and may offer the retry; a success closes the dialog, reports on its parent and
// reloads the list. The sources and the parent are taken before the wait, because they are used
// once the dialog has closed.
QCoro::Task<void> TicketDetailDialog::remove(QPointer<TicketDetailDialog> self)
{
    TicketListSources sources = self->m_sources;
    QPointer<QWidget> host = self->parentWidget();
    auto retry = std::make_shared<SupportRetry>(SupportRetry::again);
    ScreenWrite write = supportWrite(QStringLiteral("TicketDetailDialog.delete"),
                                     QStringLiteral("Error al eliminar el ticket. Intentá de nuevo."), retry);
    write.onError = [self, retry](const QString& text) {
        showErrorSnackBar(self.data(), text);
        // One that left without an answer may be done already: its retry asks first.
        self->m_outcomeUnknown = *retry == SupportRetry::askFirst;
        // With none, for example a ticket the desk no longer has, the box stays hidden: the snack
        // bar gives the reason, and no retry is offered for a request that would end the same way.
        if (*retry != SupportRetry::none) {
            self->m_deleteErrorText->setText(text);
            self->m_deleteError->show();
        }
    };
    write.buttons = {self->m_delete};
    // The retry button has no member of its own, so it is found by its object name. Renaming it in
    // the constructor without changing this lookup would silently leave it out of the write's
    // buttons.
    if (auto* again = self->m_deleteError->findChild<QPushButton*>(QStringLiteral("deleteTicketRetry")))
        write.buttons.append(again);
    // Clears the previous failure, so an old reason is not on screen while the new attempt runs.
    self->m_deleteError->hide();
    QCoro::Task<void> removing = sources.remove->execute(self->m_ticket.id);
    auto run = runScreenWrite(self.data(), std::move(write), std::move(removing));
    // The use case yields no value, so success comes back as a bool; send gets an optional
    // instead, since its use case returns a QString.
    const bool removed = co_await std::move(run);
    if (!self)
        co_return;
    if (!removed) {
        Q_EMIT self->deleteFinished();
        co_return;
    }
    self->m_outcomeUnknown = false;
    // The dialog closes and may be deleted from here on, so the success message and the reload
    // rely on host and sources.
    self->accept();
    if (host)
        showSuccessSnackBar(host.data(), QStringLiteral("Ticket eliminado."));
    reloadMyTickets(sources.tickets);
}

// ---- The page ----

SupportPage::SupportPage(SupportScreenSources sources, QWidget* parent) : QWidget(parent), m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("supportPage"));
    const ColorScheme& scheme = Theme::current().scheme();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(16);

    auto* reportCard = new QFrame(content);
    setCard(reportCard);
    auto* reportLayout = new QVBoxLayout(reportCard);
    reportLayout->setContentsMargins(20, 16, 20, 16);
    auto* reportHeader = new QHBoxLayout;
    reportHeader->addWidget(glyphLabel(Glyph::mail, 24, scheme.primary, reportCard));
    auto* reportTitle = new QLabel(QStringLiteral("Reportar un problema"), reportCard);
    setTextRole(reportTitle, TextRole::titleMedium);
    reportHeader->addWidget(reportTitle, 1);
    reportLayout->addLayout(reportHeader);
    auto* reportText = new QLabel(QStringLiteral("Si encontraste un error o tenés una duda, abrí un ticket. Te respondemos "
                                                 "en 24-72 hs hábiles por mail."),
                                  reportCard);
    reportText->setWordWrap(true);
    setTextTone(reportText, TextTone::muted);
    reportLayout->addWidget(reportText);
    auto* open = new QPushButton(QStringLiteral("Abrir nuevo ticket"), reportCard);
    open->setObjectName(QStringLiteral("openNewTicket"));
    open->setIcon(glyphIcon(Glyph::addComment, scheme.onPrimary));
    setButtonVariant(open, ButtonVariant::filled);
    connect(open, &QPushButton::clicked, this, [this] { openNewTicketDialog(); });
    reportLayout->addWidget(open, 0, Qt::AlignLeft);
    column->addWidget(reportCard);

    auto* ticketsCard = new QFrame(content);
    setCard(ticketsCard);
    auto* ticketsLayout = new QVBoxLayout(ticketsCard);
    ticketsLayout->setContentsMargins(20, 16, 20, 16);
    auto* ticketsTitle = new QLabel(QStringLiteral("Mis tickets enviados"), ticketsCard);
    setTextRole(ticketsTitle, TextRole::titleMedium);
    ticketsLayout->addWidget(ticketsTitle);
    // ticketList() passes on the notifier and the delete use case alone. The list schedules its
    // own first load, so the page has nothing to start.
    m_list = new MyTicketsList(m_sources.ticketList(), ticketsCard);
    ticketsLayout->addWidget(m_list);
    column->addWidget(ticketsCard);

    // The offer to report an unclean end of the previous run.
    m_crashBanner = new QFrame(content);
    m_crashBanner->setObjectName(QStringLiteral("crashBanner"));
    // Both rules name the banner. QLabel derives from QFrame, so a selector for plain QFrame would
    // also paint the background and the rounded corners on the labels inside.
    m_crashBanner->setStyleSheet(QStringLiteral("QFrame#crashBanner { background-color: #FFF8E1; border-radius: 8px; } "
                                                "QFrame#crashBanner QLabel { color: #3E2723; }"));
    auto* bannerLayout = new QHBoxLayout(m_crashBanner);
    bannerLayout->setContentsMargins(16, 12, 16, 12);
    auto* sign = new QLabel(m_crashBanner);
    sign->setPixmap(glyphPixmap(Glyph::warning, 24, QColor(0xFF, 0x8F, 0x00), devicePixelRatioF()));
    bannerLayout->addWidget(sign);
    auto* bannerText = new QLabel(QStringLiteral("Detectamos que la app se cerró inesperadamente. ¿Querés reportarlo "
                                                 "para que podamos revisarlo?"),
                                  m_crashBanner);
    bannerText->setWordWrap(true);
    bannerLayout->addWidget(bannerText, 1);
    auto* report = new QPushButton(QStringLiteral("Reportar el crash"), m_crashBanner);
    report->setObjectName(QStringLiteral("crashBannerReport"));
    report->setIcon(glyphIcon(Glyph::bugReport, QColor(0x3E, 0x27, 0x23)));
    auto* ignore = new QPushButton(QStringLiteral("Ignorar"), m_crashBanner);
    ignore->setObjectName(QStringLiteral("crashBannerIgnore"));
    setButtonVariant(ignore, ButtonVariant::text);
    bannerLayout->addWidget(report);
    bannerLayout->addWidget(ignore);
    column->addWidget(m_crashBanner);
    column->addStretch(1);
    // Comes after the column is filled, because QScrollArea expects the content's layout to be in
    // place when the widget is set.
    scroll->setWidget(content);
    outer->addWidget(scroll);

    CrashReportFlag* crash = m_sources.crash;
    // Without a flag there is nothing to report and the banner stays hidden. With one, this line
    // takes the present state, and the connection below follows the later changes.
    m_crashBanner->setVisible(crash && crash->isPending());
    if (crash) {
        connect(crash, &CrashReportFlag::changed, this, [this, crash] { m_crashBanner->setVisible(crash->isPending()); });
        // The click goes straight to the flag; hiding the banner is left to the changed handler
        // above, so the two cannot disagree.
        connect(ignore, &QPushButton::clicked, crash, &CrashReportFlag::dismiss);
    }
    // Outside the null check because the banner is hidden when there is no flag, and its button
    // cannot be clicked then.
    connect(report, &QPushButton::clicked, this, [this] { openCrashPromptDialog(); });
}

// open() shows the dialog and returns at once, so it is created on the heap and deletes itself
// when closed. The page is its parent, which makes the page the host for the snack bars that send
// shows. dialogOpened comes last, when the dialog is already visible.
void SupportPage::openNewTicketDialog()
{
    auto* dialog = new NewTicketDialog(m_sources.newTicket(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    Q_EMIT dialogOpened(dialog);
}

void SupportPage::openCrashPromptDialog()
{
    auto* dialog = new CrashPromptDialog(m_sources.crashReport(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // However it closes, the offer is over for this run.
    if (CrashReportFlag* crash = m_sources.crash)
        connect(dialog, &QDialog::finished, crash, &CrashReportFlag::dismiss);
    // The finished connection is made before this call, so that it is in place however soon the
    // dialog closes.
    dialog->open();
    Q_EMIT dialogOpened(dialog);
}

} // namespace tallyra
