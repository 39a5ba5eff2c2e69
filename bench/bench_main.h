#pragma once

#include <benchmark/benchmark.h>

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
