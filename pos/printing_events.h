#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The order states on which a register's adapter asks for a ticket: the [TICKET] section of the
// settings, read once when the adapter is made. The section's presence switches printing on,
// even with an empty Printingevents.
struct TPrintingEvents {
    bool printingeventsactive = false;
    // Comma-separated order states, as written in the settings.
    std::string printingevents;

    // Reads the settings and logs "Ticket printing is enabled for: [<events>]" or "Ticket
    // printing is disabled" under the adapter's log category.
    static TPrintingEvents Read(std::string_view logCategory);

    // Printing is on and the state is listed.
    bool IsPrintingEvent(std::int32_t state) const;
};

// The event's decimal text is one of the list's elements: the list is split at "," without
// trimming (so "2, 7" lists "2" and " 7") and compared without regard to case.
bool IsEventListed(std::string_view eventList, std::int32_t event);
