#pragma once

// The program file "data\program.xml": the templates of the display's group and the skin it
// shows today. The screen controller's program load reads it with ReadProgramFile, hands the
// skin document to the skin loading and the templates to TProgramTemplates.

#include <cstdint>
#include <string>
#include <string_view>

#include "controller_log.h"
#include "date_time.h"
#include "xml_document.h"

struct TSkinDocument {
    // The skin's config.xml; null when it could not be loaded or its identifier was refused.
    TXmlDocument FXMLSkin;
    // The folder the drawing engine resolves skin images against (its SkinGraphDir), with a
    // trailing "/"; empty when the load failed.
    std::string SkinGraphDir;
};

struct TProgramLoad {
    // False when the program file could not be read: the program then ends with exit code 2
    // once the load and the start-up have run their course, and the skin document is null.
    bool ProgramFileRead = false;
    // The log line that says why it could not be read; empty when it was.
    std::string ReadFailure;
    // The display type whose group was taken; -1 for a root that is not "Program".
    std::int32_t ProgramType = -1;
    // The group's Templates element, its templates numbered; null without one. It keeps the
    // program document alive.
    TXmlNode FXMLTemplates;
    // The chosen skin identifier, the fallback folder's when no entry names one.
    std::string SkinID;
    TSkinDocument Skin;
};

struct TProgramGroup {
    TXmlNode Group;
    std::int32_t ProgramType = -1;
};

// Whether today lies in the window of a Calendar element: datestart, datestop ("yymmdd",
// empty: open) and the weekday mask dow (bit 0 Monday; 255 when missing or no number). False
// without an element.
bool CalendarContains(const TXmlNode& calendar, TDateTime now);

// The group of a program document. Root "Program": the Group under ExportGroup/Groups whose
// zuvtype is the display type, taken from [General] ProgramType, else from ZuvTypes (the
// entry with Default "1", else the first). Root "Group": the root itself, no setting read.
TProgramGroup FindProgramGroup(const TXmlDocument& program);

// Gives every element child of Templates without an ID the identifier 100 + its position
// among all child nodes (comments counted), in the in-memory document.
void NumberTemplates(const TXmlNode& templates);

// The skin entry in force: the last entry whose Calendar window holds today, else the last
// entry with isdefault 1 (whose Calendar is never looked at); null when neither.
TXmlNode ChooseSkinEntry(const TXmlNode& skins, TDateTime now);

// The fallback skin identifier: of the entries "skins\skin_*" in listing order, the first that
// holds a config.xml, by the part of its name after the last "_" (at most 5 characters); empty
// when there is none.
std::string GetFirstSkinID();

// Loads "skins\skin_<id>\config.xml" of the program folder and logs the outcome at debug
// level 1. An identifier that is no plain file name is refused under "Errors_" and fails.
TSkinDocument LoadSkinDocument(std::string_view skinID, const TControllerLog& log);

// The first step of every skin loading: without a skin document, or with an empty one, the
// fallback skin "skins\skin_100\config.xml" is loaded (a failed load leaves the document empty)
// and SkinGraphDir set to its folder.
void LoadFallbackSkinWhenMissing(TXmlDocument& FXMLSkin, std::string& SkinGraphDir);

// Reads the program file and loads the chosen skin's document: everything of a program load
// that comes before the skin loading. A file that cannot be read is logged under "Errors_" as
// "Error reading XML program file: " with the loader's text.
TProgramLoad ReadProgramFile(std::string_view AXMLFile, const TControllerLog& log);
