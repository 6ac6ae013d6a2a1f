/*
 * Checks how any thrown value is turned into a type name and a text for reports, both for the
 * program's own errors and for foreign ones.
 */
#include "core/error.h"

#include <gtest/gtest.h>

#include <QException>

#include <stdexcept>

namespace tallyra {
namespace {
TALLYRA_DECLARE_ERROR(SampleFailure, Error)
}

TEST(ErrorTest, TextFormAndTypeNames)
{
    SampleFailure failure(QStringLiteral("algo salió mal"));
    // The program's own errors put their type name before the message; a std exception below gives
    // its bare text.
    EXPECT_STREQ(failure.what(), "SampleFailure: algo salió mal");
    EXPECT_EQ(exceptionTypeName(std::make_exception_ptr(failure)), QStringLiteral("SampleFailure"));
    EXPECT_EQ(exceptionTypeName(std::make_exception_ptr(std::runtime_error("x"))), QStringLiteral("runtime_error"));
    EXPECT_EQ(exceptionText(std::make_exception_ptr(std::runtime_error("boom"))), QStringLiteral("boom"));
    // A thrown value need not be an exception class: its type is still named.
    EXPECT_EQ(exceptionTypeName(std::make_exception_ptr(42)), QStringLiteral("int"));

    // Raised on a pool thread, it reaches its awaiter wrapped by QtConcurrent: told as itself.
    const std::exception_ptr wrapped = std::make_exception_ptr(QUnhandledException(std::make_exception_ptr(failure)));
    EXPECT_EQ(exceptionText(wrapped), QStringLiteral("SampleFailure: algo salió mal"));
    EXPECT_EQ(exceptionTypeName(wrapped), QStringLiteral("SampleFailure"));
}

} // namespace tallyra
