#pragma once

// Included before every file of a grouped test program (see vandrel_add_test). Qt Test's
// QTEST_MAIN, QTEST_GUILESS_MAIN and QTEST_APPLESS_MAIN all expand QTEST_MAIN_WRAPPER, which
// would define main(); here it registers the case instead, under its file's name, and the
// program's one main() runs the case named on its command line. What a case runs is what
// Qt's own main would have run: initMain, the application object, the source path, qExec,
// with the test object behind the guard of guarded_test_object.h. Every file of the program
// also waits with the bounds of wait_bounds.h.

#include "grouped_test_registry.h"
// The shared row types are declared before any file of the program: one file may use such a
// type in a row before a later file's include declares it, and clang refuses a declaration
// that comes after the first use. Programs that test below the application layers (the
// channels, the host) have no such rows.
#if __has_include("base/json.h")
#include "../test_metatypes.h"
#endif

#include <QtTest/qtest.h>

#define VANDREL_GROUPED_QTEST_CONCAT2(a, b) a##b
#define VANDREL_GROUPED_QTEST_CONCAT(a, b) VANDREL_GROUPED_QTEST_CONCAT2(a, b)

#define VANDREL_GROUPED_QTEST_CASE(id, TestObject, ...)                                                      \
    static int VANDREL_GROUPED_QTEST_CONCAT(vandrelGroupedTestCase, id)(int argc, char* argv[])              \
    {                                                                                                        \
        TESTLIB_SELFCOVERAGE_START(#TestObject)                                                              \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                   \
        __VA_ARGS__                                                                                          \
        ::vandrel::testing::GuardedTestObject<TestObject> tc;                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }                                                                                                        \
    static const ::vandrel::testing::GroupedTestRegistrar VANDREL_GROUPED_QTEST_CONCAT(                      \
        vandrelGroupedTest, id)(__FILE__, &VANDREL_GROUPED_QTEST_CONCAT(vandrelGroupedTestCase, id));

// After the registration macro, which tells it not to define a main() of its own.
#include "../guarded_test_object.h"
#include "../wait_bounds.h"

#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...) VANDREL_GROUPED_QTEST_CASE(__COUNTER__, TestObject, __VA_ARGS__)
