/*
 * Reads a whole file in binary mode, so its bytes arrive unchanged, into one string.
 */
#include "sim_file.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

std::string ReadBytes(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + fileName);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}
