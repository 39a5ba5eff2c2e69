#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <vector>

// The end of every benchmark program's main that needs an application object (event loop,
// sockets, timers): hands the command line to Google Benchmark and runs what it names.
inline int runBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The process's resident memory now, in MiB: what the user's system gives the program.
inline double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The `fraction` quantile (0.99 for p99) of times sorted in ascending order; 0 for none.
inline double quantileOf(const std::vector<double>& sorted, double fraction)
{
    return sorted.empty() ? 0.0
                          : sorted[std::min(sorted.size() - 1, size_t(fraction * double(sorted.size())))];
}
