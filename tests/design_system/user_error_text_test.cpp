/*
 * Checks that userErrorText turns any kind of failure into a Spanish sentence for the user. The
 * first test feeds it a table of exception pointers with the exact text expected for each. The
 * second makes a library fail to open, once directly and once on a pool thread, and expects the
 * same sentence both times.
 */
#include "design_system/feedback/user_error_text.h"
#include "core/error.h"
#include "platform/http_client.h"
#include "platform/keychain_secure_store.h"
#include "platform/loaded_library.h"
#include "support/qt_pool_watch.h"

#include <gtest/gtest.h>

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

using namespace tallyra;

namespace {

// Named as the database's error is; the design system reads the name, not the type.
namespace stand_in {
// Both types are built from a message alone. The first one's name has a wording of its own; the
// second's has none and must end in kGeneral.
TALLYRA_DECLARE_ERROR(SqliteException, Error)
TALLYRA_DECLARE_ERROR(SomethingNewException, Error)
} // namespace stand_in

// The fallback shared by an unworded error, an exception from outside the program and an empty
// pointer.
const QString kGeneral = QStringLiteral(
    "No se pudo completar la operación. Volvé a intentar; si se repite, escribinos desde Ajustes → Soporte.");

} // namespace

TEST(UserErrorTextTest, EveryFailureReadsAsASpanishSentenceWithoutItsTechnicalForm)
{
    // Holding the failure as an exception_ptr lets unrelated exception types, and no exception at
    // all, sit in one array.
    struct Case {
        const char* what;
        std::exception_ptr failure;
        QString shown;
    };
    // The two SqliteException cases differ only in their message: "UNIQUE constraint failed"
    // selects the duplicate-name sentence, while "disk I/O error" gets the general database one.
    const Case cases[] = {
        {"the keyring",
         std::make_exception_ptr(SecureStoreException(QStringLiteral("read \"account.bearer_token\": Unknown error"))),
         QStringLiteral("No se pudo leer el llavero del sistema, donde Tallyra guarda sus claves. Verificá que el "
                        "llavero de tu sesión esté desbloqueado y volvé a intentar.")},
        {"no network", std::make_exception_ptr(HttpTransportException(QStringLiteral("Host api.example not found"))),
         QStringLiteral("No hay conexión con el servidor. Revisá tu conexión a internet y volvé a intentar.")},
        {"a slow server", std::make_exception_ptr(HttpTimeoutException(QStringLiteral("no answer in 10 s"))),
         QStringLiteral("El servidor tardó demasiado en responder. Revisá tu conexión a internet y volvé a intentar en "
                        "unos minutos.")},
        {"the database, by its type's name",
         std::make_exception_ptr(stand_in::SqliteException(QStringLiteral("disk I/O error"))),
         QStringLiteral("No se pudo leer o guardar en la base de datos. Volvé a intentar; si se repite, cerrá y volvé "
                        "a abrir Tallyra.")},
        {"a name already in use",
         std::make_exception_ptr(
             stand_in::SqliteException(QStringLiteral("UNIQUE constraint failed: subcategorias.nombre"))),
         QStringLiteral("Ya existe otro con ese nombre o código. Elegí uno distinto.")},
        {"an error nobody worded",
         std::make_exception_ptr(stand_in::SomethingNewException(QStringLiteral("id 7 not found"))), kGeneral},
        {"not one of ours", std::make_exception_ptr(std::runtime_error("bad_alloc")), kGeneral},
        {"no failure at all", std::exception_ptr(), kGeneral},
    };
    for (const Case& c : cases) {
        // Names the case in a failure, since the loop reports the same source line for each.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(userErrorText(c.failure), c.shown);
    }
}

// A library opened on first use that is missing or damaged: every screen names it and says to
// reinstall, never the loader's own words, also when it failed on a pool thread (the vault's key
// derivation, an XLSX file rendered off the window's thread).
TEST(UserErrorTextTest, AMissingLibraryIsNamedWithWhatToDo)
{
    // The second argument is a Spanish noun phrase with its article, because it is placed as it
    // stands after "no pudo abrir" in the expected sentence.
    LoadedLibrary missing("libtallyra-no-existe.so.3", QStringLiteral("la biblioteca de planillas XLSX"));
    std::exception_ptr failure;
    try {
        missing.open();
    } catch (...) {
        failure = std::current_exception();
    }
    // Stops here if open() did not throw. An empty pointer would otherwise be worded as kGeneral
    // and hide the real cause.
    ASSERT_TRUE(failure);
    const QString expected = QStringLiteral("Tallyra no pudo abrir la biblioteca de planillas XLSX "
                                            "(libtallyra-no-existe.so.3): falta en la computadora o su archivo está "
                                            "dañado. Reinstalá Tallyra y volvé a intentar.");
    EXPECT_EQ(userErrorText(failure), expected);

    // The lambda holds missing by reference, so the library object has to outlive the task;
    // waiting on the future below ensures that.
    QFuture<void> offThread = QtConcurrent::run(&test::qtGlobalPool(), [&missing] { missing.symbol("lxw_version"); });
    std::exception_ptr wrapped;
    try {
        // Waiting rethrows the task's exception on this thread. Qt Concurrent delivers a type not
        // derived from QException inside a QUnhandledException, so the text must survive such
        // wrapping.
        offThread.waitForFinished();
    } catch (...) {
        wrapped = std::current_exception();
    }
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(userErrorText(wrapped), expected);
}
