#include "net/praxen/praxen_hub_client.h"
#include "records/hub/praxen_hub_credential.h"
#include "records/json_input.h"
#include "standin_endpoints.h"
#include "standin_services.h"
#include "test_wait.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>

#ifndef VANDREL_SOURCE_DIR
#error "the check reads the program's sources"
#endif

using namespace vandrel;
using vandrel::standin::StandinCallKind;
using vandrel::standin::StandinEndpoint;
using vandrel::testing::awaitTask;
using vandrel::testing::waitFor;

namespace {

// A string literal of a C++ source and where it starts.
struct EndpointLiteral {
    // Index of the opening quote, for raw strings too, where it is the position after the R. The
    // text before it is what endpointStandsAsCall judges.
    qsizetype at = 0;
    QString text;
};

// The string literals of a C++ source, comments left out.
QList<EndpointLiteral> endpointLiterals(const QString& source)
{
    // A single pass in which each branch leaves i on the last character of what it consumed, so
    // the loop's own ++i moves to the next token. Skipping comments and character literals keeps a
    // quote inside them from opening a false string.
    QList<EndpointLiteral> literals;
    const qsizetype n = source.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = source.at(i);
        if (c == u'/' && i + 1 < n && source.at(i + 1) == u'/') {
            while (i < n && source.at(i) != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && source.at(i + 1) == u'*') {
            const qsizetype end = source.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 1;
        } else if (c == u'\'') {
            // A character literal ('"' among them).
            for (++i; i < n && source.at(i) != u'\''; ++i) {
                // Steps over the escaped character, so the quote in '\'' does not end the literal
                // early.
                if (source.at(i) == u'\\')
                    ++i;
            }
        } else if (c == u'"') {
            const qsizetype start = i;
            // A raw string ends only at its own closing mark, built from the delimiter between the
            // quote and the parenthesis. For R"(a)" the quote is at 1, the parenthesis at 2 and
            // the closing mark at 4: the text is a, and i ends at 5, the last quote.
            if (i > 0 && source.at(i - 1) == u'R') {
                const qsizetype open = source.indexOf(u'(', i);
                const QString closing = u')' + source.mid(i + 1, open - i - 1) + u'"';
                const qsizetype end = source.indexOf(closing, open);
                literals.append({start, source.mid(open + 1, end - open - 1)});
                i = end + closing.size() - 1;
                continue;
            }
            QString text;
            for (++i; i < n && source.at(i) != u'"'; ++i) {
                // Keeps the character after a backslash as it stands: \" gives a quote, but \n
                // gives the letter n. The result serves for matching and is not the compiled
                // value.
                if (source.at(i) == u'\\' && i + 1 < n) {
                    ++i;
                    text += source.at(i);
                    continue;
                }
                text += source.at(i);
            }
            // Neighbouring literals that the compiler would join stay separate entries, so a call
            // split over two literals is judged piece by piece.
            literals.append({start, text});
        }
    }
    return literals;
}

// A text that names a call by its shape: a path (with "%1" where an id goes), a form or API
// address, a form's apiKey, a hub command, a whole address.
bool endpointLooksLikeCall(const QString& text)
{
    // Needs a leading slash and at least one character after it: "/rooms/%1/members?limit=%2"
    // matches, a lone "/" or a text with a space does not.
    static const QRegularExpression path(
        QStringLiteral(R"(^/[A-Za-z0-9_.\-%]+(/[A-Za-z0-9_.\-%]*)*(\?[A-Za-z0-9_=&.\-%]*)?$)"));
    // Here the ending decides, and no leading slash is needed: "crm/list.do?id=%1" matches,
    // "crm/list" does not.
    static const QRegularExpression relative(
        QStringLiteral(R"(^[A-Za-z0-9_./\-%]*\.(do|php)(\?[A-Za-z0-9_=&.\-%]*)?$)"));
    // At least two groups of letters must follow the prefix: "nv-order-list" matches, "nv-order"
    // does not, nor does a key with digits.
    static const QRegularExpression apiKey(QStringLiteral(R"(^nv-[A-Za-z]+(-[A-Za-z]+)+$)"));
    static const QRegularExpression command(QStringLiteral(R"(^(praxen_[a-z_]+|status_request)$)"));
    // Anchored only at the start, unlike the others, so whatever follows the scheme is accepted,
    // even nothing.
    static const QRegularExpression address(QStringLiteral(R"(^(https?|wss?)://)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return path.match(text).hasMatch() || relative.match(text).hasMatch() || apiKey.match(text).hasMatch()
           || command.match(text).hasMatch() || address.match(text).hasMatch();
}

// A text that names a call by where it stands, whatever its name: the kind a hub command or
// frame is sent with, read or written as an envelope's kind on one of the hub links.
bool endpointStandsAsCall(const QString& before, bool hubFile)
{
    // Allows one string wrapper and spaces between the call and the literal. The closing $ ties
    // the match to the literal itself: request(QStringLiteral( counts, while request(id, does not,
    // because the literal is then a later argument.
    static const QString wrapped = QStringLiteral(
        R"(\s*(QStringLiteral\(|QLatin1String\(|QString::fromLatin1\(|QByteArrayLiteral\()?\s*$)");
    static const QRegularExpression sent(QStringLiteral(R"((request|sendCommandForResult|sendCommand)\()")
                                         + wrapped);
    // Covers comparing and assigning a kind, passing it to kind(, and char array constants named
    // with a leading k. These forms are common enough that they count only in hub files, while the
    // send calls above count everywhere.
    static const QRegularExpression kind(
        QStringLiteral(R"((\bkind\s*(==|!=|=)|\bkind\(|constexpr\s+char\s+k\w*\[\]\s*=))") + wrapped);
    return sent.match(before).hasMatch() || (hubFile && kind.match(before).hasMatch());
}

// Every text of the program that names a call, in all its sources (the application's layers
// and the host), with the first file that writes it.
QHash<QString, QString> endpointCallsInSources()
{
    // Keyed by the text itself, so a call written in many places appears once. The file is kept
    // for the failure message only.
    QHash<QString, QString> calls;
    for (const char* folder : {"app/src", "host"}) {
        const QString root = QStringLiteral(VANDREL_SOURCE_DIR "/") + QLatin1String(folder);
        QDirIterator files(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            QFile input(file);
            if (!input.open(QIODevice::ReadOnly))
                continue;
            const QString source = QString::fromUtf8(input.readAll());
            // Judged by the file name alone and case-sensitively: a folder named hub does not make
            // its files hub files.
            const bool hubFile = QFileInfo(file).fileName().contains(QLatin1String("hub"));
            for (const EndpointLiteral& literal : endpointLiterals(source)) {
                // Takes up to 80 characters that end just before the opening quote. A literal at
                // 200 gets 120 to 199; one at 30 gets 0 to 29, as both bounds are clamped.
                const QString before =
                    source.mid(std::max<qsizetype>(0, literal.at - 80), std::min<qsizetype>(80, literal.at));
                if ((endpointLooksLikeCall(literal.text) || endpointStandsAsCall(before, hubFile))
                    && !calls.contains(literal.text))
                    calls.insert(literal.text, file.mid(QStringLiteral(VANDREL_SOURCE_DIR).size() + 1));
            }
        }
    }
    return calls;
}

QString endpointName(const StandinEndpoint& endpoint)
{
    return QString::fromUtf8(endpoint.method) + u' ' + QString::fromUtf8(endpoint.target);
}

} // namespace

// The check of the stand-ins against the program: every call its sources write is in the one
// table of calls (dev/standin/standin_endpoints.cpp), every row of it is still written, and
// the stand-ins serve every row by their own rules.
class TestStandinEndpoints : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<standin::StandinServices> m_services;
    // Null until the first hub command row; later rows reuse the connection, which is why it
    // belongs to the class and not to a case.
    std::unique_ptr<PraxenHubClient> m_hub;

    // Status stays 0 when no head came in time or the connection failed, so such an answer cannot
    // equal a real HTTP status.
    struct Answer {
        int status = 0;
        bool unserved = false;
        QByteArray body;
    };

    // The answer's head (and the body, unless it is a stream that stays open).
    Answer ask(const QByteArray& method, const QString& target, const QByteArray& body,
               const QString& headers)
    {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(m_services->origin() + target));
        // Set before the row's own headers, so a row that carries an Authorization line replaces
        // this one.
        request.setRawHeader("Authorization", "Bearer standin-check");
        // Splits at the first colon only: "X-Time: 10:30" gives the name X-Time and the value
        // 10:30.
        for (const QString& line : headers.split(u'\n', Qt::SkipEmptyParts))
            request.setRawHeader(line.section(u':', 0, 0).trimmed().toLatin1(),
                                 line.section(u':', 1).trimmed().toLatin1());
        QNetworkReply* reply = nullptr;
        // The body "multipart" is a marker and is not sent; it stands for a form with one small
        // text file. This branch posts whatever method the row names.
        if (body == "multipart") {
            auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
            QHttpPart file;
            file.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QStringLiteral("form-data; name=\"file\"; filename=\"check.txt\""));
            file.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain"));
            file.setBody("check");
            form->append(file);
            reply = network.post(request, form);
            // The form has to live as long as the reply that reads from it; as its child it is
            // freed together with it.
            form->setParent(reply);
        } else {
            if (!body.isEmpty())
                request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
            reply = network.sendCustomRequest(request, method, body);
        }
        // An event stream does not finish by itself, so its status and content type are enough to
        // stop waiting. Other answers are awaited to their end, for at most 30 seconds.
        const bool headed = waitFor(
            [reply] {
                return reply->isFinished()
                       || (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
                           && reply->header(QNetworkRequest::ContentTypeHeader)
                                  .toString()
                                  .startsWith(QLatin1String("text/event-stream")));
            },
            std::chrono::seconds(30));
        Answer answer;
        if (headed) {
            answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            answer.unserved = reply->hasRawHeader("X-Standin-Unserved");
            if (reply->isFinished())
                answer.body = reply->readAll();
        }
        // Ends a stream that is still open. The reply is deleted here, before the local network
        // manager that created it goes out of scope.
        reply->abort();
        delete reply;
        return answer;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_services = std::make_unique<standin::StandinServices>(
            standin::StandinServices::Options{.port = 0, .caFile = m_dir.filePath(QStringLiteral("ca.pem"))});
        QString error;
        QVERIFY2(m_services->start(&error), qPrintable(error));
        QFile ca(m_dir.filePath(QStringLiteral("ca.pem")));
        QVERIFY(ca.open(QIODevice::ReadOnly));
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates(QSslCertificate::fromData(ca.readAll(), QSsl::Pem));
        QSslConfiguration::setDefaultConfiguration(configuration);
    }

    void cleanupTestCase()
    {
        // The hub is closed while the services still run, so closing has a peer to talk to. The
        // pointer is null when no hub row was run.
        if (m_hub)
            awaitTask(m_hub->close());
        m_hub.reset();
        m_services.reset();
    }

    // Every call the sources write is a row of the table, or one of the few texts that look
    // like calls and are not; every row's texts are still written somewhere.
    void everyCallOfTheProgramIsListed()
    {
        const QHash<QString, QString> calls = endpointCallsInSources();
        // Guards against a wrong source folder: an empty scan would let the first comparison pass
        // with nothing to compare.
        QVERIFY2(calls.size() > 50, "the sources were not found");
        QSet<QString> listed;
        for (const StandinEndpoint& endpoint : standin::standinEndpoints()) {
            // One row can answer for several texts: "a|b" lists a and b. Empty parts are dropped,
            // so a row without literals lists nothing.
            for (const QString& literal :
                 QString::fromUtf8(endpoint.literals).split(u'|', Qt::SkipEmptyParts))
                listed.insert(literal);
        }
        QSet<QString> notCalls;
        for (const standin::StandinNonEndpoint& text : standin::standinNonEndpoints())
            notCalls.insert(QString::fromUtf8(text.literal));

        QStringList forgotten;
        // From the sources to the table: a new call in the program fails here until it gets a row
        // or is named as a text that is no call.
        for (auto it = calls.cbegin(); it != calls.cend(); ++it) {
            if (!listed.contains(it.key()) && !notCalls.contains(it.key()))
                forgotten << it.key() + QStringLiteral(" (") + it.value() + u')';
        }
        // QHash has no stable order, so sorting keeps the message the same from run to run.
        forgotten.sort();
        QVERIFY2(forgotten.isEmpty(),
                 qPrintable(QStringLiteral("calls of the program that the stand-ins' table "
                                           "does not list: ")
                            + forgotten.join(QStringLiteral(", "))));
        QStringList stale;
        // From the table to the sources, exceptions included: a text that is no longer written
        // must leave the table too, or it would hide a later call of the same spelling.
        for (const QString& literal : listed + notCalls) {
            if (!calls.contains(literal))
                stale << literal;
        }
        stale.sort();
        QVERIFY2(stale.isEmpty(),
                 qPrintable(QStringLiteral("texts of the table the program no longer writes: ")
                            + stale.join(QStringLiteral(", "))));
    }

    void standInsServeEveryRow_data()
    {
        // The column carries only the row's index, and the test looks the endpoint up again in the
        // same table.
        QTest::addColumn<int>("row");
        const QList<StandinEndpoint>& endpoints = standin::standinEndpoints();
        // The index makes each case name unique even when two rows share method and target;
        // padding to two digits turns 7 into 07.
        for (int row = 0; row < endpoints.size(); ++row)
            QTest::newRow(qPrintable(QStringLiteral("%1 %2")
                                         .arg(row, 2, 10, QLatin1Char('0'))
                                         .arg(endpointName(endpoints.at(row)))))
                << row;
    }

    // Each row asked in table order; each answered by the service that owns it, as its rules
    // have it.
    void standInsServeEveryRow()
    {
        QFETCH(int, row);
        const StandinEndpoint& endpoint = standin::standinEndpoints().at(row);
        const QByteArray body(endpoint.body);
        // The kind decides how the row's fields are read. The expected value is an HTTP status for
        // http rows; for forms and hub commands 1 means success and another value a refusal; frame
        // rows must have 1, and socket rows do not look at it.
        switch (endpoint.kind) {
        case StandinCallKind::http: {
            const Answer answer = ask(endpoint.method, QString::fromUtf8(endpoint.target), body,
                                      QString::fromUtf8(endpoint.headers));
            // Checked before the status, so a path that nobody serves cannot pass as a row that
            // expects an error status.
            QVERIFY2(!answer.unserved, "no stand-in serves it");
            QVERIFY2(
                answer.status == endpoint.expected,
                qPrintable(
                    QStringLiteral("status %1: %2").arg(answer.status).arg(QString::fromUtf8(answer.body))));
            break;
        }
        case StandinCallKind::form: {
            // In a form row the method field holds the path to post to and the target holds the
            // apiKey; the body travels as jsonParam.
            QUrlQuery form;
            form.addQueryItem(QStringLiteral("apiKey"), QString::fromUtf8(endpoint.target));
            form.addQueryItem(QStringLiteral("jsonParam"), QString::fromUtf8(body));
            // QUrlQuery leaves a plus sign as it is, and form decoding reads it as a space.
            // Without the replacement, "1+1" inside the JSON would arrive as "1 1".
            const Answer answer =
                ask("POST", QString::fromUtf8(endpoint.method),
                    form.toString(QUrl::FullyEncoded).replace(u'+', QStringLiteral("%2B")).toUtf8(),
                    QStringLiteral("Content-Type: application/x-www-form-urlencoded"));
            QVERIFY2(!answer.unserved, "no stand-in serves it");
            QCOMPARE(answer.status, 200);
            const std::optional<Json> envelope = parseOutsideJson(QString::fromUtf8(answer.body));
            QVERIFY(envelope && envelope->is_object());
            // Accepts both envelope styles, success true or code 0. The defaults count a missing
            // key as failure, so an envelope with neither key is a refusal.
            const bool success =
                envelope->value("success", false) == true || envelope->value("code", -1) == 0;
            QVERIFY2(success == (endpoint.expected == 1), qPrintable(QString::fromUtf8(answer.body)));
            break;
        }
        case StandinCallKind::hubCommand: {
            // Connects on first use, with the port that the running services report.
            if (!m_hub) {
                m_hub = std::make_unique<PraxenHubClient>(PraxenHubCredential::create(
                    QStringLiteral("wss://127.0.0.1:%1/ws").arg(m_services->praxenPort()),
                    QStringLiteral("vandrel-desktop"), QStringLiteral("standin-praxen-hub-1"),
                    QStringLiteral("instance-check"), QStringLiteral("1001")));
            }
            const std::optional<Json> payload = parseOutsideJson(QString::fromUtf8(body));
            QVERIFY(payload);
            // The subscription goes as the program sends it: under the client's own correlation
            // id, which the hub's events then carry.
            if (QByteArray(endpoint.target) == "praxen_chat_events_sub") {
                awaitTask(m_hub->ensureEventSubscription(), std::chrono::seconds(20));
                // This path returns no result to compare: an awaited subscription that comes back
                // without throwing is the success, so the row has to expect 1.
                QCOMPARE(endpoint.expected, 1);
                break;
            }
            const PraxenHubCommandResult result = awaitTask(
                m_hub->request(QString::fromUtf8(endpoint.target), *payload), std::chrono::seconds(20));
            // Comes before the outcome check, because a row that expects a refusal would otherwise
            // pass when the hub merely lacks the command. A result without an error code differs
            // from this value and goes on.
            QVERIFY2(result.errorCode != std::optional<QString>(QStringLiteral("not_offered_by_standin")),
                     "the hub does not offer it");
            QVERIFY2(result.ok == (endpoint.expected == 1), qPrintable(result.errorCode.value_or(QString())));
            break;
        }
        case StandinCallKind::socket: {
            QString target = QString::fromUtf8(endpoint.target);
            QUrl url(m_services->origin());
            // The prefix, seven characters long, sends the row to the hub's port: "praxen:/ws"
            // becomes /ws there, while other targets stay on the main origin.
            if (target.startsWith(QLatin1String("praxen:"))) {
                url.setPort(m_services->praxenPort());
                target = target.mid(7);
            }
            url.setScheme(QStringLiteral("wss"));
            url = url.resolved(QUrl(target));
            QWebSocket socket;
            socket.open(url);
            // Only the opening handshake is tested: reaching the connected state passes the row,
            // and no message is exchanged.
            QVERIFY2(waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }),
                     qPrintable(socket.errorString()));
            socket.close();
            break;
        }
        case StandinCallKind::frame: {
            // The frames go one after another; the service answers the last one and keeps the
            // socket open, so it took every frame before it.
            QString target = QString::fromUtf8(endpoint.target);
            QUrl url(m_services->origin());
            if (target.startsWith(QLatin1String("praxen:"))) {
                url.setPort(m_services->praxenPort());
                target = target.mid(7);
            }
            url.setScheme(QStringLiteral("wss"));
            url = url.resolved(QUrl(target));
            QWebSocket socket;
            QStringList answers;
            // Connected before the socket opens, so a message that the service sends at once is
            // collected too.
            connect(&socket, &QWebSocket::textMessageReceived, this,
                    [&answers](const QString& text) { answers.append(text); });
            socket.open(url);
            QVERIFY2(waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }),
                     qPrintable(socket.errorString()));
            // The body holds one frame per line, so a frame cannot contain a line break itself.
            for (const QString& frame : QString::fromUtf8(body).split(u'\n', Qt::SkipEmptyParts))
                socket.sendTextMessage(frame);
            // A closed socket ends the wait as well, so a rejected frame shows at once instead of
            // after the timeout; the state check below then tells an answer from a closing.
            QVERIFY2(waitFor([&] {
                         return !answers.isEmpty() || socket.state() != QAbstractSocket::ConnectedState;
                     }),
                     "the service answered nothing");
            QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
            QCOMPARE(endpoint.expected, 1);
            socket.close();
            break;
        }
        }
    }

    // Nothing the rows asked, the sign-ins and sockets around them included, reached a path no
    // stand-in serves.
    void nothingWentUnserved()
    {
        // Has to stay the last slot, since the services' list covers only what was asked before
        // this request.
        const Answer answer = ask("GET", QStringLiteral("/_standin/unserved"), {}, {});
        QCOMPARE(answer.status, 200);
        const std::optional<Json> unserved = parseOutsideJson(QString::fromUtf8(answer.body));
        QVERIFY(unserved && unserved->contains("unserved"));
        // The failure message prints the whole JSON answer, so the unserved paths can be read from
        // the test's output.
        QVERIFY2(unserved->at("unserved").empty(), unserved->dump().c_str());
    }
};

QTEST_MAIN(TestStandinEndpoints)
#include "tst_standin_endpoints.moc"
