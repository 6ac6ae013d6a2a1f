/*
 * Writes the paragraph that tells the studio a run was kept although its sending stopped. It is
 * put together in order: what was saved, where the messages stand, why the sending stopped, and
 * where to resume it. The text can be asked for directly, or reached through a reader registered
 * while the program's static objects are set up, which recognises the exception among other
 * errors.
 */
#include "flows/presentation/sends_stopped_text.h"

#include "design_system/feedback/user_error_text.h"
#include "flows/application/run_sends_stopped.h"
#include "shared/domain/number_text.h"
#include "shared/domain/own_user_text.h"
#include "shared/domain/storage_trouble_text.h"

#include <QStringList>

namespace tallyra {

namespace {

// `one` is used as written, while `many` needs a %1 for the count. Zero takes the plural: "se
// enviaron 0".
QString counted(qint64 count, const QString& one, const QString& many)
{
    return count == 1 ? one : many.arg(formatCount(count));
}

// "a, b y c".
QString listed(const QStringList& parts)
{
    // With no part or just one there is nothing to separate, and join gives the empty text or the
    // part itself.
    if (parts.size() < 2)
        return parts.join(QString());
    return parts.mid(0, parts.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" y ") + parts.last();
}

// Why the sending stopped and what to do before sending the rest; `open` says the last sentence
// is left open for "y después …".
QString causeText(const std::exception_ptr& cause, bool* open)
{
    *open = true;
    // Without a storage cause the general error text is used, and `open` turns false so that the
    // caller starts a new sentence. The storage texts below end without a full stop for the caller
    // to carry on.
    const std::optional<SendsStoppedStorage> storage = storageCauseOf(cause);
    if (!storage) {
        *open = false;
        return QStringLiteral("El envío se detuvo: ") + userErrorText(cause);
    }
    switch (storage->kind) {
    case SendsStoppedStorage::Kind::diskFull:
        return QStringLiteral("El envío se detuvo porque no queda espacio libre en el disco de %1. Liberá espacio "
                              "en ese disco (vaciá la papelera, borrá o mové archivos que no uses)")
            .arg(storageFolderText(storage->folder, storage->dataFolder));
    case SendsStoppedStorage::Kind::diskIo:
        return QStringLiteral("El envío se detuvo porque el disco de %1 no permitió leer o escribir. Revisá que "
                              "el disco esté conectado y tenga espacio libre")
            .arg(storageFolderText(storage->folder, storage->dataFolder));
    case SendsStoppedStorage::Kind::memory:
        return QStringLiteral("El envío se detuvo porque la computadora se quedó sin memoria. Cerrá otros "
                              "programas");
    case SendsStoppedStorage::Kind::other:
        break;
    }
    return QStringLiteral("El envío se detuvo porque no se pudo guardar en %1. Revisá esa carpeta")
        .arg(storageFolderText(storage->folder, storage->dataFolder));
}

// Rethrows to find the error's type, since an exception_ptr cannot be inspected directly; it must
// not be null. An error of another type gives an empty text.
QString readerText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const FlowRunSendsStoppedException& stopped) {
        // Nothing here tells which screen is open, so the text spells out the way to the run's
        // detail.
        return sendsStoppedText(stopped, false);
    } catch (...) {
        return {};
    }
}

// Wherever a stopped run is told (the start-up's missed runs among them), it says what it kept.
[[maybe_unused]] const bool g_readerAdded = (addOwnUserTextReader(&readerText), true);

} // namespace

QString sendsStoppedText(const FlowRunSendsStoppedException& stopped, bool detailOpen)
{
    const StoppedRunTally& tally = stopped.tally();
    QStringList kept;
    if (tally.accrued > 0)
        kept << counted(tally.accrued, QStringLiteral("1 honorario devengado"),
                        QStringLiteral("%1 honorarios devengados"));
    // The queue is mentioned only when the tally knows about the messages; otherwise its numbers
    // are left out altogether.
    if (tally.messagesKnown && tally.queued() > 0)
        kept << counted(tally.queued(), QStringLiteral("1 mensaje en cola"), QStringLiteral("%1 mensajes en cola"));
    QString text = QStringLiteral("La ejecución de «%1» quedó guardada").arg(stopped.flowName());
    // The flow's name was filled in first and the rest is appended, not passed through arg()
    // again, so a "%1" inside a name stays as it is.
    text += kept.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + listed(kept) + QLatin1Char('.');
    if (tally.messagesKnown && tally.queued() > 0) {
        QStringList standing;
        // Sent and left are told even at zero, failed and unsettled only when there are some. With
        // 3 sent and 2 left it reads "Se enviaron 3 y 2 quedan por enviar."
        standing << counted(tally.sent, QStringLiteral("se envió 1"), QStringLiteral("se enviaron %1"));
        if (tally.failed > 0)
            standing << counted(tally.failed, QStringLiteral("1 falló"), QStringLiteral("%1 fallaron"));
        if (tally.unsettled > 0)
            standing << counted(tally.unsettled,
                                QStringLiteral("1 salió sin resultado registrado (puede haber llegado)"),
                                QStringLiteral("%1 salieron sin resultado registrado (pueden haber llegado)"));
        standing << counted(tally.left, QStringLiteral("1 queda por enviar"), QStringLiteral("%1 quedan por enviar"));
        QString sentence = listed(standing);
        // The list holds at least the sent part, so there is a first letter to raise.
        sentence[0] = sentence[0].toUpper();
        text += QLatin1Char(' ') + sentence + QLatin1Char('.');
    }
    bool open = true;
    text += QLatin1Char(' ') + causeText(stopped.cause(), &open);
    // Follows the ending causeText chose: an open sentence goes on with "y después", a closed one
    // is followed by a new sentence.
    text += open ? QStringLiteral(" y después usá") : QStringLiteral(" Después usá");
    text += detailOpen ? QStringLiteral(" «Reenviar los pendientes» en este detalle de la ejecución.")
                       : QStringLiteral(" «Reenviar los pendientes» en el detalle de la ejecución (Ajustes → Flujos → "
                                        "Historial).");
    return text;
}

} // namespace tallyra
