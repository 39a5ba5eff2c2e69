// Start-up of the real host program: the time from process start to the main window's first
// frame, and the resident memory a few seconds after the login page shows, as the median of
// several starts. The libraries mapped at the first frame are listed (for the first start of
// each variant), and any that must load late (late_libraries.h) mapped by the login page.
// Every start runs under our own Xvfb (a machine without a GPU) with a fresh home and fresh
// XDG folders: nothing an earlier start left behind, no caches of ours, is read.
//
// Each run starts the program twice, once as it chooses its scene graph by itself (the
// software one where no GPU is usable) and once told to draw with OpenGL (QT_QUICK_BACKEND=rhi,
// through Mesa's software rasteriser here), alternating so a change in the machine's load
// falls on both alike; it prints both medians and their ratio.
//
//   bench_startup [--runs N] [--settle-ms MS] [--host PATH] [--env NAME=VALUE]...
//
// --host measures another build of the program; --env adds a variable to its environment
// (to try a setting before building it in).
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include "late_libraries.h"
#include "virtual_x_display.h"

#include <sys/prctl.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

using vandrel::bench::endWithParent;
using vandrel::bench::VirtualDisplay;

constexpr int kDefaultRuns = 7;
constexpr int kDefaultSettleMs = 3000;
constexpr int kFirstFrameTimeoutMs = 30000;
const QByteArray kFirstFrameMarker = QByteArrayLiteral("vandrel: first frame");
// The library prints it once the login page stands (with VANDREL_REPORT_FIRST_FRAME=1).
const QByteArray kLoginPageMarker = QByteArrayLiteral("vandrel: screen login");
constexpr int kLoginPageTimeoutMs = 60000;

struct Options {
    int runs = kDefaultRuns;
    int settleMs = kDefaultSettleMs;
    QString host = QStringLiteral(VANDREL_HOST_BINARY);
    QStringList extraEnvironment;
};

// One start: what we read from the process once it had settled.
struct Sample {
    double firstFrameMs = 0;
    // CPU time all threads had used when the first frame was reported: less at the mercy of
    // other work on the machine than the wall time.
    double firstFrameCpuMs = 0;
    double vmRssMiB = 0;
    double rssAnonMiB = 0;
    double rssFileMiB = 0;
    // Mapped at the first frame, and at the login page once it has settled.
    QStringList firstFrameLibraries;
    int libraries = 0;
    QStringList lateAtLogin;
    int threads = 0;
    // What the program's start log says of its scene graph.
    QString sceneGraph;
};

// One way of starting the program.
struct Variant {
    const char* label;
    QStringList environment;
};

void fail(const QString& message) { std::fprintf(stderr, "bench_startup: %s\n", qPrintable(message)); }

std::optional<Options> parseOptions(const QStringList& args)
{
    Options options;
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == QLatin1String("--runs") && hasValue)
            options.runs = std::max(1, args[++i].toInt());
        else if (arg == QLatin1String("--settle-ms") && hasValue)
            options.settleMs = std::max(0, args[++i].toInt());
        else if (arg == QLatin1String("--host") && hasValue)
            options.host = args[++i];
        else if (arg == QLatin1String("--env") && hasValue && args[i + 1].contains(QLatin1Char('=')))
            options.extraEnvironment << args[++i];
        else {
            fail(QStringLiteral("usage: bench_startup [--runs N] [--settle-ms MS] [--host PATH] "
                                "[--env NAME=VALUE]..."));
            return std::nullopt;
        }
    }
    return options;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// Reads the memory figures we report from /proc/<pid>/status, in MiB.
void readStatus(qint64 pid, Sample& sample)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const auto kib = [](const QByteArray& line) {
        return line.simplified().split(' ').value(1).toDouble() / 1024;
    };
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            sample.vmRssMiB = kib(line);
        else if (line.startsWith("RssAnon:"))
            sample.rssAnonMiB = kib(line);
        else if (line.startsWith("RssFile:"))
            sample.rssFileMiB = kib(line);
        else if (line.startsWith("Threads:"))
            sample.threads = line.simplified().split(' ').value(1).toInt();
    }
}

