/*
 * Reads the [TICKET] settings into a TPrintingEvents value once, and answers per order state
 * whether a ticket is wanted. IsPrintingEvent checks the switch first and only then searches the
 * list through IsEventListed.
 */
#include "printing_events.h"

#include "log_file.h"
#include "settings_loader.h"
#include "text_case.h"
#include "text_utils.h"

TPrintingEvents TPrintingEvents::Read(std::string_view logCategory) {
    TPrintingEvents events;
    const TSettingsLoader* settings = SettingsLoader();
    // A missing settings loader counts as a missing section, so printing stays off and
    // printingevents stays empty.
    events.printingeventsactive = settings != nullptr && settings->SectionExists("TICKET");
    if (events.printingeventsactive) {
        events.printingevents = settings->ReadString("TICKET", "Printingevents", "");
        V_LogFile(logCategory, "Ticket printing is enabled for: [" + events.printingevents + "]");
    } else {
        V_LogFile(logCategory, "Ticket printing is disabled");
    }
    return events;
}

bool TPrintingEvents::IsPrintingEvent(std::int32_t state) const {
    return printingeventsactive && IsEventListed(printingevents, state);
}

bool IsEventListed(std::string_view eventList, std::int32_t event) {
    // Example: state 7 gives "7", which matches an element "7" but not "07".
    const std::string text = std::to_string(event);
    for (const std::string& element : SplitString(eventList, ','))
        if (SameText(element, text))
            return true;
    return false;
}
