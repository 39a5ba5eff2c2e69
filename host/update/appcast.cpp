/*
 * Reads an update feed in two steps: splitFeedSignature cuts a closing signature comment off the
 * raw bytes, and parseAppcast walks the remaining RSS with a forward-only XML reader, handing the
 * channel's item elements to readAppcastItem. One unusable item is dropped while the others stay,
 * but an XML error anywhere discards the whole list. Signatures are merely decoded here, not
 * verified. compareUpdateVersions gives the order by which versions from the feed are ranked.
 */
#include "host/update/appcast.h"

#include <QXmlStreamReader>

namespace vandrel {

namespace {

constexpr QByteArrayView kFeedSignatureOpening = "<!-- vandrel-feed-signature:";
// Items past this number are still parsed, so a later XML error is noticed, but they are not kept.
constexpr qsizetype kAppcastMaxItems = 1000;

// Archives come over https; plain http only from this machine, where the tests serve them.
bool isAcceptableArchiveUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http")
           && (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost"));
}

// The version attributes fill in only what no element has given so far; a version element that
// comes later overwrites them, so the elements win in either order.
void readEnclosure(const QXmlStreamAttributes& attributes, AppcastItem& item)
{
    item.archiveUrl = QUrl(attributes.value(QLatin1String("url")).toString(), QUrl::StrictMode);
    bool lengthOk = false;
    const qint64 length = attributes.value(QLatin1String("length")).toLongLong(&lengthOk);
    // 0 stands for an unknown length: a missing, unreadable or negative value, such as "-5", ends
    // up there.
    item.archiveLength = lengthOk && length > 0 ? length : 0;
    const QByteArray signature = attributes.value(QLatin1String("sparkle:edSignature")).toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(signature, QByteArray::AbortOnBase64DecodingErrors);
    item.archiveSignature = decoded ? *decoded : QByteArray();
    if (item.version.isEmpty())
        item.version = attributes.value(QLatin1String("sparkle:version")).toString().trimmed();
    if (item.displayVersion.isEmpty())
        item.displayVersion =
            attributes.value(QLatin1String("sparkle:shortVersionString")).toString().trimmed();
}

std::optional<AppcastItem> readAppcastItem(QXmlStreamReader& xml)
{
    AppcastItem item;
    bool hasEnclosure = false;
    // Each branch has to consume its element up to the end tag; otherwise the next
    // readNextStartElement would step into its children and take them for fields of the item.
    while (xml.readNextStartElement()) {
        const QString name = xml.qualifiedName().toString();
        if (name == QLatin1String("enclosure")) {
            readEnclosure(xml.attributes(), item);
            hasEnclosure = true;
            xml.skipCurrentElement();
        } else if (name == QLatin1String("title")) {
            item.title = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (name == QLatin1String("sparkle:version")) {
            item.version = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (name == QLatin1String("sparkle:shortVersionString")) {
            item.displayVersion = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (name == QLatin1String("sparkle:minimumAutoupdateVersion")) {
            item.minimumAutoupdateVersion =
                xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (name.startsWith(QLatin1String("vandrel:"))) {
            item.customProperties.insert(name,
                                         xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed());
        } else {
            xml.skipCurrentElement();
        }
    }
    // The caller tells a dropped item from broken XML by asking xml.hasError() itself.
    if (xml.hasError() || !hasEnclosure || item.version.isEmpty() || !isAcceptableArchiveUrl(item.archiveUrl))
        return std::nullopt;
    return item;
}

} // namespace

SignedFeed splitFeedSignature(const QByteArray& feed)
{
    // The last opening counts, so the same text earlier in the feed stays part of the body.
    const qsizetype at = feed.lastIndexOf(kFeedSignatureOpening);
    if (at < 0)
        return {feed, std::nullopt};
    const qsizetype close = feed.indexOf("-->", at);
    // Anything but white space after the comment means the comment does not close the feed.
    if (close < 0 || !feed.mid(close + 3).trimmed().isEmpty())
        return {feed, std::nullopt};
    const QByteArray encoded =
        feed.mid(at + kFeedSignatureOpening.size(), close - at - kFeedSignatureOpening.size()).trimmed();
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    // The body keeps the bytes before the comment exactly, a line break included: for a document
    // of 200 bytes, a newline and the comment it is 201 bytes long, and the signature must cover
    // those 201. An empty signature still counts as present, so the feed is not taken as unsigned.
    return {feed.left(at), decoded ? *decoded : QByteArray()};
}

std::optional<QList<AppcastItem>> parseAppcast(const QByteArray& bytes)
{
    QXmlStreamReader xml(bytes);
    if (!xml.readNextStartElement() || xml.qualifiedName() != QLatin1String("rss"))
        return std::nullopt;
    QList<AppcastItem> items;
    bool sawChannel = false;
    while (xml.readNextStartElement()) {
        if (xml.qualifiedName() != QLatin1String("channel")) {
            xml.skipCurrentElement();
            continue;
        }
        sawChannel = true;
        while (xml.readNextStartElement()) {
            if (xml.qualifiedName() != QLatin1String("item")) {
                xml.skipCurrentElement();
                continue;
            }
            std::optional<AppcastItem> item = readAppcastItem(xml);
            if (xml.hasError())
                return std::nullopt;
            if (item && items.size() < kAppcastMaxItems)
                items << std::move(*item);
        }
    }
    // The end of the document must be read too, so trailing garbage is noticed.
    while (!xml.atEnd() && !xml.hasError())
        xml.readNext();
    if (xml.hasError() || !sawChannel)
        return std::nullopt;
    return items;
}

// The first differing part decides. "1.10" is newer than "1.9" because 10 is more than 9; "1.2"
// equals "1.2.0" because the missing part is filled up with 0; "1.2.beta" is older than "1.2",
// whose third part becomes the number 0. Two parts that are both no numbers are compared as text.
int compareUpdateVersions(const QString& a, const QString& b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const QString l = i < left.size() ? left[i] : QStringLiteral("0");
        const QString r = i < right.size() ? right[i] : QStringLiteral("0");
        bool lNumeric = false;
        bool rNumeric = false;
        const qulonglong ln = l.toULongLong(&lNumeric);
        const qulonglong rn = r.toULongLong(&rNumeric);
        if (lNumeric && rNumeric) {
            if (ln != rn)
                return ln < rn ? -1 : 1;
            continue;
        }
        if (lNumeric != rNumeric)
            return lNumeric ? 1 : -1; // a number is newer than a pre-release tag
        const int byText = QString::compare(l, r);
        if (byText != 0)
            return byText < 0 ? -1 : 1;
    }
    return 0;
}

} // namespace vandrel
