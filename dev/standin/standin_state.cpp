/*
 * Keeps named JSON states and digest-named blobs in one folder and checks both when they are read
 * back. Writes go through saveFile and reads through readRegularFile, so the replace by rename and
 * the size limit hold for both kinds. A state that does not parse to an object is moved aside on
 * read, and a blob that does not match its name reads as empty. The free functions at the end take
 * single values from a state and fall back on a missing key or a wrong type.
 */
#include "standin_state.h"

#include "records/json_input.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <iostream>

namespace vandrel::standin {

namespace {

// A state file of a large account (a thousand rooms) stays well below this.
constexpr qint64 kMaxStateFileBytes = 512LL * 1024 * 1024;

// Exactly 64 lower-case hex digits, as toHex() writes a SHA-256. That leaves no slash or dot, so a
// name that passes cannot lead out of "blobs/".
bool isBlobName(const QString& name)
{
    if (name.size() != 64)
        return false;
    return std::all_of(name.cbegin(), name.cend(),
                       [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

bool saveFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file. A failed open or a short write ends the chain before
    // commit(), and the file already at `path` stays as it was.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

QByteArray readRegularFile(const QString& path)
{
    const QFileInfo info(path);
    // isFile() follows links, hence the separate isSymLink(). A refused file and an empty one both
    // give empty bytes.
    if (!info.isFile() || info.isSymLink() || info.size() > kMaxStateFileBytes)
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

StandinStateFolder::StandinStateFolder(QString folder)
    : m_folder(std::move(folder))
{
}

std::optional<Json> StandinStateFolder::read(const QString& name) const
{
    const QString path = m_folder + u'/' + name + QStringLiteral(".json");
    if (!QFileInfo::exists(path))
        return std::nullopt;
    std::optional<Json> state = parseOutsideJson(readRegularFile(path));
    if (!state || !state->is_object()) {
        setAside(name);
        return std::nullopt;
    }
    return state;
}

void StandinStateFolder::setAside(const QString& name) const
{
    const QString aside = m_folder + u'/' + name + u'.'
                          + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"))
                          + QStringLiteral(".aside.json");
    // rename() does not overwrite, so a file set aside under the same name within the same second
    // has to go first.
    QFile::remove(aside);
    if (QFile::rename(m_folder + u'/' + name + QStringLiteral(".json"), aside))
        std::cout << "standin: the kept " << name.toStdString() << " state was not taken; it is now "
                  << aside.toStdString() << std::endl;
}

bool StandinStateFolder::write(const QString& name, const Json& state) const
{
    return saveFile(m_folder + u'/' + name + QStringLiteral(".json"),
                    QByteArray::fromStdString(state.dump()));
}

QString StandinStateFolder::putBlob(const QByteArray& bytes)
{
    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    if (m_writtenBlobs.contains(name))
        return name;
    const QString path = m_folder + QStringLiteral("/blobs/") + name;
    // A failed save is not noted in m_writtenBlobs, so the next call with the same bytes tries
    // again. The name is returned either way.
    if (QFileInfo(path).size() == bytes.size() || saveFile(path, bytes))
        m_writtenBlobs.insert(name, true);
    return name;
}

QByteArray StandinStateFolder::blob(const QString& name) const
{
    if (!isBlobName(name))
        return {};
    const QByteArray bytes = readRegularFile(m_folder + QStringLiteral("/blobs/") + name);
    // A blob is its digest: one that does not match it was damaged.
    if (QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() != name.toLatin1())
        return {};
    return bytes;
}

QString stateText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// A number written as 5.0 is not an integer here and gives the fallback.
qint64 stateInteger(const Json& object, const char* key, qint64 fallback)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<qint64>() : fallback;
}

// The reference points into `object` or to the shared empty array, so `object` must outlive its
// use.
const Json& stateArray(const Json& object, const char* key)
{
    static const Json empty = Json::array();
    const auto it = object.find(key);
    return it != object.end() && it->is_array() ? *it : empty;
}

} // namespace vandrel::standin
