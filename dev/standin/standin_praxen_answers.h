#pragma once

#include "base/json.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace vandrel::standin {

class StandinArtifacts;

// What the stand-in CRM assistant answers, chosen by a word in the question, so that every way
// an answer can look is one question away:
//
//   "详细"  a rich markdown answer: headings, bold, code, bullets, a table, a code block, a
//           link, a data note and quick prompts, no file;
//   "报告"  a PDF, a text file and a JSON file;
//   "素材"  a picture (PNG), a video (QuickTime) and a recording (WAV);
//   "打包"  an archive no viewer shows (download only) and a spreadsheet;
//   "文档"  two document files of the document service (download-only cards);
//   anything else: a short answer with the 78-byte spreadsheet "夏季面料对比.csv".
//
// The first word found wins, in the order above.
struct StandinPraxenAnswer {
    QString text;
    Json artifacts = Json::array();      // ArtifactDescriptorV1 objects
    Json assistantFiles = Json::array(); // AssistantDocFileV1 objects
};

// Registers the answer's files where they are served (artifacts in `artifacts`, documents
// through `publishDocument`, which answers the document's address) and answers it.
using StandinPublishDocument = std::function<QString(const QString& docId, QByteArray bytes)>;
StandinPraxenAnswer standinPraxenAnswerFor(const QString& question, StandinArtifacts& artifacts,
                                           const StandinPublishDocument& publishDocument);

// The words above, in the order they are looked for.
QList<QString> standinPraxenAnswerWords();

} // namespace vandrel::standin
