/*
 * Holds what the support screens share: icons and colours for tickets, short text formats, the
 * wording of failures, and the questions asked before a repeated send or delete. A screen builds
 * its write with supportWrite; when the call fails, that write turns the exception into a sentence
 * and stores in a shared ChangeRetry what another attempt would do. The screen reads that value to
 * decide whether to offer a retry and whether to ask one of the confirm questions first.
 */
#include "onboarding/presentation/support_screen_parts.h"

#include "design_system/components/glyph_label.h"
#include "design_system/components/glyphs.h"
#include "design_system/feedback/confirm_dialog.h"
#include "design_system/feedback/loading_overlay.h"
#include "design_system/theme/theme.h"
#include "onboarding/application/support_state.h"
#include "onboarding/application/support_use_cases.h"
#include "shared/logging/fire_and_forget.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace tallyra {

// `other` breaks out of the switch and shares the info glyph with a value outside the enumeration,
// so the caller gets an icon in either case.
Glyph ticketCategoryGlyph(TicketCategory category)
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

// New, open and closed take their colours from the current scheme. awaitingUser and resolved use
// fixed pairs, which do not change with the theme.
TicketChipColours ticketStatusColours(TicketStatus status)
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

// The selector in the style sheet matches by object name, so the two must stay equal.
// QColor::name() gives #rrggbb; a resolved chip is #1b5e20 on #e8f5e9.
QLabel* ticketStatusChip(TicketStatus status, QWidget* parent)
{
    auto* chip = new QLabel(ticketStatusLabel(status), parent);
    chip->setObjectName(QStringLiteral("ticketStatusChip"));
    const TicketChipColours colours = ticketStatusColours(status);
    chip->setStyleSheet(QStringLiteral("QLabel#ticketStatusChip { background-color: %1; color: %2; border-radius: 8px; "
                                       "padding: 2px 8px; font-size: 11px; }")
                            .arg(colours.background.name(), colours.text.name()));
    return chip;
}

QLabel* supportGlyphLabel(Glyph glyph, int size, const QColor& color, QWidget* parent)
{
    auto* label = new GlyphLabel(glyph, size, color, parent);
    label->setFixedSize(size, size);
    return label;
}

QString shortTicketId(const QString& id)
{
    return id.size() > 8 ? id.left(8) : id;
}

// A bound belongs to the larger unit. 1536 is past 1024 and gives 1536 / 1024 = "1.5 KB"; 2621440
// gives "2.5 MB". QString::number writes a dot whatever the locale.
QString formatTicketBytes(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576)
        return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

// The local date can differ from the stored one: 02:30 UTC on 1 March reads as 23:30 of the day
// before at UTC-3. An invalid time gives an empty string.
QString ticketTime(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

// Returns without waiting for the reload. `tickets` is dereferenced at once and must not be null.
void reloadMyTickets(MyTicketsNotifier* tickets)
{
    fireAndForget(tickets->reload());
}

// The support errors' messages are Spanish sentences, except a failure on the way, whose message
// names the technical cause: that one gets a sentence of its own (the cause is logged).
QString supportFailureText(const std::exception_ptr& failure, const QString& fallback)
{
    // The two endings are shared by the handlers below, so the unknown outcomes of a send, and
    // those of a delete, differ just in their cause.
    const QString mayRepeat = QStringLiteral("no se sabe si el ticket llegó. Si lo enviás de nuevo, puede que quede "
                                             "repetido.");
    const QString mayBeGone = QStringLiteral("no se sabe si el ticket se eliminó.");
    try {
        // Rethrowing brings back the exception's type; `failure` must not be empty. The first
        // matching handler wins, so a specific type has to stay above a broader one such as
        // SupportError.
        std::rethrow_exception(failure);
    } catch (const TicketSubmitTimeoutError&) {
        return QStringLiteral("Soporte no respondió a tiempo: ") + mayRepeat;
    } catch (const TicketSubmitNoAnswerError&) {
        return QStringLiteral("Se cortó la conexión antes de que soporte respondiera: ") + mayRepeat;
    } catch (const TicketSubmitServerError&) {
        return QStringLiteral("El servidor de soporte respondió con un error: ") + mayRepeat;
    } catch (const TicketSubmitUnreadableAnswerError&) {
        return QStringLiteral("La respuesta de soporte no se pudo leer: ") + mayRepeat;
    } catch (const TicketSubmitOutcomeUnknownError&) {
        return QStringLiteral("No se pudo confirmar el envío: ") + mayRepeat;
    } catch (const TicketDeleteTimeoutError&) {
        return QStringLiteral("Soporte no respondió a tiempo: ") + mayBeGone;
    } catch (const TicketDeleteNoAnswerError&) {
        return QStringLiteral("Se cortó la conexión antes de que soporte respondiera: ") + mayBeGone;
    } catch (const TicketDeleteServerError&) {
        return QStringLiteral("El servidor de soporte respondió con un error: ") + mayBeGone;
    } catch (const TicketDeleteUnreadableAnswerError&) {
        return QStringLiteral("La respuesta de soporte no se pudo leer: ") + mayBeGone;
    } catch (const TicketDeleteOutcomeUnknownError&) {
        return QStringLiteral("No se pudo confirmar el pedido: ") + mayBeGone;
    } catch (const TicketDeleteNotSentError&) {
        return fallback;
    } catch (const TicketSubmitRefusedError&) {
        return QStringLiteral("Soporte rechazó el pedido. Volvé a intentar más tarde.");
    } catch (const TicketSubmitNetworkError&) {
        return QStringLiteral("No se pudo enviar: no hay conexión con el servidor de soporte. Revisá tu conexión a "
                              "internet y volvé a intentar; lo que escribiste sigue acá.");
    } catch (const SupportError& error) {
        return error.message();
    } catch (...) {
        return fallback;
    }
}

ScreenWrite supportWrite(QString context, QString errorText, std::shared_ptr<ChangeRetry> retry)
{
    ScreenWrite write;
    write.context = std::move(context);
    write.errorText = std::move(errorText);
    // The lambda holds its own reference to `retry`, so the value it writes is still there for the
    // caller's onError after the caller's scope has ended.
    write.errorTextFor = [retry](const std::exception_ptr& failure) {
        *retry = supportRetryOf(failure);
        return supportFailureText(failure, QString());
    };
    write.display = WriteErrorDisplay::callback;
    return write;
}

QCoro::Task<bool> confirmTicketResend(QWidget* parent)
{
    Confirmation question;
    question.objectName = QStringLiteral("resendTicketConfirm");
    question.title = QStringLiteral("¿Enviar el ticket de nuevo?");
    question.text = QStringLiteral("No se sabe si el envío anterior llegó: puede que soporte ya tenga el ticket y lo "
                                   "reciba dos veces.");
    question.confirmLabel = QStringLiteral("Enviar de nuevo");
    // The question and the task are locals of the coroutine, so they stay alive in its frame until
    // the user answers.
    auto ask = askConfirmation(parent, question);
    co_return co_await std::move(ask);
}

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

// The button must not have a layout yet, since a widget takes just one. The spinner lies over the
// button's own text and icon, so the caller clears those when it shows the spinner.
Spinner* addButtonSpinner(QPushButton* button)
{
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new Spinner(16, 2.0, button);
    spinner->hide();
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    return spinner;
}

} // namespace tallyra
