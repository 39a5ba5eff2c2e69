/*
 * Picks a canned assistant answer by searching the question for fixed words, then builds its text
 * and attachments. Attachments take two routes: artifacts are registered with the artifact service
 * and listed by what it returns, while document files are published through a callback and
 * described by link, size and digest. The contents are fixed for each kind of answer; only the
 * topic quoted in the text varies. A new kind needs an enumerator, a row in the word table and a
 * case in the switch, and the word list handed to callers then follows the table by itself.
 */
#include "standin_praxen_answers.h"

#include "records/assistant/assistant_doc_file.h"
#include "standin_artifacts.h"
#include "standin_media.h"

#include <QCryptographicHash>

namespace vandrel::standin {

namespace {

// The last one, plain, has no row in the word table: it is what a question gets when no word
// matches.
enum class PraxenAnswerKind { rich, report, media, archive, documents, plain };

struct PraxenAnswerWord {
    const char* word;
    PraxenAnswerKind kind;
};

// The one table of the words: the header lists them for the people who write the scenarios.
constexpr PraxenAnswerWord kPraxenAnswerWords[] = {
    {"详细", PraxenAnswerKind::rich},      {"报告", PraxenAnswerKind::report},
    {"素材", PraxenAnswerKind::media},     {"打包", PraxenAnswerKind::archive},
    {"文档", PraxenAnswerKind::documents},
};

// Table order decides when a question holds several words: one with both "报告" and "详细" gets rich,
// because that row comes first. A word counts anywhere in the question.
PraxenAnswerKind praxenAnswerKindOf(const QString& question)
{
    for (const PraxenAnswerWord& entry : kPraxenAnswerWords) {
        if (question.contains(QString::fromUtf8(entry.word)))
            return entry.kind;
    }
    return PraxenAnswerKind::plain;
}

// A header line and one row per fabric, each with three columns, encoded as UTF-8 without a byte
// order mark.
QByteArray praxenFabricsCsv()
{
    return QStringLiteral("面料,克重,适合季节\n亚麻,160,夏\n天丝,120,夏\n精梳棉,140,春夏\n").toUtf8();
}

// Mixes headings, bold, inline code, lists, a table, a fenced block and a link, so that one answer
// covers them all. The topic fills the single place marker; elsewhere no percent sign may be
// directly followed by a digit, since arg would take it for a marker too.
QString praxenRichMarkdown(const QString& topic)
{
    return QStringLiteral("关于「%1」，以下是本周面料销售的详细分析。\n"
                          "\n"
                          "## 销售概览\n"
                          "本周共售出 **12,480 米**，环比增长 `+8.6%`，其中亚麻占比最高。\n"
                          "\n"
                          "### 重点面料\n"
                          "- 亚麻：透气吸湿，适合夏季衬衫\n"
                          "- 天丝：垂感好，退货率最低\n"
                          "- 精梳棉：手感柔软，复购率高\n"
                          "\n"
                          "| 面料 | 销量（米） | 环比 |\n"
                          "| --- | --- | --- |\n"
                          "| 亚麻 | 5,200 | +12.4% |\n"
                          "| 天丝 | 3,980 | +6.1% |\n"
                          "| 精梳棉 | 3,300 | -1.8% |\n"
                          "\n"
                          "```sql\n"
                          "SELECT fabric, SUM(meters) FROM sales GROUP BY fabric;\n"
                          "```\n"
                          "\n"
                          "完整口径见[销售看板](https://crm.example.com/dashboard)。\n"
                          "\n"
                          "### 数据说明\n"
                          "数据截至昨日 24 点，不含退货。\n"
                          "\n"
                          "你可以这样问我\n"
                          "- 亚麻下周要补多少货？\n"
                          "- 哪些客户买天丝最多？")
        .arg(topic);
}

// Size and SHA-256 digest are computed from the same bytes that go to the publisher, so the
// description matches what was published.
Json praxenDocFile(const QString& docId, const QString& name, const QString& mime, const QByteArray& bytes,
                   const StandinPublishDocument& publishDocument)
{
    // Publishing comes first because the description needs the link it returns.
    const QString url = publishDocument(docId, bytes);
    return AssistantDocFileV1::create(
               docId, name, mime, bytes.size(),
               QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()),
               QUrl(url))
        .toJson();
}

} // namespace

// Gives the words in table order without their kinds; plain answers do not show up here, as no
// word leads to them.
QList<QString> standinPraxenAnswerWords()
{
    QList<QString> words;
    for (const PraxenAnswerWord& entry : kPraxenAnswerWords)
        words.append(QString::fromUtf8(entry.word));
    return words;
}

