/*
 * Checks a library that is opened at run time, on the first lookup of one of its functions, and
 * not when the LoadedLibrary object is built. Lookups give typed functions or raw addresses, also
 * when several threads cause the opening together. Failures arrive as LibraryLoadError, with a
 * detailed message and a separate text for the user. To test damaged files, two helpers find an
 * installed library and read from its ELF headers how many bytes the linker needs, so that copies
 * can be cut at telling places.
 */
#include "platform/loaded_library.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <thread>
#include <vector>

namespace tallyra {
namespace {

LoadedLibrary& mathLibrary()
{
    // Built on the first call and shared afterwards; C++ runs the initialisation of a local static
    // once, even with several threads.
    static LoadedLibrary library("libm.so.6", QStringLiteral("la biblioteca matemática"));
    return library;
}

TEST(LoadedLibraryTest, CallsAFunctionOfALibraryOpenedOnFirstUse)
{
    EXPECT_DOUBLE_EQ(TALLYRA_LOADED_CALL(mathLibrary(), cbrt)(27.0), 3.0);
    // decltype only reads the type from the header's declaration and calls nothing, so the
    // signature cannot drift from the real one.
    EXPECT_DOUBLE_EQ(mathLibrary().function<decltype(::hypot)>("hypot")(3.0, 4.0), 5.0);
}

TEST(LoadedLibraryTest, ThreadsOpeningItTogetherGetTheSameFunction)
{
    // A fresh object instead of the shared one, so that the threads really compete for the first
    // opening.
    LoadedLibrary library("libm.so.6", QStringLiteral("la biblioteca matemática"));
    std::vector<void*> found(8);
    std::vector<std::thread> threads;
    // Each thread writes its own element of a vector that is not resized, so the results need no
    // lock. They are read only after the joins.
    for (std::size_t i = 0; i < found.size(); ++i)
        threads.emplace_back([&, i] { found[i] = library.symbol("cbrt"); });
    for (std::thread& thread : threads)
        thread.join();
    for (void* address : found)
        EXPECT_EQ(address, found.front());
}

TEST(LoadedLibraryTest, AMissingLibraryOrFunctionIsAClearErrorEachTime)
{
    struct Case {
        const char* file;
        const char* symbol;
        const char* expected;
    };
    for (const Case& c : {Case{"libtallyra-missing.so.9", "f", "No se pudo cargar la biblioteca de prueba (libtallyra-missing.so.9)"},
                          Case{"libm.so.6", "tallyra_no_such_function", "le falta la función tallyra_no_such_function"}}) {
        SCOPED_TRACE(c.file);
        LoadedLibrary library(c.file, QStringLiteral("la biblioteca de prueba"));
        // The second attempt must fail in the same way: a failed opening or lookup may not be
        // remembered as a null address.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                library.symbol(c.symbol);
                ADD_FAILURE() << "no error";
            } catch (const LibraryLoadError& error) {
                EXPECT_TRUE(error.message().contains(QString::fromUtf8(c.expected))) << error.message().toStdString();
                EXPECT_TRUE(error.message().endsWith(QStringLiteral("Reinstalá Tallyra.")));
            }
        }
    }
}

// The installed file behind a soname, as the dynamic linker found it for this process.
QString installedFile(const char* soname)
{
    // The handle stays open, so the link map read through it stays valid. If either call fails the
    // path is empty, and the test stops when it cannot open the file.
    void* handle = ::dlopen(soname, RTLD_LAZY);
    link_map* mapped = nullptr;
    if (!handle || ::dlinfo(handle, RTLD_DI_LINKMAP, &mapped) != 0)
        return {};
    return QFile::decodeName(mapped->l_name);
}

