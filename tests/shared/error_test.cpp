#include "core/error.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tallyra {
namespace {
TALLYRA_DECLARE_ERROR(SampleFailure, Error)
}

TEST(ErrorTest, TextFormAndTypeNames)
{
    SampleFailure failure(QStringLiteral("algo salió mal"));
    EXPECT_STREQ(failure.what(), "SampleFailure: algo salió mal");
    EXPECT_EQ(exceptionTypeName(std::make_exception_ptr(failure)), QStringLiteral("SampleFailure"));
    EXPECT_EQ(exceptionTypeName(std::make_exception_ptr(std::runtime_error("x"))), QStringLiteral("runtime_error"));
    EXPECT_EQ(exceptionText(std::make_exception_ptr(std::runtime_error("boom"))), QStringLiteral("boom"));
    EXPECT_EQ(exceptionTypeName(std::make_exception_ptr(42)), QStringLiteral("int"));
}

} // namespace tallyra
