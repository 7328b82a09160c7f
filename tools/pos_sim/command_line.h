#pragma once

#include <string_view>

// True when one of the command line's arguments is the option: pos_sim's modes are chosen by
// an option anywhere on the line.
inline bool HasOption(int argc, char** argv, std::string_view option) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == option)
            return true;
    }
    return false;
}
