#pragma once

#include "core/error.h"

#include <QByteArray>
#include <QString>

#include <mutex>

namespace tallyra {

// A library needed by no part of the first screen could not be opened, or lacks a function. The
// text form carries the system's cause for the log; userText is what the window says.
class LibraryLoadError : public Error {
public:
    using Error::Error;
    // `what` and `file` name the library ("la biblioteca de cifrado", "libcrypto.so.3").
    LibraryLoadError(QString message, QString what, QString file);
    QString typeName() const override { return QStringLiteral("LibraryLoadError"); }
    // The library, that it is missing or damaged, and that reinstalling mends it.
    QString userText() const;

private:
    QString m_what;
    QString m_file;
};

// A shared library opened on its first use instead of at start: every library linked to the
// program is mapped and relocated before the window can show, on a busy machine tens of
// milliseconds for libraries only an export, a signature or the vault use. Safe from any thread.
class LoadedLibrary {
public:
    // `file` is a soname ("libcrypto.so.3"), found as the dynamic linker finds linked libraries,
    // or an absolute path; `what` names it in errors ("la biblioteca de cifrado").
    LoadedLibrary(QByteArray file, QString what);
    ~LoadedLibrary() = default; // the library stays for the process: its code may still run
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    // Opens the library when it is not yet. Throws LibraryLoadError when it cannot be.
    void open();
    // The address of `name`, opening the library first. Throws LibraryLoadError when missing.
    void* symbol(const char* name);

    // A C function of the library as a typed pointer: `function<decltype(::EVP_MD_CTX_new)>(...)`.
    template <class Function>
    Function* function(const char* name)
    {
        return reinterpret_cast<Function*>(symbol(name));
    }

private:
    QByteArray m_file;
    QString m_what;
    std::mutex m_mutex;
    void* m_handle = nullptr;
};

// A call of the C function `fn` of `library` (a LoadedLibrary&), looked up once per call site:
// TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_MD_CTX_new)(). The program is not linked to such a
// library, so a call written directly fails to link instead of loading it at start.
#define TALLYRA_LOADED_CALL(library, fn)                                                                               \
    ([]() -> decltype(&::fn) {                                                                                         \
        static decltype(&::fn) const resolved = (library).function<decltype(::fn)>(#fn);                               \
        return resolved;                                                                                               \
    }())

} // namespace tallyra
