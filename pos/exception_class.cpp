/*
 * Names the type of the exception in flight through the Itanium C++ ABI, demangling it when it
 * can.
 */
#include "exception_class.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

std::string CurrentExceptionClass() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr)
        return "unknown";
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    // Falls back to the mangled name when demangling fails.
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(type->name());
}
