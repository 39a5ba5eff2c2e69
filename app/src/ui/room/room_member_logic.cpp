/*
 * Orders, searches and groups the members of a room by role and by the pinyin of their names.
 * groupRoomMembers filters through filterRoomMembers, which always ends in sortRoomMembers, and
 * the sort key comes from roomMemberPinyinKey, so the sections inherit one common order. Readings
 * of Han characters come from an ICU transliterator, one character at a time, and are remembered.
 * Both the transliterator and the remembered readings belong to the calling thread, so no locking
 * is needed. The remaining functions derive labels, badges and whether a member has left.
 */
#include "ui/room/room_member_logic.h"

#include "state/room/room_chat_types.h"

#include <QHash>

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace vandrel {

namespace {

// Transliterators are not shareable between threads, and building one reads ICU's rule data:
// one per thread, made on first use. None when the ICU data lacks the rules.
icu::Transliterator* memberHanTransliterator()
{
    struct Holder {
        std::unique_ptr<icu::Transliterator> transliterator;
        // Set before the attempt, so a failed creation is not repeated for every character; the
        // thread then goes on without readings.
        bool tried = false;
    };
    thread_local Holder holder;
    if (!holder.tried) {
        holder.tried = true;
        UErrorCode status = U_ZERO_ERROR;
        // The tone marks go; the diaeresis of ü stays, which tells 吕 (lü) from 卢 (lu).
        holder.transliterator.reset(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8("Han-Latin; NFD; [[:Mn:]-[\\u0308]] Remove; NFC; Lower"),
            UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            holder.transliterator.reset();
    }
    // The holder keeps ownership: callers must neither delete the pointer nor pass it to another
    // thread.
    return holder.transliterator.get();
}

// Both properties are needed: Tangut characters are ideographic without being Han, and Han
// radicals have the script without being ideographs. The status is read last, after the script
// lookup has written it.
bool memberIsHanIdeograph(char32_t codePoint)
{
    UErrorCode status = U_ZERO_ERROR;
    return u_hasBinaryProperty(UChar32(codePoint), UCHAR_IDEOGRAPHIC)
           && uscript_getScript(UChar32(codePoint), &status) == USCRIPT_HAN && U_SUCCESS(status);
}

QString memberLowerCodePoint(char32_t codePoint) { return QString::fromUcs4(&codePoint, 1).toLower(); }

// The reading of one ideograph, or none when the converter has no reading for it.
std::optional<QString> memberHanReading(char32_t codePoint)
{
    // The ideographs of real names are a few thousand; the bound only keeps odd input in check.
    constexpr qsizetype kCacheLimit = 20000;
    thread_local QHash<char32_t, std::optional<QString>> cache;
    // A stored entry may itself be empty: that a character has no reading is remembered too, so it
    // is not converted again.
    const auto found = cache.constFind(codePoint);
    if (found != cache.constEnd())
        return *found;
    std::optional<QString> reading;
    if (icu::Transliterator* transliterator = memberHanTransliterator()) {
        const icu::UnicodeString original{static_cast<UChar32>(codePoint)};
        icu::UnicodeString text = original;
        transliterator->transliterate(text);
        // ICU passes on what it has no rule for, so an unchanged text means that there is no
        // reading.
        const bool unchanged = text == original;
        if (!unchanged) {
            std::string utf8;
            text.toUTF8String(utf8);
            reading = QString::fromStdString(utf8).trimmed();
        }
    }
    // The whole cache is dropped at the limit rather than single entries; later calls simply fill
    // it again.
    if (cache.size() >= kCacheLimit)
        cache.clear();
    cache.insert(codePoint, reading);
    return reading;
}

// Lower ranks sort first. The owner is tested first, so a member who counts as both owner and
// admin ranks as owner.
int memberRoleRank(const RoomRosterMember& member)
{
    if (member.isOwner())
        return 0;
    if (member.isAdmin())
        return 1;
    return 2;
}

struct MemberSortEntry {
    int rank = 2;
    QString key;
    // The place in the input list, so sorting moves these small entries and not the members
    // themselves.
    qsizetype index = 0;
};

} // namespace

QString roomMemberDisplayLabel(const RoomRosterMember& member)
{
    const QString name = member.displayName.trimmed();
    return name.isEmpty() ? principalTail(member.principal) : name;
}

// Syllables are joined without spaces, and other characters are only put in lower case: "王小明"
// gives "wangxiaoming" and "Li明" gives "liming". An ideograph without a reading stays as it is.
QString roomMemberPinyin(const QString& name)
{
    QString pinyin;
    const QList<uint> codePoints = name.trimmed().toUcs4();
    for (const uint codePoint : codePoints) {
        if (memberIsHanIdeograph(codePoint)) {
            const std::optional<QString> reading = memberHanReading(codePoint);
            pinyin += reading ? reading->toLower() : memberLowerCodePoint(codePoint);
        } else {
            pinyin += memberLowerCodePoint(codePoint);
        }
    }
    return pinyin;
}

QString roomMemberPinyinKey(const RoomRosterMember& member)
{
    const QString name = member.displayName.trimmed();
    // U+0000 sorts below every other character, so a name that ends comes before one that goes on:
    // "li" before "lin". Names with the same reading are then ordered by the name as written, and
    // equal names by principal.
    return roomMemberPinyin(name) + QChar(0) + name + QChar(0) + member.principal;
}

QString roomMemberAlphabetGroup(const RoomRosterMember& member)
{
    const QString key = roomMemberPinyinKey(member);
    // A blank name leaves the separator in front, which is no letter, so such a member falls under
    // "#". "张三" gives "Z" and a name that starts with a digit gives "#".
    const QChar first = key.isEmpty() ? QChar(0) : key.front();
    if (first >= QLatin1Char('a') && first <= QLatin1Char('z'))
        return QString(first.toUpper());
    if (first >= QLatin1Char('A') && first <= QLatin1Char('Z'))
        return QString(first);
    return QStringLiteral("#");
}

QList<RoomRosterMember> sortRoomMembers(const QList<RoomRosterMember>& members)
{
    // Keys are computed once per member, not once per comparison.
    std::vector<MemberSortEntry> entries;
    entries.reserve(std::size_t(members.size()));
    for (qsizetype i = 0; i < members.size(); ++i)
        entries.push_back({memberRoleRank(members[i]), roomMemberPinyinKey(members[i]), i});
    // Rank decides before the key. The stable sort leaves members with equal rank and key in the
    // order in which they came.
    std::stable_sort(entries.begin(), entries.end(), [](const MemberSortEntry& a, const MemberSortEntry& b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        return QStringView(a.key).compare(QStringView(b.key), Qt::CaseSensitive) < 0;
    });
    QList<RoomRosterMember> sorted;
    sorted.reserve(members.size());
    for (const MemberSortEntry& entry : entries)
        sorted.append(members[entry.index]);
    return sorted;
}

QList<RoomRosterMember> filterRoomMembers(const QList<RoomRosterMember>& members, const QString& query)
{
    // The query is put in lower case to match the label, principal and pinyin, which are compared
    // in lower case too. A blank query keeps everyone.
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty())
        return sortRoomMembers(members);
    // A keyboard writes ü as v ("lv" for 吕), as every pinyin input method takes it.
    QString asPinyin = needle;
    // U+00FC is the single character that the NFC step of the transliteration produces; u with a
    // separate diaeresis would not match it.
    asPinyin.replace(QLatin1Char('v'), QChar(0x00FC));
    QList<RoomRosterMember> kept;
    for (const RoomRosterMember& member : members) {
        const QString pinyin = roomMemberPinyin(member.displayName);
        // The pinyin is tried with the query as typed as well, since a mixed name can hold a real
        // v: "ivyw" finds "Ivy王" through "ivywang", which the replaced form would miss.
        if (roomMemberDisplayLabel(member).toLower().contains(needle)
            || member.principal.toLower().contains(needle) || pinyin.contains(needle)
            || pinyin.contains(asPinyin))
            kept.append(member);
    }
    return sortRoomMembers(kept);
}

QList<RoomMemberSection> groupRoomMembers(const QList<RoomRosterMember>& members, const QString& query)
{
    QList<RoomRosterMember> owners;
    QList<RoomRosterMember> admins;
    std::map<QString, QList<RoomRosterMember>> letters;
    QList<RoomRosterMember> others;
    // The members arrive filtered and sorted, so appending them one by one keeps that order within
    // each section.
    for (const RoomRosterMember& member : filterRoomMembers(members, query)) {
        if (member.isOwner()) {
            owners.append(member);
        } else if (member.isAdmin()) {
            admins.append(member);
        } else {
            const QString letter = roomMemberAlphabetGroup(member);
            // Kept out of the map because "#" sorts before "A" there, while its section belongs at
            // the end.
            if (letter == QLatin1String("#"))
                others.append(member);
            else
                letters[letter].append(member);
        }
    }
    QList<RoomMemberSection> sections;
    if (!owners.isEmpty())
        sections.append({QStringLiteral("群主"), owners});
    if (!admins.isEmpty())
        sections.append({QStringLiteral("管理员"), admins});
    // std::map walks its keys in ascending order, which puts the letters from A to Z; letters
    // without members have no entry and so no section.
    for (auto& [letter, list] : letters)
        sections.append({letter, list});
    if (!others.isEmpty())
        sections.append({QStringLiteral("#"), others});
    return sections;
}

// The first match wins, so a role in the room hides the kind of member: an agent who is an admin
// gets the admin badge.
RoomMemberBadge roomMemberBadgeOf(const RoomRosterMember& member)
{
    if (member.isOwner())
        return {RoomMemberBadgeKind::owner, QStringLiteral("群主")};
    if (member.isAdmin())
        return {RoomMemberBadgeKind::admin, QStringLiteral("管理员")};
    if (member.isAgent())
        return {RoomMemberBadgeKind::agent, QStringLiteral("Agent")};
    if (member.isService())
        return {RoomMemberBadgeKind::service, QStringLiteral("服务")};
    if (member.principal.startsWith(QLatin1String("team:")))
        return {RoomMemberBadgeKind::group, QStringLiteral("团队")};
    return {};
}

QString roomMemberBadgeKindName(RoomMemberBadgeKind kind)
{
    switch (kind) {
    case RoomMemberBadgeKind::owner:
        return QStringLiteral("owner");
    case RoomMemberBadgeKind::admin:
        return QStringLiteral("admin");
    case RoomMemberBadgeKind::agent:
        return QStringLiteral("agent");
    case RoomMemberBadgeKind::service:
        return QStringLiteral("service");
    case RoomMemberBadgeKind::group:
        return QStringLiteral("group");
    case RoomMemberBadgeKind::none:
        break;
    }
    return QString();
}

bool roomMemberLeft(const RoomRosterMember& member)
{
    if (member.leaveSeq)
        return true;
    // The status is compared only when it is a number; a text "1" or a missing member record does
    // not count as having left.
    return member.member && member.member->status.is_number() && member.member->status == 1;
}

} // namespace vandrel
