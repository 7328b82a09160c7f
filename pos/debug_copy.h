#pragma once

#include <string>
#include <string_view>

class TXmlDocument;
class TXmlNode;

// The copies of received messages that the POS adapters keep for diagnosis, in the one debug
// folder beside the program (the log folder, whatever the letter case of "debug").

// Where the debug copy of that name lies.
std::string DebugCopyPath(std::string_view fileName);

// Writes the copy over the previous one where it lies and cuts the file to the new length. Only
// people read these files, so a reader may meet a copy being written; in exchange, unlike a
// replacement by renaming, the file system is not made to write the data out at once, which
// costs milliseconds in the middle of an order. Throws std::system_error.
void WriteDebugCopy(std::string_view fileName, std::string_view content);

// A received document as the adapters keep it: an XML declaration of UTF-8, then the document
// in UTF-8, whatever its sender declared. Throws std::system_error.
void WriteXmlDebugCopy(std::string_view fileName, const TXmlDocument& document);

// A received message as the register adapters keep it: an XML declaration of UTF-8, then the
// message's root element in UTF-8 and a line break, whatever its sender declared and whatever
// came before or after the root. Throws std::system_error.
void WriteXmlRootDebugCopy(std::string_view fileName, const TXmlNode& root);
