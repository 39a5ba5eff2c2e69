/*
 * Checks free functions that turn raw bytes into text, cut text into CSV lines or bounded blocks,
 * choose an image decode width and judge a PDF. Most checks are table driven: Qt Test runs the
 * slot ending in _data first, then calls the slot of the same name once per row. QFETCH finds a
 * column by name, so name and type must agree in both slots. Refused text comes back as an empty
 * optional, not as an exception. The slots share no state, so none relies on another having run.
 */
#include "records/artifact/artifact_content_rules.h"

#include <QTest>

using namespace vandrel;

class TestArtifactContentRules : public QObject {
    Q_OBJECT

private slots:
    void decodesText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("text");

        QTest::newRow("empty") << QByteArray() << true << QString();
        QTest::newRow("ascii") << QByteArray("a,b\n1,2\n") << true << QStringLiteral("a,b\n1,2\n");
        // Two characters of three bytes each, so six bytes give a string of size 2.
        QTest::newRow("chinese") << QByteArray("\xE6\x88\x90\xE8\xA1\xA3") << true << QStringLiteral("成衣");
        // Four bytes become one code point but two UTF-16 units, a surrogate pair in the QString.
        QTest::newRow("astral") << QByteArray("\xF0\x9F\x91\x95") << true << QStringLiteral("\U0001F455");
        QTest::newRow("bom dropped") << QByteArray("\xEF\xBB\xBFok") << true << QStringLiteral("ok");
        // U+FFFD is legal input here. A decoder that spotted errors by looking for this character
        // in its output would wrongly refuse the row.
        QTest::newRow("literal replacement character")
            << QByteArray("\xEF\xBF\xBD") << true << QString(QChar::ReplacementCharacter);
        // The literal is split because c and d are hex digits: written together, the escape would
        // run on past \x80.
        QTest::newRow("stray continuation") << QByteArray("ab\x80"
                                                          "cd")
                                            << false << QString();
        // 0xE9 announces a three-byte sequence, but the input ends before the two continuation
        // bytes.
        QTest::newRow("latin-1 byte") << QByteArray("caf\xE9") << false << QString();
        // C0 AF would give 0x2F, a plain slash, spelled in two bytes; UTF-8 permits only the
        // shortest form.
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << false << QString();
        // ED A0 80 works out to U+D800, half of a surrogate pair, which UTF-8 may not carry.
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << false << QString();
        // F4 90 80 80 works out to U+110000, one past the last code point.
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false << QString();
        // The first two bytes of a three-byte character. The valid "ok" before them must not be
        // returned as a partial result.
        QTest::newRow("cut at the end") << QByteArray("ok\xE6\x88") << false << QString();
    }

    void decodesText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        QFETCH(QString, text);
        const std::optional<QString> decoded = decodeArtifactText(bytes);
        QCOMPARE(decoded.has_value(), accepted);
        // The optional may be dereferenced only for accepted rows. The compare above has already
        // returned from the slot if has_value() differs from the flag.
        if (accepted)
            QCOMPARE(*decoded, text);
    }

    // The limit is on the raw bytes: exactly the limit is read, one more is refused before any
    // decoding.
    void textByteLimit()
    {
        // ASCII filler makes one byte equal one UTF-16 unit, so the decoded size can be compared
        // with the byte limit directly.
        QByteArray bytes(kArtifactTextByteLimit, 'x');
        const std::optional<QString> atLimit = decodeArtifactText(bytes);
        QVERIFY(atLimit.has_value());
        QCOMPARE(atLimit->size(), kArtifactTextByteLimit);
        bytes.append('x');
        QVERIFY(!decodeArtifactText(bytes).has_value());
    }

    void splitsCsvLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("empty") << QString() << QStringList();
        QTest::newRow("one line without end") << QStringLiteral("a,b") << QStringList{QStringLiteral("a,b")};
        // A line end closes the line before it and does not start another, so two LFs give two
        // lines, not three.
        QTest::newRow("trailing LF opens no row")
            << QStringLiteral("a\nb\n") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        // CR LF counts as one end, otherwise an empty line would appear between a and b; a lone CR
        // also ends a line.
        QTest::newRow("CR LF and CR")
            << QStringLiteral("a\r\nb\rc")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        // LF closes "a", then the CR closes an empty line before "b". Only the order CR LF is
        // joined into one end.
        QTest::newRow("LF CR is two ends")
            << QStringLiteral("a\n\rb") << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")};
        QTest::newRow("empty lines kept") << QStringLiteral("\n\n") << QStringList{QString(), QString()};
        // Splitting ignores CSV quoting, so a quoted field with a line break inside is spread over
        // two lines and keeps its quote marks.
        QTest::newRow("quotes not read")
            << QStringLiteral("\"a\nb\",c") << QStringList{QStringLiteral("\"a"), QStringLiteral("b\",c")};
    }

    void splitsCsvLines()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        const std::optional<QStringList> split = splitArtifactCsvLines(text);
        QVERIFY(split.has_value());
        QCOMPARE(*split, lines);
    }

    // The last row leaves its final line without a terminator, so a count of terminators alone
    // would come out one short and let an extra line through.
    void csvLineLimit_data()
    {
        QTest::addColumn<QString>("terminator");
        QTest::addColumn<bool>("trailing");
        QTest::newRow("LF, ended") << QStringLiteral("\n") << true;
        QTest::newRow("CR LF, ended") << QStringLiteral("\r\n") << true;
        QTest::newRow("CR, last line open") << QStringLiteral("\r") << false;
    }

    void csvLineLimit()
    {
        QFETCH(QString, terminator);
        QFETCH(bool, trailing);
        // Builds exactly count lines. Without trailing, the terminator is left off after the last
        // one, where i + 1 equals count.
        const auto csvOf = [&](qsizetype count) {
            QString text;
            for (qsizetype i = 0; i < count; ++i) {
                text += QStringLiteral("r,%1").arg(i);
                if (trailing || i + 1 < count)
                    text += terminator;
            }
            return text;
        };
        const std::optional<QStringList> atLimit = splitArtifactCsvLines(csvOf(kArtifactCsvLineLimit));
        QVERIFY(atLimit.has_value());
        QCOMPARE(atLimit->size(), kArtifactCsvLineLimit);
        // Numbering starts at 0, so the last line carries the limit minus one. This shows that the
        // end of the text was kept and not merely that the count fits.
        QCOMPARE(atLimit->last(), QStringLiteral("r,%1").arg(kArtifactCsvLineLimit - 1));
        QVERIFY(!splitArtifactCsvLines(csvOf(kArtifactCsvLineLimit + 1)).has_value());
    }

    void splitsTextBlocks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("blocks");

        QTest::newRow("empty") << QString() << 8 << QStringList();
        QTest::newRow("fits") << QStringLiteral("ab\ncd") << 8 << QStringList{QStringLiteral("ab\ncd")};
        // Lengths are in UTF-16 units: "aaa\nbbb" is 7, and adding "\nccc" would make 11, over the
        // limit of 8. The LF between the pieces belongs to neither.
        QTest::newRow("whole lines per piece")
            << QStringLiteral("aaa\nbbb\nccc\nddd") << 8
            << QStringList{QStringLiteral("aaa\nbbb"), QStringLiteral("ccc\nddd")};
        // "aaa\r\nbbb" is exactly 8 units and still fits. Both units of the CR LF after it are
        // dropped.
        QTest::newRow("CR LF between pieces")
            << QStringLiteral("aaa\r\nbbb\r\nccc") << 8
            << QStringList{QStringLiteral("aaa\r\nbbb"), QStringLiteral("ccc")};
        QTest::newRow("CR between pieces") << QStringLiteral("aaaaaa\rbb") << 8
                                           << QStringList{QStringLiteral("aaaaaa"), QStringLiteral("bb")};
        // With no line break to use, the cut falls at the limit: 4, 4 and 2 units, with nothing
        // dropped.
        QTest::newRow("long line cut")
            << QStringLiteral("abcdefghij") << 4
            << QStringList{QStringLiteral("abcd"), QStringLiteral("efgh"), QStringLiteral("ij")};
        // The pair takes two units, so "abc" plus the pair would be 5. The cut moves back to 3,
        // and the next piece is the pair plus "de", 4 units.
        QTest::newRow("surrogate pair kept whole")
            << QStringLiteral("abc\U0001F455def") << 4
            << QStringList{QStringLiteral("abc"), QStringLiteral("\U0001F455de"), QStringLiteral("f")};
        // Five LFs split as 2 kept, 1 dropped as the break between pieces, and 2 kept.
        QTest::newRow("blank lines") << QStringLiteral("\n\n\n\n\n") << 2
                                     << QStringList{QStringLiteral("\n\n"), QStringLiteral("\n\n")};
    }

    void splitsTextBlocks()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QStringList, blocks);
        const QStringList split = splitArtifactTextBlocks(text, limit);
        QCOMPARE(split, blocks);
        for (const QString& block : split)
            QVERIFY(block.size() <= limit);
        // Each piece starts where it stands in the text, past the line break dropped before it.
        const QList<qsizetype> starts = artifactTextBlockStarts(text, limit);
        // Equal sizes are checked first because the loop uses one index for both lists.
        QCOMPARE(starts.size(), split.size());
        for (qsizetype i = 0; i < split.size(); ++i) {
            QCOMPARE(text.mid(starts[i], split[i].size()), split[i]);
            // Pieces may not overlap. The gap is 0 inside a cut line, 1 after LF or CR and 2 after
            // CR LF.
            if (i > 0)
                QVERIFY(starts[i] >= starts[i - 1] + split[i - 1].size());
        }
    }

    // Five megabytes of lines, and as many of one line: pieces within the limit, nothing lost
    // but the line breaks between pieces.
    void textBlocksOfTheLargestText()
    {
        // The row is 7 units long, and the integer division keeps the whole text at or below the
        // limit.
        const QString lines = QStringLiteral("row 12\n").repeated(kArtifactTextByteLimit / 7);
        const QStringList lineBlocks = splitArtifactTextBlocks(lines, 8192);
        QVERIFY(lineBlocks.size() > kArtifactTextByteLimit / 8192);
        for (const QString& block : lineBlocks)
            QVERIFY(block.size() <= 8192);
        // Joining with one LF restores the text because each dropped break is a single LF and the
        // final LF stays in the last piece.
        QCOMPARE(lineBlocks.join(u'\n'), lines);

        const QString oneLine(kArtifactTextByteLimit, u'y');
        const QStringList cut = splitArtifactTextBlocks(oneLine, 8192);
        // Adding 8191 before dividing rounds up, so a shorter remainder counts as a piece of its
        // own.
        QCOMPARE(cut.size(), (kArtifactTextByteLimit + 8191) / 8192);
        QCOMPARE(cut.join(QString()), oneLine);
    }

    void imageDecodeWidth_data()
    {
        QTest::addColumn<qreal>("windowWidth");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<int>("width");
        QTest::newRow("plain") << 1200.0 << 1.0 << 1200;
        QTest::newRow("hidpi") << 1200.0 << 2.0 << 2400;
        // 1001 * 1.25 is 1251.25, which must come out as 1251 and not be rounded up.
        QTest::newRow("fractional rounds") << 1001.0 << 1.25 << 1251;
        QTest::newRow("at the cap") << 3162.0 << 2.0 << 6324;
        // 5000 * 2 is 10000, which is held at 6324, the product reached exactly by the row before.
        QTest::newRow("above the cap") << 5000.0 << 2.0 << 6324;
        QTest::newRow("zero") << 0.0 << 1.0 << 1;
        QTest::newRow("negative") << -10.0 << 1.0 << 1;
        // NaN compares false with every bound, so a plain clamp could pass it on to the integer
        // conversion, where the result is undefined.
        QTest::newRow("not a number") << qQNaN() << 1.0 << 1;
        QTest::newRow("infinite") << qInf() << 1.0 << 6324;
    }

    void imageDecodeWidth()
    {
        QFETCH(qreal, windowWidth);
        QFETCH(qreal, ratio);
        QFETCH(int, width);
        QCOMPARE(artifactImageDecodeWidth(windowWidth, ratio), width);
    }

    void pdfEncryption_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("plain trailer")
            << QByteArray("%PDF-1.4\ntrailer\n<< /Size 4 /Root 1 0 R >>\n%%EOF") << false;
        QTest::newRow("trailer with /Encrypt")
            << QByteArray("%PDF-1.4\ntrailer\n<< /Size 4 /Root 1 0 R /Encrypt 5 0 R >>\n%%EOF") << true;
        // The key follows another name with no space between them, so the search cannot depend on
        // whitespace before the slash.
        QTest::newRow("xref stream with /Encrypt")
            << QByteArray("%PDF-1.5\n7 0 obj\n<</Type/XRef/Encrypt 6 0 R/W[1 2 1]>>stream") << true;
        QTest::newRow("key at the very end") << QByteArray("<</Encrypt") << true;
        // This longer name begins with the same characters as /Encrypt, so a bare substring search
        // would report encryption here.
        QTest::newRow("EncryptMetadata alone") << QByteArray("<< /EncryptMetadata false >>") << false;
        // Passing over the longer name must not end the search; the real key comes later.
        QTest::newRow("EncryptMetadata then Encrypt")
            << QByteArray("<< /EncryptMetadata false >> << /Encrypt 2 0 R >>") << true;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void pdfEncryption()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, encrypted);
        QCOMPARE(pdfDeclaresEncryption(bytes), encrypted);
    }

    void pdfAcceptance_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("one page") << false << 1 << true;
        QTest::newRow("500 pages") << false << 500 << true;
        // 500 is the last page count accepted, so this row pins the limit from above.
        QTest::newRow("501 pages") << false << 501 << false;
        QTest::newRow("encrypted") << true << 1 << false;
        QTest::newRow("no page count") << false << -1 << false;
    }

    void pdfAcceptance()
    {
        QFETCH(bool, encrypted);
        QFETCH(int, pages);
        QFETCH(bool, accepted);
        QCOMPARE(artifactPdfAcceptable(encrypted, pages), accepted);
    }
};

// Runs the slots under a QCoreApplication, without a GUI. The class is declared in a .cpp file, so
// its moc output has to be included below it.
QTEST_GUILESS_MAIN(TestArtifactContentRules)
#include "tst_artifact_content_rules.moc"
