#pragma once

#include <string>

// The demangled type name of the exception being handled ("std::out_of_range"), for log lines
// that name the class of a failure; "unknown" outside a handler.
std::string CurrentExceptionClass();