// CPU time the process's live threads have used so far, in ms.
double cpuTimeMs(qint64 pid)
{
    double total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (file.open(QIODevice::ReadOnly))
            total += file.readAll().split(' ').value(0).toDouble() / 1e6;
    }
    return total;
}

// The start log's line naming the scene graph and why, without its prefix.
QString sceneGraphLine(const QString& dataFolder)
{
    QDirIterator it(dataFolder, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const int at = line.indexOf("I [app] scene graph ");
            if (at >= 0)
                return QString::fromUtf8(line.mid(at + int(qstrlen("I [app] scene graph "))));
        }
    }
    return QStringLiteral("(not logged)");
}

std::optional<Sample> measureOnce(const Options& options, const Variant& variant, const QString& display)
{
    QTemporaryDir home;
    if (!home.isValid()) {
        fail(QStringLiteral("no temporary folder"));
        return std::nullopt;
    }
    QDir root(home.path());
    for (const char* folder : {"data", "config", "cache", "runtime"})
        root.mkpath(QString::fromLatin1(folder));
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("VANDREL_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    // The program decides unless the variant says otherwise.
    env.remove(QStringLiteral("QT_QUICK_BACKEND"));
    for (const QString& setting : variant.environment + options.extraEnvironment)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));

    QProcess host;
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.setProgram(options.host);
    endWithParent(host);

    QByteArray output;
    const auto stop = [&host] {
        host.terminate();
        if (!host.waitForFinished(10000)) {
            host.kill();
            host.waitForFinished(5000);
        }
    };
    QElapsedTimer clock;
    clock.start();
    host.start();
    if (!host.waitForStarted(10000)) {
        fail(QStringLiteral("cannot start %1: %2").arg(options.host, host.errorString()));
        return std::nullopt;
    }
    std::optional<qint64> firstFrameNs;
    double firstFrameCpuMs = 0;
    while (!firstFrameNs && clock.elapsed() < kFirstFrameTimeoutMs && host.state() == QProcess::Running) {
        if (!host.waitForReadyRead(100))
            continue;
        output += host.readAll();
        if (output.contains(kFirstFrameMarker)) {
            firstFrameNs = clock.nsecsElapsed();
            firstFrameCpuMs = cpuTimeMs(host.processId());
        }
    }
    if (!firstFrameNs) {
        fail(QStringLiteral("no first frame; the program said:\n") + QString::fromLocal8Bit(output));
        stop();
        return std::nullopt;
    }
    const QStringList firstFrameLibraries = vandrel::late_libraries::mappedLibraries(host.processId());
    while (!output.contains(kLoginPageMarker) && clock.elapsed() < kLoginPageTimeoutMs
           && host.state() == QProcess::Running) {
        if (host.waitForReadyRead(100))
            output += host.readAll();
    }
    if (!output.contains(kLoginPageMarker)) {
        fail(QStringLiteral("no login page; the program said:\n") + QString::fromLocal8Bit(output));
        stop();
        return std::nullopt;
    }

    // Settle while reading what the program prints, so its pipe never fills.
    QElapsedTimer settled;
    settled.start();
    while (settled.elapsed() < options.settleMs && host.state() == QProcess::Running) {
        host.waitForReadyRead(int(std::max<qint64>(1, options.settleMs - settled.elapsed())));
        output += host.readAll();
    }
    if (host.state() != QProcess::Running) {
        fail(QStringLiteral("the program ended early; it said:\n") + QString::fromLocal8Bit(output));
        return std::nullopt;
    }
    Sample sample;
    sample.firstFrameMs = double(*firstFrameNs) / 1e6;
    sample.firstFrameCpuMs = firstFrameCpuMs;
    readStatus(host.processId(), sample);
    const QStringList atLogin = vandrel::late_libraries::mappedLibraries(host.processId());
    sample.firstFrameLibraries = firstFrameLibraries;
    sample.libraries = int(atLogin.size());
    sample.lateAtLogin = vandrel::late_libraries::lateLibrariesIn(atLogin);
    stop();
    sample.sceneGraph = sceneGraphLine(root.filePath(QStringLiteral("data")));
    return sample;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void printSample(const char* label, const Sample& s)
{
    std::printf(
        "%-13s first frame %7.1f ms (CPU %6.1f ms)   VmRSS %6.1f MiB   RssAnon %5.1f MiB   RssFile %6.1f MiB"
        "   libraries %3d   threads %2d\n",
        label, s.firstFrameMs, s.firstFrameCpuMs, s.vmRssMiB, s.rssAnonMiB, s.rssFileMiB, s.libraries,
        s.threads);
    std::fflush(stdout);
}

