/*
 * Makes the parts of a published update in memory, with no files or network involved. An archive
 * goes from makeTar() through gzipBytes() to sign(); its length and raw signature then go into an
 * item, makeAppcast() turns the items into XML, and signedFeed() signs that text as a whole. The
 * same key pair has to sign everything that is to be checked against one public key.
 */
#pragma once

// Builds what an update server publishes, at test time: tar.gz archives, Ed25519 keys and
// signatures, and appcasts.

#include <QByteArray>
#include <QList>
#include <QString>

#include <sodium.h>
#include <zlib.h>

#include <cstring>

namespace vandrel::testing {

// The type is the tar type character: '0' is a regular file, 'L' a long name in the GNU format and
// 'x' a pax header. Those three carry data; for other types, such as links, the data is ignored.
struct KitTarEntry {
    QByteArray name;
    QByteArray data;
    char type = '0';
    QByteArray link;
    int mode = 0644;
};

// Writes width - 1 octal digits with leading zeros and a closing NUL. Mode 0644 in a field of 8
// becomes "0000644" plus NUL. The value must fit into those digits.
inline void kitOctal(char* field, int width, qint64 value)
{
    const QByteArray digits = QByteArray::number(value, 8).rightJustified(width - 1, '0');
    std::memcpy(field, digits.constData(), size_t(width - 1));
    field[width - 1] = '\0';
}

inline QByteArray kitTarHeader(const KitTarEntry& entry)
{
    QByteArray block(512, '\0');
    char* h = block.data();
    // The name field holds 100 bytes and a longer name is cut there. To carry a full long name, an
    // 'L' or 'x' entry has to come before this one.
    std::memcpy(h, entry.name.constData(), size_t(std::min<qsizetype>(entry.name.size(), 100)));
    kitOctal(h + 100, 8, entry.mode);
    kitOctal(h + 108, 8, 0);
    kitOctal(h + 116, 8, 0);
    // Must follow the same rule as makeTar(): a size for an entry whose data isn't written would
    // make a reader skip over the next header.
    kitOctal(h + 124, 12,
             entry.type == '0' || entry.type == 'L' || entry.type == 'x' ? entry.data.size() : 0);
    kitOctal(h + 136, 12, 0);
    h[156] = entry.type;
    std::memcpy(h + 157, entry.link.constData(), size_t(std::min<qsizetype>(entry.link.size(), 100)));
    std::memcpy(h + 257, "ustar", 6);
    std::memcpy(h + 263, "00", 2);
    // The checksum is computed with its own field filled with spaces, so this must come after the
    // other fields and before the sum. The result is then stored as six digits, a NUL and a space.
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i)
        sum += static_cast<unsigned char>(h[i]);
    kitOctal(h + 148, 7, sum);
    h[155] = ' ';
    return block;
}

inline QByteArray makeTar(const QList<KitTarEntry>& entries)
{
    QByteArray tar;
    for (const KitTarEntry& entry : entries) {
        tar += kitTarHeader(entry);
        if (entry.type == '0' || entry.type == 'L' || entry.type == 'x') {
            tar += entry.data;
            // Data is filled up to whole blocks of 512: 10 bytes get 502 zeros. The outer
            // remainder keeps data of exactly 512 bytes from getting a whole extra block.
            tar += QByteArray((512 - entry.data.size() % 512) % 512, '\0');
        }
    }
    // Two zero blocks mark the end of the archive.
    tar += QByteArray(1024, '\0');
    return tar;
}

inline QByteArray gzipBytes(const QByteArray& plain)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // format.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The buffer is sized for the worst case, so one deflate() call with Z_FINISH can write
    // everything and no loop is needed.
    QByteArray out(int(deflateBound(&stream, uLong(plain.size()))) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
    stream.avail_in = uInt(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// A signing key pair made for one test; never stored.
struct KitKeys {
    QByteArray publicKey = QByteArray(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray secretKey = QByteArray(crypto_sign_SECRETKEYBYTES, '\0');

    KitKeys()
    {
        // sodium_init() returns 1 when the library is already running, so only a negative value is
        // a failure and several key pairs can be made in one process.
        if (sodium_init() < 0)
            qFatal("libsodium failed to start");
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                            reinterpret_cast<unsigned char*>(secretKey.data()));
    }

    QByteArray sign(const QByteArray& message) const
    {
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(message.constData()),
                             static_cast<unsigned long long>(message.size()),
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return signature;
    }

    QByteArray signedFeed(const QByteArray& body) const
    {
        // The signature covers the body alone and is appended as an XML comment after it. Changing
        // even one byte of the body afterwards makes it invalid.
        return body + "<!-- vandrel-feed-signature: " + sign(body).toBase64() + " -->\n";
    }
};

struct KitItem {
    QString version;
    QString displayVersion;
    QString policy;  // empty: none
    QString minimum; // empty: none
    QString url;
    qint64 length = 0;
    QByteArray signature; // raw
};

inline QByteArray makeAppcast(const QList<KitItem>& items)
{
    // Item texts are inserted as they are, without escaping, so they must already be valid inside
    // XML.
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\" "
        "xmlns:vandrel=\"https://norvane.com/xml/vandrel\">\n<channel>\n<title>VandrelAI</title>\n";
    for (const KitItem& item : items) {
        xml += "<item>\n<title>Version " + item.displayVersion.toUtf8() + "</title>\n";
        xml += "<sparkle:version>" + item.version.toUtf8() + "</sparkle:version>\n";
        xml +=
            "<sparkle:shortVersionString>" + item.displayVersion.toUtf8() + "</sparkle:shortVersionString>\n";
        // An empty string leaves the element out, so this kit can't produce an element that is
        // present but empty.
        if (!item.minimum.isEmpty())
            xml += "<sparkle:minimumAutoupdateVersion>" + item.minimum.toUtf8()
                   + "</sparkle:minimumAutoupdateVersion>\n";
        if (!item.policy.isEmpty())
            xml += "<vandrel:updatePolicy>" + item.policy.toUtf8() + "</vandrel:updatePolicy>\n";
        xml += "<enclosure url=\"" + item.url.toUtf8() + "\" length=\"" + QByteArray::number(item.length)
               + "\" type=\"application/gzip\" sparkle:edSignature=\"" + item.signature.toBase64()
               + "\"/>\n</item>\n";
    }
    xml += "</channel>\n</rss>\n";
    return xml;
}

} // namespace vandrel::testing
