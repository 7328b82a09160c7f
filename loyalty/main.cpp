// rwd_module: writes the loyalty page of one customer for the lane display.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "program_info.h"
#include "rwd_module.h"

int main(int argc, char** argv) {
    try {
        return TRwdModule(GetModuleName(), std::vector<std::string>(argv + 1, argv + argc)).Run();
    } catch (const std::exception& error) {
        std::cerr << "rwd_module: " << error.what() << std::endl;
    } catch (...) {
        std::cerr << "rwd_module: an unknown exception ended the run" << std::endl;
    }
    return 1;
}
