#pragma once

#include <string>
#include <vector>

#include "xml_document.h"

// The one creator of every XML document of the program. There is one DOM implementation, and
// it serves every version that the command line can ask for.
class MyCoDOMDocument {
  public:
    static TXmlDocument Create();
};

// Reads the DOM version from the command-line parameters (the program name not included):
// each parameter is lower-cased and stripped of blanks, and one that starts with "-xml" sets
// the version to the rest as an integer, 0 when the rest is no number; the last one wins, 6
// without any. The version is only recorded: documents are the same whatever it is. Call it
// once at start, on the main thread, before other threads use XML.
int SelectMSXMLVersion(const std::vector<std::string>& parameters);
// The version the command line selected; 6 until SelectMSXMLVersion runs.
int MSXMLVersion();
