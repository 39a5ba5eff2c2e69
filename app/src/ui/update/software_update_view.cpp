/*
 * Turns an update snapshot into the title, detail, tone and button that the dialog shows.
 * buildSoftwareUpdateView() looks at the availability first and the state second, and hands failed
 * checks to checkFailedSoftwareUpdateView(), which picks its text by failure kind. Nothing is
 * stored between calls: the same snapshot and request give the same view, apart from the system
 * time zone used for the last check's time. The remaining functions map the tone and button enums
 * to the colours and strings the dialog state exposes.
 */
#include "ui/update/software_update_view.h"

#include <QTimeZone>

namespace vandrel {

namespace {

const QString kUpdateButtonLabel = QStringLiteral("更新");

SoftwareUpdateView updateView(QString title, QString detail, SoftwareUpdateTone tone, bool busy,
                              SoftwareUpdateButtonMode mode, QString label = kUpdateButtonLabel)
{
    // Designated initialisers must follow the order in which the struct declares its fields, so
    // reordering SoftwareUpdateView means reordering these too.
    return SoftwareUpdateView{.title = std::move(title),
                              .detail = std::move(detail),
                              .tone = tone,
                              .busy = busy,
                              .buttonMode = mode,
                              .buttonLabel = std::move(label)};
}

// Pads to at least two decimal digits: 7 becomes "07" and 12 stays "12".
QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

} // namespace

SoftwareUpdateView buildSoftwareUpdateView(const UpdateSnapshot& snapshot, bool requested)
{
    using Tone = SoftwareUpdateTone;
    using Mode = SoftwareUpdateButtonMode;
    // Generic wording takes the version's place when the snapshot names none, so the sentences
    // built from it still read whole.
    const QString version = snapshot.availableVersion.value_or(QStringLiteral("新版本"));
    // Availability outranks the state: an unavailable snapshot gets this view whatever its state
    // says. The button stays enabled so that the user can ask again.
    if (snapshot.availability == UpdateAvailability::unavailable) {
        return updateView(QStringLiteral("更新状态不可用"),
                          QStringLiteral("无法识别更新服务返回的状态，请稍后重新检查。"), Tone::err, false,
                          Mode::enabled);
    }
    // There is no default label, which lets the compiler warn when a new state is not handled
    // here.
    switch (snapshot.state) {
    case UpdateState::idle:
        return updateView(QStringLiteral("尚未检查更新"),
                          QStringLiteral("点击「更新」检查并安装可用的新版本。"), Tone::busy, false,
                          Mode::enabled);
    case UpdateState::checking:
        return updateView(QStringLiteral("正在检查更新…"), QStringLiteral("正在连接更新服务"), Tone::busy,
                          true, Mode::disabled, QStringLiteral("正在检查…"));
    case UpdateState::found:
        return updateView(QStringLiteral("发现新版本 ") + version + QStringLiteral("，可以更新"),
                          QStringLiteral("点击「更新」立即下载并安装，完成后应用会自动重新打开。"),
                          Tone::busy, false, Mode::enabled);
    case UpdateState::downloading:
        return updateView(QStringLiteral("正在更新到 ") + version,
                          QStringLiteral("正在下载并校验更新，请继续正常使用。"), Tone::busy, true,
                          Mode::disabled, QStringLiteral("正在更新…"));
    case UpdateState::readyToInstall:
        // The one place where `requested` matters. The title and tone stay the same; after a press
        // the button is disabled and the detail speaks of the install finishing, without one it
        // still invites the press.
        if (requested) {
            return updateView(version + QStringLiteral(" 已准备好安装"),
                              QStringLiteral("正在完成安装，应用将自动重新打开。"), Tone::ok, false,
                              Mode::disabled, QStringLiteral("正在更新…"));
        }
        return updateView(version + QStringLiteral(" 已准备好安装"),
                          QStringLiteral("点击「更新」即可立即安装。"), Tone::ok, false, Mode::enabled);
    // The only state without a button: mode none comes with an empty label, and pressPrimary()
    // ignores presses because the mode is not enabled.
    case UpdateState::latest:
        return updateView(QStringLiteral("已是最新版本"), QStringLiteral("有新版本时会自动更新或提醒你。"),
                          Tone::ok, false, Mode::none, QString());
    case UpdateState::checkFailed:
        return checkFailedSoftwareUpdateView(snapshot);
    case UpdateState::verifyFailed:
        return updateView(QStringLiteral("更新包校验未通过，已阻止安装"),
                          QStringLiteral("下载到的 ") + version
                              + QStringLiteral(" 签名不匹配，为安全起见没有安装。请联系管理员。"),
                          Tone::err, false, Mode::enabled);
    }
    // Reached only by a value outside the listed enumerators, which is shown as a failed check.
    return checkFailedSoftwareUpdateView(snapshot);
}

SoftwareUpdateView checkFailedSoftwareUpdateView(const UpdateSnapshot& snapshot)
{
    const auto failed = [](QString title, QString detail) {
        return updateView(std::move(title), std::move(detail), SoftwareUpdateTone::err, false,
                          SoftwareUpdateButtonMode::enabled);
    };
    // A missing kind, or one not matched below, ends at the general message with the time of the
    // last successful check.
    const QString kind = snapshot.failureKind.value_or(QString());
    // The installation folder is read-only or a temporary copy: on this platform the program
    // moves to a folder of the user's own, there is no Applications folder to drag it into.
    if (kind == QLatin1String("appTranslocation")) {
        return failed(
            QStringLiteral("无法在当前位置更新"),
            QStringLiteral(
                "当前安装位置不可写入。请把「Vandrel」的文件夹移到你有写入权限的位置（例如主目录），"
                "然后重新打开重试。"));
    }
    if (kind == QLatin1String("systemTooOld"))
        return failed(QStringLiteral("系统版本过低"),
                      QStringLiteral("当前 macOS 版本过低，无法安装此更新。"));
    if (kind == QLatin1String("systemTooNew"))
        return failed(QStringLiteral("系统版本过高"),
                      QStringLiteral("当前 macOS 版本过高，暂不支持此更新。"));
    if (kind == QLatin1String("hardwareUnsupported"))
        return failed(QStringLiteral("设备不支持"), QStringLiteral("当前设备硬件不支持此更新。"));
    if (kind == QLatin1String("invalidUpdatePolicy"))
        return failed(QStringLiteral("更新校验异常"),
                      QStringLiteral("更新信息校验异常，已阻止安装，请联系管理员。"));
    const QString last = snapshot.lastSuccessfulCheckAt
                             ? formatUpdateCheckTime(*snapshot.lastSuccessfulCheckAt)
                             : QStringLiteral("尚无");
    return failed(QStringLiteral("检查失败"),
                  QStringLiteral("连不上更新服务，稍后会自动重试。上次成功检查：") + last);
}

QString formatUpdateCheckTime(const QDateTime& time)
{
    // The date and the clock must both come from the converted value, since the zone can move the
    // day: 20:30 UTC on 6 March is "2025-03-07 04:30" in a zone eight hours ahead.
    const QDateTime local = time.toTimeZone(QTimeZone::systemTimeZone());
    const QDate date = local.date();
    const QTime clock = local.time();
    // Put together from numbers rather than through a locale, so the layout is the same on every
    // system.
    return QString::number(date.year()) + QLatin1Char('-') + twoDigits(date.month()) + QLatin1Char('-')
           + twoDigits(date.day()) + QLatin1Char(' ') + twoDigits(clock.hour()) + QLatin1Char(':')
           + twoDigits(clock.minute());
}

QColor softwareUpdateToneColour(SoftwareUpdateTone tone)
{
    switch (tone) {
    case SoftwareUpdateTone::ok:
        // fromRgba() takes the alpha from the top byte, so the leading FF makes the colour opaque;
        // without it the dot would be invisible.
        return QColor::fromRgba(0xFF28C840);
    case SoftwareUpdateTone::busy:
        return QColor::fromRgba(0xFFD97757);
    case SoftwareUpdateTone::err:
        // Leaves the switch for the final return, which also covers a value outside the enum, so
        // such a tone shows as an error.
        break;
    }
    return QColor::fromRgba(0xFFFF5F57);
}

QString softwareUpdateToneName(SoftwareUpdateTone tone)
{
    switch (tone) {
    case SoftwareUpdateTone::ok:
        return QStringLiteral("ok");
    case SoftwareUpdateTone::busy:
        return QStringLiteral("busy");
    case SoftwareUpdateTone::err:
        break;
    }
    return QStringLiteral("err");
}

QString softwareUpdateButtonModeName(SoftwareUpdateButtonMode mode)
{
    switch (mode) {
    case SoftwareUpdateButtonMode::none:
        return QStringLiteral("none");
    case SoftwareUpdateButtonMode::disabled:
        return QStringLiteral("disabled");
    case SoftwareUpdateButtonMode::enabled:
        // As with the tones, the last case shares its return with values outside the enum.
        break;
    }
    return QStringLiteral("enabled");
}

} // namespace vandrel