// Where the file's part of the last loadable segment ends: the bytes the dynamic linker maps.
qsizetype endOfLastLoadSegment(const QByteArray& library)
{
    ElfW(Ehdr) header{};
    if (library.size() < qsizetype(sizeof header))
        return 0;
    // Copied out, since bytes in the array need not be aligned for the structure. ElfW picks the
    // 32-bit or 64-bit layout of this build.
    std::memcpy(&header, library.constData(), sizeof header);
    qsizetype end = 0;
    for (int i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment{};
        const auto at = qsizetype(header.e_phoff + std::size_t(i) * sizeof segment);
        if (at + qsizetype(sizeof segment) > library.size())
            return 0;
        std::memcpy(&segment, library.constData() + at, sizeof segment);
        // p_filesz counts the bytes present in the file; p_memsz may be larger, as the rest is
        // filled with zeros in memory. A segment at offset 4096 with 512 file bytes ends at 4608.
        if (segment.p_type == PT_LOAD)
            end = std::max(end, qsizetype(segment.p_offset + segment.p_filesz));
    }
    return end;
}

// A library cut short would be mapped past the file's end, and the first touch of the missing part
// would end the process with SIGBUS: it is refused before it is opened, as a missing one is.
TEST(LoadedLibraryTest, ADamagedCopyOfALibraryIsRefusedBeforeItIsOpened)
{
    QFile installed(installedFile(TALLYRA_CRYPTO_SONAME));
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly)) << installed.fileName().toStdString();
    const QByteArray whole = installed.readAll();
    // Cut a few bytes into its last segment, with every other segment whole.
    const qsizetype loaded = endOfLastLoadSegment(whole);
    ASSERT_GT(loaded, 8);
    // The file may go on after its last segment, for instance with section headers, so cutting at
    // the very end could leave everything the linker maps intact.
    ASSERT_LE(loaded, whole.size());
    const QTemporaryDir folder;
    // Each row is damaged at a different depth: segments missing, eight bytes missing from the
    // last one, no segment table behind the header, and no ELF file at all.
    const struct {
        const char* name;
        QByteArray bytes;
        QString cause;
    } cases[] = {
        {"half", whole.left(whole.size() / 2), QStringLiteral("está incompleto")},
        {"cut inside its last segment", whole.left(loaded - 8),
         QStringLiteral("está incompleto (tiene %1 bytes y sus segmentos llegan hasta el byte %2)")
             .arg(loaded - 8)
             .arg(loaded)},
        {"the ELF header alone", whole.left(64),
         QStringLiteral("está incompleto (termina antes de su tabla de segmentos)")},
        {"not a library", QByteArray("no soy una biblioteca\n"), QStringLiteral("no es una biblioteca válida")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(folder.path()).filePath(QString::fromLatin1(c.name) + QStringLiteral(".so.3"));
        QFile copy(path);
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(c.bytes);
        // Closed before the lookup, so that the buffered bytes are on disk when the library is
        // examined.
        copy.close();
        LoadedLibrary library(QFile::encodeName(path), QStringLiteral("la biblioteca de cifrado"));
        try {
            library.symbol("EVP_MD_CTX_new");
            ADD_FAILURE() << "opened";
        } catch (const LibraryLoadError& error) {
            EXPECT_TRUE(error.message().contains(path)) << error.message().toStdString();
            EXPECT_TRUE(error.message().contains(c.cause)) << error.message().toStdString();
            // The user's text names the file but not the technical cause, which is only in the
            // message.
            EXPECT_EQ(error.userText(),
                      QStringLiteral("Tallyra no pudo abrir la biblioteca de cifrado (%1): falta en la "
                                     "computadora o su archivo está dañado. Reinstalá Tallyra y "
                                     "volvé a intentar.")
                          .arg(path));
        }
    }
    // The whole copy opens.
    const QString path = QDir(folder.path()).filePath(QStringLiteral("whole.so.3"));
    ASSERT_TRUE(QFile::copy(installed.fileName(), path));
    LoadedLibrary library(QFile::encodeName(path), QStringLiteral("la biblioteca de cifrado"));
    // The same bytes uncut are accepted from the same folder, so the refusals above come from the
    // damage and not from the place.
    EXPECT_NE(library.symbol("EVP_MD_CTX_new"), nullptr);
}

} // namespace
} // namespace tallyra
