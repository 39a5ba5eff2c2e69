#pragma once

// One test function that cannot go on must not take the rest of its program with it. Qt Test
// (6.4) reports an exception that leaves a test function as a failure and then rethrows it out
// of qExec(), which ends the process: every later case of the program is lost. So a helper that
// finds a test cannot go on (an awaited task that never finished) records the failure of the
// running function and leaves it by an exception of its own, and every test object runs behind
// a guard that stops any exception at the edge of the test function it left.

#include <QMetaObject>
#include <QObject>
#include <QTest>

#include <exception>
#include <string>

namespace vandrel::testing {

// Thrown once the running test function's failure has been recorded; the guard lets it end
// that function alone. Not a std::exception, so a test's own `catch (const std::exception&)`
// does not take it for the program's error.
struct TestAbandoned {};

// Records a failure of the running test function (with `file` and `line`, the place that
// could not go on) and leaves the function. Its cleanup() still runs, and so do the cases
// after it.
[[noreturn]] inline void abandonTest(const char* message, const char* file, int line)
{
    QTest::qFail(message, file, line);
    throw TestAbandoned{};
}

// The test object as Qt Test sees it: the same object, whose meta-object calls every slot
// (test functions, their data functions, init and cleanup) inside a try block. Qt Test calls
// them through the meta-object the object gives, so the copy given here, which differs only in
// its call function, is all it takes.
template <typename TestObject> class GuardedTestObject final : public TestObject {
public:
    const QMetaObject* metaObject() const override { return &guardedMetaObject(); }

private:
    static const QMetaObject& guardedMetaObject()
    {
        static const QMetaObject guarded = [] {
            QMetaObject copy = TestObject::staticMetaObject;
            copy.d.static_metacall = &callGuarded;
            return copy;
        }();
        return guarded;
    }

    static void callGuarded(QObject* object, QMetaObject::Call call, int index, void** arguments)
    {
        try {
            TestObject::staticMetaObject.d.static_metacall(object, call, index, arguments);
        } catch (const TestAbandoned&) {
            // Its failure is recorded already.
        } catch (const std::exception& error) {
            const std::string message = std::string("unexpected exception: ") + error.what();
            QTest::qFail(message.c_str(), __FILE__, __LINE__);
        } catch (...) {
            QTest::qFail("unexpected exception of an unknown type", __FILE__, __LINE__);
        }
    }
};

} // namespace vandrel::testing

// A test program of its own (not grouped) runs its object behind the guard as well. A grouped
// program's registration (grouped/grouped_qtest.h) does the same and comes first.
#ifndef VANDREL_GROUPED_QTEST_CASE
#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                                                  \
    int main(int argc, char* argv[])                                                                         \
    {                                                                                                        \
        TESTLIB_SELFCOVERAGE_START(#TestObject)                                                              \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                   \
        __VA_ARGS__                                                                                          \
        ::vandrel::testing::GuardedTestObject<TestObject> tc;                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
#endif
