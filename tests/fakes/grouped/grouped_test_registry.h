#pragma once

// The cases a grouped test program holds, each under the file that registered it. Apart from
// Qt Test so that the program's main() compiles without it.

#include <vector>

namespace vandrel::testing {

using GroupedTestCase = int (*)(int argc, char* argv[]);

struct GroupedTestRegistration {
    const char* file;
    GroupedTestCase run;
};

inline std::vector<GroupedTestRegistration>& groupedTestRegistry()
{
    static std::vector<GroupedTestRegistration> registry;
    return registry;
}

struct GroupedTestRegistrar {
    GroupedTestRegistrar(const char* file, GroupedTestCase run)
    {
        groupedTestRegistry().push_back({file, run});
    }
};

} // namespace vandrel::testing
