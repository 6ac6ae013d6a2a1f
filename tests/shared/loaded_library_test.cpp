#include "platform/loaded_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace tallyra {
namespace {

LoadedLibrary& mathLibrary()
{
    static LoadedLibrary library("libm.so.6", QStringLiteral("la biblioteca matemática"));
    return library;
}

TEST(LoadedLibraryTest, CallsAFunctionOfALibraryOpenedOnFirstUse)
{
    EXPECT_DOUBLE_EQ(TALLYRA_LOADED_CALL(mathLibrary(), cbrt)(27.0), 3.0);
    EXPECT_DOUBLE_EQ(mathLibrary().function<decltype(::hypot)>("hypot")(3.0, 4.0), 5.0);
}

TEST(LoadedLibraryTest, ThreadsOpeningItTogetherGetTheSameFunction)
{
    LoadedLibrary library("libm.so.6", QStringLiteral("la biblioteca matemática"));
    std::vector<void*> found(8);
    std::vector<std::thread> threads;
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

} // namespace
} // namespace tallyra
