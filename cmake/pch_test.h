#pragma once
// The tests' precompiled header: the program's own, GoogleTest and QtTest.
#include "pch.h"

#include <gtest/gtest.h>

#include <QTest>
