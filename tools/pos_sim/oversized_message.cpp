/*
 * Builds XML messages of a requested byte length by padding a fixed, never-closed opening with a
 * filler character.
 */
#include "oversized_message.h"

#include <algorithm>

namespace {

// Never shortens: a size below the head's length returns the head whole.
std::string Filled(std::string head, std::size_t size, char filler) {
    head.resize(std::max(size, head.size()), filler);
    return head;
}

}  // namespace

std::string UnclosedAttributeMessage(std::size_t size) {
    return Filled("<Order><Item Name=\"", size, 'x');
}

std::string UnclosedRootMessage(std::size_t size) {
    return Filled("<?xml version=\"1.0\"?><Order><Items>", size, ' ');
}
