// The main() of a grouped test program: runs the one case named by the first argument (the
// base name of the file that registered it) with the remaining arguments, as if that case
// were a program of its own.
#include "grouped_test_registry.h"

#include <cstdio>
#include <string_view>

namespace {

std::string_view caseNameOf(std::string_view file)
{
    if (const size_t slash = file.find_last_of('/'); slash != std::string_view::npos)
        file.remove_prefix(slash + 1);
    if (const size_t dot = file.find('.'); dot != std::string_view::npos)
        file = file.substr(0, dot);
    return file;
}

} // namespace

int main(int argc, char* argv[])
{
    const auto& registry = vandrel::testing::groupedTestRegistry();
    if (argc >= 2) {
        for (const auto& registration : registry) {
            if (caseNameOf(registration.file) != argv[1])
                continue;
            // The case sees its own arguments only: drop the case name.
            std::vector<char*> args{argv[0]};
            args.insert(args.end(), argv + 2, argv + argc);
            args.push_back(nullptr);
            return registration.run(int(args.size()) - 1, args.data());
        }
    }
    std::fprintf(stderr, "usage: %s <case> [Qt Test arguments]\ncases:\n", argv[0]);
    for (const auto& registration : registry)
        std::fprintf(stderr, "  %.*s\n", int(caseNameOf(registration.file).size()),
                     caseNameOf(registration.file).data());
    return 2;
}
