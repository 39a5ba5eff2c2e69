// Start-up of the real host program: the time from process start to the main window's first
// frame, and the resident memory a few seconds after it, as the median of several starts.
// Every start runs under our own Xvfb (so the software OpenGL driver draws, as on a machine
// without a GPU) with a fresh home and fresh XDG folders: nothing an earlier start left
// behind, no caches of ours, is read.
//
//   bench_startup [--runs N] [--settle-ms MS] [--host PATH] [--env NAME=VALUE]...
//
// --host measures another build of the program; --env adds a variable to its environment
// (to try a setting before building it in).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <sys/prctl.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int kDefaultRuns = 7;
constexpr int kDefaultSettleMs = 3000;
constexpr int kFirstFrameTimeoutMs = 30000;
const QByteArray kFirstFrameMarker = QByteArrayLiteral("vandrel: first frame");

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
    int libraries = 0;
    int threads = 0;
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

// Children end with us, even when we are interrupted: no Xvfb or program is left behind.
void endWithParent(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// A virtual X server of our own. -displayfd lets it pick a free display number itself and
// tells us the number once it accepts connections, so nothing races another server.
class VirtualDisplay {
public:
    ~VirtualDisplay()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

    bool start()
    {
        m_server.setProgram(QStringLiteral("Xvfb"));
        m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                               QStringLiteral("0"), QStringLiteral("1920x1080x24"),
                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        m_server.setStandardErrorFile(QProcess::nullDevice());
        endWithParent(m_server);
        m_server.start();
        if (!m_server.waitForStarted(10000)) {
            fail(QStringLiteral("cannot start Xvfb (scripts/install-deps.sh installs it): ")
                 + m_server.errorString());
            return false;
        }
        QByteArray out;
        QElapsedTimer waited;
        waited.start();
        while (!out.contains('\n') && waited.elapsed() < 10000 && m_server.state() == QProcess::Running) {
            m_server.waitForReadyRead(200);
            out += m_server.readAllStandardOutput();
        }
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (!ok) {
            fail(QStringLiteral("Xvfb did not report its display"));
            return false;
        }
        m_display = QStringLiteral(":%1").arg(number);
        return true;
    }

    QString display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};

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

// How many shared libraries the process has mapped.
int countLibraries(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    QSet<QByteArray> libraries;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const int slash = line.indexOf('/');
        if (slash >= 0 && line.contains(".so"))
            libraries.insert(line.mid(slash));
    }
    return int(libraries.size());
}

std::optional<Sample> measureOnce(const Options& options, const QString& display)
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
    for (const QString& setting : options.extraEnvironment)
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
    sample.libraries = countLibraries(host.processId());
    stop();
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
        "%-8s first frame %7.1f ms (CPU %6.1f ms)   VmRSS %6.1f MiB   RssAnon %5.1f MiB   RssFile %6.1f MiB"
        "   libraries %3d   threads %2d\n",
        label, s.firstFrameMs, s.firstFrameCpuMs, s.vmRssMiB, s.rssAnonMiB, s.rssFileMiB, s.libraries,
        s.threads);
    std::fflush(stdout);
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
    std::printf("host %s, display %s, %d runs, memory read %d ms after the first frame\n",
                qPrintable(options->host), qPrintable(display.display()), options->runs, options->settleMs);
    for (const QString& setting : options->extraEnvironment)
        std::printf("with %s\n", qPrintable(setting));
    std::printf("load average before: %s\n", qPrintable(loadAverage()));

    std::vector<Sample> samples;
    for (int run = 1; run <= options->runs; ++run) {
        const std::optional<Sample> sample = measureOnce(*options, display.display());
        if (!sample)
            return 1;
        samples.push_back(*sample);
        printSample(qPrintable(QStringLiteral("run %1").arg(run)), *sample);
    }

    const auto medianOf = [&samples](auto field) {
        std::vector<double> values;
        for (const Sample& s : samples)
            values.push_back(double(s.*field));
        return median(values);
    };
    Sample typical;
    typical.firstFrameMs = medianOf(&Sample::firstFrameMs);
    typical.firstFrameCpuMs = medianOf(&Sample::firstFrameCpuMs);
    typical.vmRssMiB = medianOf(&Sample::vmRssMiB);
    typical.rssAnonMiB = medianOf(&Sample::rssAnonMiB);
    typical.rssFileMiB = medianOf(&Sample::rssFileMiB);
    typical.libraries = int(medianOf(&Sample::libraries));
    typical.threads = int(medianOf(&Sample::threads));
    printSample("median", typical);
    std::printf("load average after: %s\n", qPrintable(loadAverage()));
    return 0;
}
