/*
 * Looks through the raw arguments for a help option and prints the usage text when it finds one.
 */
#include "ProgramUsage.h"

#include <cstdio>
#include <cstring>

namespace tavrix::gui {

bool AnswersHelp(int argc, char** argv, const char* usage) {
    for (int i = 1; i < argc; ++i) {
        // What follows is an operand: "-- -h" returns false.
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            std::fflush(stdout);
            return true;
        }
    }
    return false;
}

}  // namespace tavrix::gui