// The libraries of the first frame by file name, and the late ones mapped by the login page.
void printLibraries(const char* label, const Sample& s)
{
    QStringList names;
    for (const QString& path : s.firstFrameLibraries)
        names << path.section(QLatin1Char('/'), -1);
    std::printf("%s: %d libraries at the first frame: %s\n", label, int(names.size()),
                qPrintable(names.join(u' ')));
    if (s.lateAtLogin.isEmpty())
        std::printf("%s: none of the late libraries mapped at the login page\n", label);
    else
        std::printf("%s: LATE LIBRARIES MAPPED at the login page: %s\n", label,
                    qPrintable(s.lateAtLogin.join(u", ")));
    std::fflush(stdout);
}

Sample medianOf(const std::vector<Sample>& samples)
{
    const auto of = [&samples](auto field) {
        std::vector<double> values;
        for (const Sample& s : samples)
            values.push_back(double(s.*field));
        return median(values);
    };
    Sample typical;
    typical.firstFrameMs = of(&Sample::firstFrameMs);
    typical.firstFrameCpuMs = of(&Sample::firstFrameCpuMs);
    typical.vmRssMiB = of(&Sample::vmRssMiB);
    typical.rssAnonMiB = of(&Sample::rssAnonMiB);
    typical.rssFileMiB = of(&Sample::rssFileMiB);
    typical.libraries = int(of(&Sample::libraries));
    typical.threads = int(of(&Sample::threads));
    return typical;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::optional<Options> options = parseOptions(app.arguments());
    if (!options)
        return 2;

    VirtualDisplay display;
    if (!display.start())
        return 1;
    std::printf("host %s, display %s, %d runs, memory read %d ms after the login page showed\n",
                qPrintable(options->host), qPrintable(display.display()), options->runs, options->settleMs);
    for (const QString& setting : options->extraEnvironment)
        std::printf("with %s\n", qPrintable(setting));
    std::printf("load average before: %s\n", qPrintable(loadAverage()));

    const std::array<Variant, 2> variants = {
        Variant{"auto", {}},
        Variant{"opengl", {QStringLiteral("QT_QUICK_BACKEND=rhi")}},
    };
    std::array<std::vector<Sample>, 2> samples;
    for (int run = 1; run <= options->runs; ++run) {
        for (std::size_t v = 0; v < variants.size(); ++v) {
            const std::optional<Sample> sample = measureOnce(*options, variants[v], display.display());
            if (!sample)
                return 1;
            samples[v].push_back(*sample);
            printSample(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(variants[v].label)).arg(run)),
                        *sample);
            if (run == 1)
                printLibraries(variants[v].label, *sample);
        }
    }

    std::printf("\n");
    std::array<Sample, 2> typical;
    for (std::size_t v = 0; v < variants.size(); ++v) {
        typical[v] = medianOf(samples[v]);
        std::printf("%s: scene graph %s\n", variants[v].label, qPrintable(samples[v].front().sceneGraph));
        printSample(qPrintable(QStringLiteral("median %1").arg(QLatin1String(variants[v].label))),
                    typical[v]);
    }
    const auto ratio = [](double opengl, double automatic) {
        return automatic > 0 ? opengl / automatic : 0.0;
    };
    std::printf("ratio opengl / auto: first frame %.2f, VmRSS %.2f, RssAnon %.2f, libraries %.2f\n",
                ratio(typical[1].firstFrameMs, typical[0].firstFrameMs),
                ratio(typical[1].vmRssMiB, typical[0].vmRssMiB),
                ratio(typical[1].rssAnonMiB, typical[0].rssAnonMiB),
                ratio(typical[1].libraries, typical[0].libraries));
    std::printf("load average after: %s\n", qPrintable(loadAverage()));
    return 0;
}