// Building an answer has side effects: it registers artifacts or publishes documents under fixed
// ids, so a second question of the same kind passes the same ids again. The chat code stores the
// result and replays it for a resend instead of calling this again.
StandinPraxenAnswer standinPraxenAnswerFor(const QString& question, StandinArtifacts& artifacts,
                                           const StandinPublishDocument& publishDocument)
{
    // Shortened for quoting only. The kind is chosen from the full question, so a word beyond the
    // first 40 characters still counts.
    const QString topic = question.left(40);
    StandinPraxenAnswer answer;
    // There is no default branch, so a compiler that warns about unhandled enumerators points here
    // when a kind is added.
    switch (praxenAnswerKindOf(question)) {
    case PraxenAnswerKind::rich:
        answer.text = praxenRichMarkdown(topic);
        break;
    case PraxenAnswerKind::report:
        answer.text =
            QStringLiteral("关于「%1」：本周销售报告已生成，含 PDF 报告、文字摘要和原始数据。").arg(topic);
        // The three files tell one story: linen is 5200 metres in the PDF, the summary and the
        // JSON, and in the rich answer's table as well. Change the figures together.
        answer.artifacts.push_back(artifacts.add(
            QStringLiteral("standin-report-pdf"), QStringLiteral("面料销售报告.pdf"),
            QStringLiteral("application/pdf"), ArtifactRenderType::pdf,
            standinPdf({QStringLiteral("Weekly fabric sales"), QStringLiteral("Linen: 5,200 m (+12.4%)"),
                        QStringLiteral("Tencel: 3,980 m (+6.1%)"),
                        QStringLiteral("Combed cotton: 3,300 m (-1.8%)")})));
        answer.artifacts.push_back(artifacts.add(
            QStringLiteral("standin-report-text"), QStringLiteral("销售摘要.txt"),
            QStringLiteral("text/plain"), ArtifactRenderType::text,
            QStringLiteral(
                "本周销售摘要\n亚麻销量 5200 米，环比增长 12.4%。\n天丝销量 3980 米，退货率最低。\n")
                .toUtf8()));
        // The render type is given apart from the MIME type: JSON is registered as text here, and
        // the ZIP archive further down as unsupported.
        answer.artifacts.push_back(artifacts.add(
            QStringLiteral("standin-report-json"), QStringLiteral("销售数据.json"),
            QStringLiteral("application/json"), ArtifactRenderType::text,
            QStringLiteral("{\"week\": \"2025-W10\", \"fabrics\": [{\"name\": \"亚麻\", \"meters\": 5200}, "
                           "{\"name\": \"天丝\", \"meters\": 3980}]}\n")
                .toUtf8()));
        break;
    case PraxenAnswerKind::media:
        answer.text = QStringLiteral("关于「%1」：面料色卡、展示视频和讲解录音都在下面。").arg(topic);
        answer.artifacts.push_back(
            artifacts.add(QStringLiteral("standin-media-png"), QStringLiteral("面料色卡.png"),
                          QStringLiteral("image/png"), ArtifactRenderType::image,
                          standinPng(960, 640, QColor(0x2c, 0x7a, 0x7b), QColor(0xe8, 0xd5, 0xb7))));
        answer.artifacts.push_back(artifacts.add(QStringLiteral("standin-media-video"),
                                                 QStringLiteral("面料展示.mov"),
                                                 QStringLiteral("video/quicktime"), ArtifactRenderType::video,
                                                 standinQuickTimeMovie(320, 180, 24, 12)));
        answer.artifacts.push_back(artifacts.add(QStringLiteral("standin-media-audio"),
                                                 QStringLiteral("讲解录音.wav"), QStringLiteral("audio/wav"),
                                                 ArtifactRenderType::audio, standinWav(3000)));
        break;
    case PraxenAnswerKind::archive:
        answer.text = QStringLiteral("关于「%1」：资料已打包，另附库存明细表。").arg(topic);
        // The four signature bytes and 18 zeros make 22 bytes, which is a complete ZIP file with
        // no entries. The explicit length keeps the literal's terminating zero out of the count.
        answer.artifacts.push_back(
            artifacts.add(QStringLiteral("standin-archive-zip"), QStringLiteral("面料资料.zip"),
                          QStringLiteral("application/zip"), ArtifactRenderType::unsupported,
                          QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')));
        // The table is passed twice, as the original and as its preview rendition, so an edit to
        // one has to be made to the other.
        answer.artifacts.push_back(artifacts.add(
            QStringLiteral("standin-archive-csv"), QStringLiteral("库存明细.csv"), QStringLiteral("text/csv"),
            ArtifactRenderType::spreadsheet,
            QStringLiteral("面料,库存（米）,仓库\n亚麻,320,一号仓\n天丝,180,二号仓\n").toUtf8(),
            QStringLiteral("面料,库存（米）,仓库\n亚麻,320,一号仓\n天丝,180,二号仓\n").toUtf8()));
        break;
    case PraxenAnswerKind::documents:
        answer.text = QStringLiteral("关于「%1」：季度经营报告和客户清单已生成，可下载查看。").arg(topic);
        // These go into the assistant files and not the artifacts: they carry their published link
        // with them, and the artifact service takes no part.
        answer.assistantFiles.push_back(praxenDocFile(
            QStringLiteral("assistant-doc-quarter"), QStringLiteral("季度经营报告.pdf"),
            QStringLiteral("application/pdf"),
            standinPdf({QStringLiteral("Quarterly business report"),
                        QStringLiteral("Revenue: 1.28 M CNY (+9%)"), QStringLiteral("New customers: 46")}),
            publishDocument));
        answer.assistantFiles.push_back(
            praxenDocFile(QStringLiteral("assistant-doc-customers"), QStringLiteral("客户清单.csv"),
                          QStringLiteral("text/csv"),
                          QStringLiteral("客户,城市,本季订单\n华美服饰,杭州,12\n锦程制衣,广州,9\n").toUtf8(),
                          publishDocument));
        break;
    // Also the fallback, so a question without a known word still gets a text and an attachment.
    case PraxenAnswerKind::plain:
        answer.text =
            QStringLiteral("关于「%1」：夏季面料首选亚麻和天丝，透气吸湿；精梳棉手感柔软、适合春夏。"
                           "附表列出三种面料的克重。")
                .arg(topic);
        // A spreadsheet is previewed only through a converted rendition, never as its original:
        // the table's rendition is its CSV text, so the same bytes serve both purposes.
        answer.artifacts.push_back(artifacts.add(QStringLiteral("standin-artifact-fabrics"),
                                                 QStringLiteral("夏季面料对比.csv"),
                                                 QStringLiteral("text/csv"), ArtifactRenderType::spreadsheet,
                                                 praxenFabricsCsv(), praxenFabricsCsv()));
        break;
    }
    return answer;
}

} // namespace vandrel::standin
