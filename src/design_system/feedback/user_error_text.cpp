/*
 * Turns a caught failure into the Spanish sentence a screen shows. userErrorText strips the
 * wrappers of pool threads, then asks the error for its own text, and only then goes by its type:
 * a library that failed to load, a uniqueness refusal of the database, an entry in the type-name
 * table. Whatever matches none of these gets the general sentence. The sentences and the table are
 * function-local statics, built on first use and not changed afterwards, so threads can read them
 * together without a lock.
 */
#include "design_system/feedback/user_error_text.h"

#include "core/error.h"
#include "platform/loaded_library.h"
#include "shared/domain/own_user_text.h"

#include <QException>
#include <QHash>

namespace tallyra {

namespace {

// The returned reference stays valid until the program's statics are destroyed, so callers need no
// copy. The other functions here that return a reference work the same way.
const QString& keyringText()
{
    static const QString text = QStringLiteral(
        "No se pudo leer el llavero del sistema, donde Tallyra guarda sus claves. Verificá que el llavero de tu "
        "sesión esté desbloqueado y volvé a intentar.");
    return text;
}

// For requests that did not get through, whichever area raised them. Timeouts have slowText
// instead, because there the advice is also to wait a few minutes.
const QString& offlineText()
{
    static const QString text =
        QStringLiteral("No hay conexión con el servidor. Revisá tu conexión a internet y volvé a intentar.");
    return text;
}

// Kept apart from offlineText so that a slow server is not reported as a missing connection.
const QString& slowText()
{
    static const QString text = QStringLiteral(
        "El servidor tardó demasiado en responder. Revisá tu conexión a internet y volvé a intentar en unos minutos.");
    return text;
}

// Reading, writing, a closed database and broken transactions share this sentence, since the
// user's remedy is the same. A uniqueness refusal is the exception: userErrorText answers it
// before it looks in the table.
const QString& databaseText()
{
    static const QString text = QStringLiteral("No se pudo leer o guardar en la base de datos. Volvé a intentar; si se "
                                               "repite, cerrá y volvé a abrir Tallyra.");
    return text;
}

// Shared by the "not found" errors of several areas, so it names no kind of record and only
// suggests that another screen deleted it.
const QString& goneText()
{
    static const QString text = QStringLiteral(
        "Lo que querías usar ya no existe: puede que se haya borrado en otra pantalla. Actualizá la pantalla y volvé "
        "a intentar.");
    return text;
}

// The examples in brackets have to cover categories, subcategories and services alike, as all
// three lead here.
const QString& inUseText()
{
    static const QString text = QStringLiteral(
        "No se puede borrar porque todavía está en uso (clientes, precios o movimientos). Quitá esos usos primero o "
        "desactivalo.");
    return text;
}

// One sentence for reading and writing, so it fits opening a document as well as saving a PDF or a
// backup.
const QString& fileText()
{
    static const QString text = QStringLiteral(
        "No se pudo leer o escribir el archivo. Verificá que la carpeta exista y que tengas permiso sobre ella, y "
        "volvé a intentar.");
    return text;
}

// The last resort, for a null failure and for errors no other rule recognises. It returns by
// value, which is cheap because QStringLiteral keeps its characters in static data.
QString generalText()
{
    return QStringLiteral("No se pudo completar la operación. Volvé a intentar; si se repite, escribinos desde "
                          "Ajustes → Soporte.");
}

// By the error's type name, so the design system needs none of the areas that raise them.
const QHash<QString, QString>& textsByType()
{
    // Each key must equal what the error's typeName() returns, letter for letter. The compiler
    // cannot check this: if an error starts to return another name and its key stays as it is, the
    // user silently gets the general sentence. Keep each key once, because QHash lets the later of
    // two equal keys replace the earlier one.
    static const QHash<QString, QString> texts = {
        {QStringLiteral("SecureStoreException"), keyringText()},
        {QStringLiteral("HttpTransportException"), offlineText()},
        {QStringLiteral("NetworkUnavailableError"), offlineText()},
        {QStringLiteral("ProfileOfflineError"), offlineText()},
        {QStringLiteral("OnboardingOfflineError"), offlineText()},
        {QStringLiteral("TicketSubmitNetworkError"), offlineText()},
        {QStringLiteral("DownloadFailedException"), offlineText()},
        {QStringLiteral("HttpTimeoutException"), slowText()},
        {QStringLiteral("NetworkTimeoutError"), slowText()},
        {QStringLiteral("ProfileTimeoutError"), slowText()},
        {QStringLiteral("TicketSubmitTimeoutError"), slowText()},
        {QStringLiteral("HttpBodyTooLargeException"),
         QStringLiteral("El servidor respondió mucho más de lo esperado y la respuesta se descartó. Volvé a intentar "
                        "en unos minutos; si se repite, escribinos desde Ajustes → Soporte.")},
        {QStringLiteral("WhatsAppConnectionException"),
         QStringLiteral("No se pudo completar la conexión con WhatsApp. Empezá la conexión de nuevo; si se repite, "
                        "revisá tu conexión a internet.")},
        {QStringLiteral("SqliteException"), databaseText()},
        {QStringLiteral("DatabaseClosedException"), databaseText()},
        {QStringLiteral("TransactionEndedException"), databaseText()},
        {QStringLiteral("TransactionAbortedException"), databaseText()},
        {QStringLiteral("RowMappingException"), databaseText()},
        {QStringLiteral("CategoriaNotFoundException"), goneText()},
        {QStringLiteral("SubcategoriaNotFoundException"), goneText()},
        {QStringLiteral("ClientNotFoundException"), goneText()},
        {QStringLiteral("ServiceNotFoundException"), goneText()},
        {QStringLiteral("AssignmentNotFoundException"), goneText()},
        {QStringLiteral("FeeEntryNotFoundException"), goneText()},
        {QStringLiteral("EntryNotFoundException"), goneText()},
        {QStringLiteral("FlowNotFoundException"), goneText()},
        {QStringLiteral("FlowRunNotFoundException"), goneText()},
        {QStringLiteral("CredentialNotFoundError"), goneText()},
        {QStringLiteral("TicketNotFoundError"), goneText()},
        {QStringLiteral("CategoriaInUseException"), inUseText()},
        {QStringLiteral("SubcategoriaInUseException"), inUseText()},
        {QStringLiteral("ServiceHasReferencesException"), inUseText()},
        {QStringLiteral("DuplicateCategoriaException"), QStringLiteral("Ya existe una categoría con ese nombre.")},
        {QStringLiteral("BaseCategoriaNotDeletableException"),
         QStringLiteral("Las categorías base no se pueden eliminar. Podés desactivarla en su lugar.")},
        {QStringLiteral("VaultLockedError"),
         QStringLiteral("La bóveda está bloqueada. Desbloqueala con tu contraseña maestra y volvé a intentar.")},
        {QStringLiteral("VaultNotInitializedError"),
         QStringLiteral("Todavía no creaste la bóveda. Creala desde Ajustes → Bóveda y volvé a intentar.")},
        {QStringLiteral("DecryptionAuthError"),
         QStringLiteral("No se pudo descifrar el dato guardado. Volvé a cargarlo; si se repite, escribinos desde "
                        "Ajustes → Soporte.")},
        {QStringLiteral("WrongMasterPasswordError"),
         QStringLiteral("La contraseña maestra no es correcta. Revisala y volvé a intentar.")},
        {QStringLiteral("ServiceCodeAlreadyExistsException"),
         QStringLiteral("Ya existe un servicio con ese código. Elegí otro código.")},
        {QStringLiteral("InvalidServiceCodeException"),
         QStringLiteral("El código solo puede tener minúsculas sin acentos, números y guiones (por ejemplo "
                        "\"monotributo-mensual\").")},
        {QStringLiteral("InvalidServiceNameException"), QStringLiteral("Escribí el nombre del servicio.")},
        {QStringLiteral("CuitAlreadyExistsException"),
         QStringLiteral("Ya hay un cliente con ese CUIT. Buscalo en la lista de clientes.")},
        {QStringLiteral("ApplicationOvershootsFeeException"),
         QStringLiteral("El monto supera lo que queda pendiente de ese fee. Bajalo y volvé a aplicar.")},
        {QStringLiteral("ApplicationOvershootsPaymentException"),
         QStringLiteral("La suma supera lo que queda disponible del pago. Ajustá los montos y volvé a aplicar.")},
        {QStringLiteral("InvalidApplicationAmountException"),
         QStringLiteral("El monto a imputar tiene que ser mayor que cero.")},
        {QStringLiteral("InvalidLedgerAmountException"), QStringLiteral("El monto tiene que ser mayor que cero.")},
        {QStringLiteral("FeeReversedException"),
         QStringLiteral("Ese fee se anuló mientras tanto. Cerrá y volvé a abrir la imputación para ver lo pendiente.")},
        {QStringLiteral("PaymentReversedException"),
         QStringLiteral("Ese pago se anuló mientras tanto y ya no se puede imputar.")},
        {QStringLiteral("CrossClientApplicationException"),
         QStringLiteral("El pago y el fee son de clientes distintos: imputá el pago en la cuenta de su cliente.")},
        {QStringLiteral("EntryAlreadyRevertedException"),
         QStringLiteral("Ese movimiento ya estaba anulado. Actualizá la cuenta corriente.")},
        {QStringLiteral("CannotEditReversalException"),
         QStringLiteral("Una anulación no se puede editar: deshacela y cargá el movimiento de nuevo.")},
        {QStringLiteral("CannotEditDeletedEntryException"),
         QStringLiteral("Ese movimiento se eliminó y ya no se puede editar.")},
        {QStringLiteral("CannotEditRevertedEntryException"),
         QStringLiteral("Ese movimiento está anulado: revertí la anulación antes de editarlo.")},
        {QStringLiteral("EmptyDescriptionException"), QStringLiteral("Escribí una descripción.")},
        {QStringLiteral("ReversalReasonRequiredException"), QStringLiteral("Escribí el motivo de la anulación.")},
        {QStringLiteral("MissingMasterFeeException"),
         QStringLiteral("El servicio no tiene un arancel vigente para ese período. Cargalo en el catálogo de servicios "
                        "y volvé a intentar.")},
        {QStringLiteral("CsrOnboardingConflictException"),
         QStringLiteral("Ya hay otra solicitud de certificado en curso. Cerrá el asistente y retomala o descartala "
                        "desde la página de ARCA.")},
        {QStringLiteral("DocumentsException"), fileText()},
        {QStringLiteral("OpenFailedException"), fileText()},
        {QStringLiteral("TrashFailedException"), fileText()},
        {QStringLiteral("PdfWriteError"), fileText()},
        {QStringLiteral("BackupFileError"), fileText()},
        {QStringLiteral("StudioLogoCopyException"), fileText()},
    };
    return texts;
}

} // namespace

namespace {

// What a pool thread raised: QtConcurrent hands an error that is not a QException over wrapped.
std::exception_ptr unwrapped(std::exception_ptr failure)
{
    // Removes at most four wrappers, so the loop ends however deep the nesting is. An error
    // wrapped twice loses one wrapper at depth 0 and one at depth 1, and at depth 2 the catch-all
    // returns the error itself. The parameter is a copy, so the caller's pointer does not change.
    for (int depth = 0; failure && depth < 4; ++depth) {
        try {
            // An exception_ptr does not reveal the type it holds. Throwing it again and catching
            // it is the standard way to find out.
            std::rethrow_exception(failure);
        } catch (const QUnhandledException& wrapper) {
            // An empty wrapper is returned as it is, so a failure that came in non-null never
            // leaves as null.
            if (!wrapper.exception())
                return failure;
            // Overwriting the pointer here is sound although wrapper refers to the object it held:
            // the exception being handled stays alive until the handler ends.
            failure = wrapper.exception();
        } catch (...) {
            return failure;
        }
    }
    // Reached with a null failure, or after four wrappers have been removed. In the second case
    // the result may still be a wrapper, which then ends in the general sentence unless
    // ownUserText knows it.
    return failure;
}

} // namespace

QString userErrorText(const std::exception_ptr& thrown)
{
    // Must come before any rethrow, because std::rethrow_exception with a null pointer is
    // undefined behaviour.
    if (!thrown)
        return generalText();
    // Unwrapping comes before every check on the type. An Error still inside a QUnhandledException
    // would miss the handlers below and get the general sentence, even with its type in the table.
    const std::exception_ptr failure = unwrapped(thrown);
    // An error that says itself (a full disk with its folder) reads the same on every screen.
    if (QString own = ownUserText(failure); !own.isEmpty())
        return own;
    try {
        // Handlers are tried in order, so LibraryLoadError stands before the broader Error and is
        // answered with its own text. Within Error, the uniqueness test has to precede the table,
        // which also lists SqliteException: a message containing "UNIQUE constraint failed" gives
        // the sentence about a name or code in use, while any other SqliteException gives
        // databaseText.
        std::rethrow_exception(failure);
    } catch (const LibraryLoadError& error) {
        return error.userText();
    } catch (const Error& error) {
        // A name or code already in use reaches the screens as the database's refusal.
        if (error.typeName() == QStringLiteral("SqliteException")
            && error.message().contains(QStringLiteral("UNIQUE constraint failed")))
            return QStringLiteral("Ya existe otro con ese nombre o código. Elegí uno distinto.");
        // Both calls return the same static hash, which is what makes the iterator comparable with
        // constEnd. A name that is not listed leaves the try block and reaches the general
        // sentence.
        if (const auto text = textsByType().constFind(error.typeName()); text != textsByType().constEnd())
            return *text;
    } catch (...) {
        // Not one of ours (an allocation failure, a library's error): the general sentence.
    }
    return generalText();
}

} // namespace tallyra
