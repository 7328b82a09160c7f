#pragma once

#include <string>
#include <string_view>

// The commands of the display's command channel, as UTF-8 XML text (no declaration). The
// display answers none of them.

// <ExternalCommand Action="ADD_HIDDEN_ITEM"/>: the order state with no visible line.
std::string BuildAddHiddenItemCommand();
// <ExternalCommand Action="LoadObjectFromExternalSource"><Source Link="..."/></ExternalCommand>:
// the page browser shows the link during an order; the link is escaped for XML.
std::string BuildLoadObjectCommand(std::string_view link);
