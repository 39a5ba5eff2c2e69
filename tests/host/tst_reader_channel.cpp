// The reader channel's request rules: what each call is answered, and what reaches the reader.

#include "host/reader/reader_channel.h"

#include "host_test_metatypes.h"

#include "channels/channel_map.h"

#include <QtTest>

using namespace vandrel;
using channels::ChannelMap;
using channels::ChannelValue;

// Drives LargeTextReaderMethodHandler with one table of calls and one test body. A row gives the
// method, its arguments and what the actions return, then the expected reply and which action was
// reached with what. The handler gets two lambdas that note their calls in local variables, so the
// reply and the effect are checked together. A call with bad arguments must reach neither action,
// while an action that returns false has been reached and turns the reply into reader_unavailable.
class TestReaderChannel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requests_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<ChannelValue>("arguments");
        QTest::addColumn<bool>("actionAnswers");
        QTest::addColumn<QString>("reply"); // "true", "not implemented" or the error code
        QTest::addColumn<QString>("shown"); // the text the show action got; "-": not called
        QTest::addColumn<bool>("cleared");
        const auto text = [](ChannelValue value) { return ChannelValue(ChannelMap{{"text", value}}); };
        // The spaces at both ends are expected back: blankness may be judged on a trimmed copy,
        // but the text is handed on as it came.
        QTest::newRow("show") << "show" << text("  # 标题\n正文 ") << true << "true"
                              << "  # 标题\n正文 " << false;
        QTest::newRow("show, reader fails") << "show" << text("正文") << false << "reader_unavailable"
                                            << "正文" << false;
        QTest::newRow("show blank") << "show" << text(" \n\t ") << true << "invalid_text"
                                    << "-" << false;
        QTest::newRow("show a number") << "show" << text(5) << true << "invalid_text"
                                       << "-" << false;
        // The NUL is added as a QChar because a C string literal read through a pointer would end
        // there. The text is not blank, yet it is refused.
        QTest::newRow("show with a NUL")
            << "show" << text(QString(QStringLiteral("a") + QChar(u'\0') + "b")) << true << "invalid_text"
            << "-" << false;
        // The text itself is good; the additional key is enough to refuse the call.
        QTest::newRow("show with a second entry")
            << "show" << ChannelValue(ChannelMap{{"text", "正文"}, {"font", 24}}) << true << "invalid_text"
            << "-" << false;
        QTest::newRow("show with another key")
            << "show" << ChannelValue(ChannelMap{{"body", "正文"}}) << true << "invalid_text"
            << "-" << false;
        QTest::newRow("show with null") << "show" << ChannelValue() << true << "invalid_text"
                                        << "-" << false;
        QTest::newRow("show a bare text") << "show" << ChannelValue("正文") << true << "invalid_text"
                                          << "-" << false;
        QTest::newRow("clear") << "clear" << ChannelValue() << true << "true"
                               << "-" << true;
        QTest::newRow("clear, reader fails") << "clear" << ChannelValue() << false << "reader_unavailable"
                                             << "-" << true;
        // clear goes with null arguments. Anything else gets the same error code and message as a
        // bad text, even an empty map.
        QTest::newRow("clear with an empty map")
            << "clear" << ChannelValue(ChannelMap{}) << true << "invalid_text"
            << "-" << false;
        QTest::newRow("clear with false") << "clear" << ChannelValue(false) << true << "invalid_text"
                                          << "-" << false;
        // The arguments would do for "show", so the unknown name alone decides the answer.
        QTest::newRow("another method") << "open" << text("正文") << true << "not implemented"
                                        << "-" << false;
    }

    void requests()
    {
        QFETCH(QString, method);
        QFETCH(ChannelValue, arguments);
        QFETCH(bool, actionAnswers);
        QFETCH(QString, reply);
        QFETCH(QString, shown);
        QFETCH(bool, cleared);
        // Stays "-" unless the show action runs, so a row must not use "-" as a text to show.
        QString shownText = QStringLiteral("-");
        bool clearCalled = false;
        // The lambdas hold references to the two locals above, which are declared first and so
        // outlive the handler.
        const LargeTextReaderMethodHandler handler(
            [&](const QString& text) {
                shownText = text;
                return actionAnswers;
            },
            [&] {
                clearCalled = true;
                return actionAnswers;
            });
        const channels::MethodResult result = largeTextReaderResultValue(handler.handle(method, arguments));
        // The last branch takes whatever is left as reader_unavailable. A row with a new error
        // code needs a branch of its own before it.
        if (reply == QLatin1String("true"))
            QCOMPARE(result, channels::MethodResult::success(true));
        else if (reply == QLatin1String("not implemented"))
            QVERIFY(result.isNotImplemented());
        else if (reply == QLatin1String("invalid_text"))
            QCOMPARE(result,
                     channels::MethodResult::error(QStringLiteral("invalid_text"),
                                                   QStringLiteral("text must be a non-empty string")));
        else
            QCOMPARE(result,
                     channels::MethodResult::error(QStringLiteral("reader_unavailable"),
                                                   QStringLiteral("large text reader is unavailable")));
        QCOMPARE(shownText, shown);
        QCOMPARE(clearCalled, cleared);
    }
};

QTEST_MAIN(TestReaderChannel)
#include "tst_reader_channel.moc"
