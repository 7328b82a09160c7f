#pragma once

#include <cstddef>
#include <string>

// XML messages of a given size that no register listener may take: what a hostile register
// sends at or over a listener's size limit.

// An element whose attribute value never closes: "<Order><Item Name=\"xxx…".
std::string UnclosedAttributeMessage(std::size_t size);
// A document whose root element never closes: a declaration, "<Order><Items>" and blanks.
std::string UnclosedRootMessage(std::size_t size);
