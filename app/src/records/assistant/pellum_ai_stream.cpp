/*
 * Turns a streamed answer into one assistant reply, and also builds the chat request and renders
 * query results as markdown tables. Bytes go into the splitter's feed and the lines it completes
 * into readLine, which parses an event and adds to the text, the table and the artifacts; the
 * answer's finish then builds the reply. A last line without a line end comes only from the
 * splitter's finish, so that must be read before the answer is finished. Line, text and artifact
 * bounds are checked as the data arrives.
 */
#include "records/assistant/pellum_ai_stream.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "base/standin_ports.h"
#include "records/json_input.h"

#include <QStringList>

#include <functional>
#include <string>

namespace vandrel {

namespace {

// The truncation note in pellumQueryResultMarkdown spells out this 50, so both change together.
constexpr int kPellumTableRowLimit = 50;
// pellumAnswerResultState looks for this dash at the start of a table row, so a change here must
// be made there too.
const char16_t* const kPellumEmptyCell = u"—";

QString pellumJsonText(const std::string& utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// A bare pipe would open another column and a line break would end the row: "a|b" becomes "a\|b".
QString pellumEscapedCell(QString text)
{
    text.replace(u'|', QStringLiteral("\\|"));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

QString pellumPlainValue(const Json& value)
{
    if (value.is_string())
        return pellumJsonText(value.get_ref<const std::string&>());
    // Integers print as such; a whole real keeps its ".0", as the service's own tables do.
    return pellumJsonText(value.dump());
}

QString pellumCell(const Json& row, const QString& field, const std::optional<QString>& format)
{
    const std::string key = field.toStdString();
    const auto found = row.find(key);
    if (found == row.end() || found->is_null())
        return QString::fromUtf16(kPellumEmptyCell);
    // Only JSON numbers are formatted: 12.5 becomes "12.50", but the text "12.5" stays as it is.
    if (format == QStringLiteral("money") && found->is_number())
        return pellumEscapedCell(QString::number(found->get<double>(), 'f', 2));
    return pellumEscapedCell(pellumPlainValue(*found));
}

QString pellumTableLine(const QStringList& cells)
{
    return QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |\n");
}

struct PellumColumn {
    QString field;
    QString heading;
    std::optional<QString> format;
};

void pellumLogDroppedArtifact(int index, ArtifactDecodeFailure failure)
{
    Log::w(QStringLiteral("assistant-artifact"),
           QStringLiteral("dropped invalid PELLUM artifact at index %1 (%2)")
               .arg(index)
               .arg(artifactEnumNameText(failure)));
}

} // namespace

QString pellumAiServiceBaseUrl() { return serviceSetting(QStringLiteral(VANDREL_PELLUM_AI_BASE_URL)); }

// One bad column refuses the whole table, because the columns lay out each row; a row that is no
// object is only skipped.
std::optional<QString> pellumQueryResultMarkdown(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto type = value.find("type");
    if (type == value.end() || !type->is_string() || type->get_ref<const std::string&>() != "query_result")
        return std::nullopt;
    const auto data = value.find("data");
    if (data == value.end() || !data->is_object())
        return std::nullopt;
    const auto columns = data->find("columns");
    const auto rows = data->find("rows");
    if (columns == data->end() || !columns->is_array() || columns->empty() || rows == data->end()
        || !rows->is_array())
        return std::nullopt;

    QList<PellumColumn> parsed;
    for (const Json& column : *columns) {
        if (!column.is_object())
            return std::nullopt;
        const auto field = column.find("field");
        const auto display = column.find("display");
        if (field == column.end() || !field->is_string() || field->get_ref<const std::string&>().empty()
            || display == column.end() || !display->is_string())
            return std::nullopt;
        PellumColumn entry;
        entry.field = pellumJsonText(field->get_ref<const std::string&>());
        const QString heading = pellumJsonText(display->get_ref<const std::string&>()).trimmed();
        entry.heading = pellumEscapedCell(heading.isEmpty() ? entry.field : heading);
        const auto format = column.find("format");
        if (format != column.end() && format->is_string())
            entry.format = pellumJsonText(format->get_ref<const std::string&>());
        parsed.append(entry);
    }

    QStringList headings;
    QStringList rules;
    for (const PellumColumn& column : parsed) {
        headings.append(column.heading);
        rules.append(QStringLiteral("---"));
    }
    QString table = pellumTableLine(headings) + pellumTableLine(rules);
    int seen = 0;
    for (const Json& row : *rows) {
        // Rows are counted before their shape is checked, so skipped ones use up the limit too.
        // The row at index 50 ends the loop.
        if (seen++ >= kPellumTableRowLimit)
            break;
        if (!row.is_object())
            continue;
        QStringList cells;
        for (const PellumColumn& column : parsed)
            cells.append(pellumCell(row, column.field, column.format));
        table += pellumTableLine(cells);
    }
    // A result without rows gets one line of dashes, by which pellumAnswerResultState later knows
    // it as empty.
    if (rows->empty()) {
        QStringList cells;
        for (qsizetype i = 0; i < parsed.size(); ++i)
            cells.append(QString::fromUtf16(kPellumEmptyCell));
        table += pellumTableLine(cells);
    }
    const auto truncated = data->find("truncated");
    const bool isTruncated = truncated != data->end() && truncated->is_boolean() && truncated->get<bool>();
    // Either the server cut the rows or this function did. The line feed in front leaves a blank
    // line, which keeps the note out of the table.
    if (isTruncated || rows->size() > size_t(kPellumTableRowLimit))
        table += QStringLiteral("\n> 结果较多，仅展示前 50 条。");
    return table.trimmed();
}

Json pellumChatRequestBody(const PellumBusinessSession& session, const AssistantRequest& request)
{
    Json message = Json::object();
    message["role"] = "user";
    message["content"] = request.text.toStdString();
    Json body = Json::object();
    body["messages"] = Json::array({message});
    body["conversation_id"] = request.conversationId.toStdString();
    body["epid"] = session.bizUnitId();
    body["user_id"] = session.userId().toStdString();
    body["pellum_base_url"] = session.selectedPellumBaseUrl().toStdString();
    body["pellum_session_id"] = session.sessionId().toStdString();
    if (!request.inputArtifactIds.isEmpty()) {
        Json ids = Json::array();
        for (const QString& id : request.inputArtifactIds)
            ids.push_back(id.toStdString());
        body["input_artifact_ids"] = std::move(ids);
    }
    return body;
}

// The unfinished line and the carriage return flag live on between calls: "ab\r" yields "ab", and
// a next piece "\ncd" drops the line feed and holds "cd" back.
QList<QByteArray> PellumStreamLineSplitter::feed(QByteArrayView piece)
{
    QList<QByteArray> lines;
    for (const char byte : piece) {
        if (byte == '\n' && m_afterCarriageReturn) {
            m_afterCarriageReturn = false;
            continue;
        }
        // Follows each byte, so just the line feed directly after a carriage return is swallowed:
        // "\r\n\n" ends two lines, the second empty.
        m_afterCarriageReturn = byte == '\r';
        if (byte == '\r' || byte == '\n') {
            lines.append(std::exchange(m_line, QByteArray()));
            continue;
        }
        // Tested before the append, so a line of exactly kMaxLineBytes passes and the next byte
        // throws. Lines completed earlier in the same piece are then lost with the exception.
        if (m_line.size() >= kMaxLineBytes)
            throw AssistantException(AssistantErrorKind::badResponse, false);
        m_line.append(byte);
    }
    return lines;
}

std::optional<QByteArray> PellumStreamLineSplitter::finish()
{
    if (m_line.isEmpty())
        return std::nullopt;
    return std::exchange(m_line, QByteArray());
}

void PellumStreamAnswer::readLine(QByteArrayView line)
{
    if (!line.startsWith("data:"))
        return;
    QByteArrayView payload = line.sliced(5);
    // Only the white space after the colon: the payload's own text is JSON.
    while (!payload.isEmpty() && (payload.front() == ' ' || payload.front() == '\t'))
        payload = payload.sliced(1);
    // The [DONE] marker is skipped and does not set m_done; only an event of type "done" does
    // that.
    if (payload.isEmpty() || payload == QByteArrayView("[DONE]"))
        return;
    const std::optional<Json> event = parseOutsideJson(payload);
    if (!event || !event->is_object())
        throw AssistantException(AssistantErrorKind::badResponse, false);
    readEvent(*event);
}

void PellumStreamAnswer::readEvent(const Json& event)
{
    // Artifacts are taken before the type is looked at, so an event of any type, or of none, can
    // bring them.
    const auto artifacts = event.find("artifacts");
    if (artifacts != event.end()) {
        const Json& list = *artifacts;
        const auto dropped = [this, &list](int index, ArtifactDecodeFailure failure) {
            pellumLogDroppedArtifact(index, failure);
            noteUnshownArtifact(list, index);
        };
        for (const ArtifactDescriptorV1& descriptor : ArtifactDescriptorV1::decodeList(list, dropped))
            keepArtifact(descriptor);
    }
    const auto type = event.find("type");
    if (type == event.end() || !type->is_string())
        return;
    const std::string& name = type->get_ref<const std::string&>();
    if (name == "text_delta") {
        const auto content = event.find("content");
        if (content == event.end() || !content->is_string())
            throw AssistantException(AssistantErrorKind::badResponse, false);
        const std::string& delta = content->get_ref<const std::string&>();
        // Counts UTF-8 bytes, not m_text's UTF-16 units: "库存" adds 6, not 2. The test comes before
        // the text grows, so m_text holds no delta that passed the bound.
        m_textBytes += qsizetype(delta.size());
        if (m_textBytes > kMaxTextBytes)
            throw AssistantException(AssistantErrorKind::badResponse, false);
        m_text += pellumJsonText(delta);
    } else if (name == "tool_result") {
        // The first table that renders is kept. A tool result that renders to none leaves the
        // place open for a later one.
        if (!m_toolMarkdown) {
            const auto data = event.find("data");
            if (data != event.end())
                m_toolMarkdown = pellumQueryResultMarkdown(*data);
        }
    } else if (name == "error") {
        throw pellumStreamErrorEvent(event);
    } else if (name == "done") {
        // Only a flag: lines after it would still be read, so the caller decides when to stop.
        // Other event types are ignored.
        m_done = true;
    }
}

// m_artifactPositions maps each id to its index in m_artifacts. That holds because entries are
// replaced in place or appended, and never removed.
void PellumStreamAnswer::keepArtifact(const ArtifactDescriptorV1& descriptor)
{
    const auto known = m_artifactPositions.constFind(descriptor.artifactId);
    if (known != m_artifactPositions.constEnd()) {
        m_artifacts[*known] = descriptor;
        return;
    }
    if (m_artifacts.size() >= AssistantReply::kMaxAttachments)
        throw AssistantException(AssistantErrorKind::badResponse, false);
    // The size before the append is the index the new descriptor gets, so the two lines keep this
    // order.
    m_artifactPositions.insert(descriptor.artifactId, m_artifacts.size());
    m_artifacts.append(descriptor);
}

void PellumStreamAnswer::noteUnshownArtifact(const Json& list, int index)
{
    // Events may repeat the list so far: an entry is one file however often it comes.
    if (index < 0 || !list.is_array() || size_t(index) >= list.size()
        || m_unshownArtifacts.size() >= AssistantMessage::kMaxUnshownFiles)
        return;
    // Entries are told apart by a hash of their text, as the index alone would match different
    // files across events. The replace handler keeps dump from throwing on broken UTF-8.
    m_unshownArtifacts.insert(
        std::hash<std::string>{}(list[size_t(index)].dump(-1, ' ', false, Json::error_handler_t::replace)));
}

AssistantReply PellumStreamAnswer::finish(const QString& clientMessageId, qint64 dataAsOf) const
{
    // A stream that broke off before its "done" event gives no reply, however much text came.
    if (!m_done)
        throw AssistantException(AssistantErrorKind::badResponse, false);
    const QString trimmed = m_text.trimmed();
    const std::optional<QString> text = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    QStringList parts;
    if (text)
        parts.append(*text);
    if (m_toolMarkdown)
        parts.append(*m_toolMarkdown);
    const QString markdown = parts.join(QStringLiteral("\n\n"));
    if (markdown.trimmed().isEmpty() && m_artifacts.isEmpty() && m_unshownArtifacts.isEmpty())
        throw AssistantException(AssistantErrorKind::badResponse, false);
    try {
        return AssistantReply::create(
            clientMessageId, markdown, pellumAnswerResultState(text, m_toolMarkdown), dataAsOf,
            {QStringLiteral("Pellum AI")}, m_artifacts, {}, int(m_unshownArtifacts.size()));
    } catch (const FormatError&) {
        throw AssistantException(AssistantErrorKind::badResponse, false);
    }
}

// Returns the exception for the caller to throw. An event without a readable `error` leaves the
// text blank, matches no phrase and counts as unavailable.
AssistantException pellumStreamErrorEvent(const Json& event)
{
    QString text;
    const auto error = event.find("error");
    if (error != event.end() && error->is_string()) {
        text = pellumJsonText(error->get_ref<const std::string&>());
    } else if (error != event.end() && error->is_object()) {
        const auto part = [&error](const char* key) {
            const auto found = error->find(key);
            if (found == error->end() || found->is_null())
                return QString();
            return pellumPlainValue(*found);
        };
        text = part("code") + u' ' + part("message");
    }
    // Lower case makes "Session Expired" match, and means that the phrases below must be written
    // in lower case.
    text = text.toLower();
    static const QStringList kPellumSessionPhrases = {QStringLiteral("session_expired"),
                                                      QStringLiteral("session expired"),
                                                      QStringLiteral("session 解析失败"),
                                                      QStringLiteral("invalid session"),
                                                      QStringLiteral("登录已过期"),
                                                      QStringLiteral("重新登录"),
                                                      QStringLiteral("未登录")};
    for (const QString& phrase : kPellumSessionPhrases) {
        if (text.contains(phrase))
            return AssistantException(AssistantErrorKind::unauthenticated, false);
    }
    return AssistantException(AssistantErrorKind::unavailable, true);
}

AssistantResultState pellumAnswerResultState(const std::optional<QString>& text,
                                             const std::optional<QString>& toolMarkdown)
{
    // The table decides before the text. Its heading can't match, because no line feed comes
    // before it; the dash row added for a result without rows does.
    if (toolMarkdown && toolMarkdown->contains(QStringLiteral("\n| —")))
        return AssistantResultState::empty;
    if (!text)
        return AssistantResultState::success;
    if (text->contains(QStringLiteral("暂无数据")) || text->contains(QStringLiteral("未查询到")))
        return AssistantResultState::empty;
    return AssistantResultState::success;
}

} // namespace vandrel
