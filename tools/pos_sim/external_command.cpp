/*
 * Builds command-channel XML. Each builder makes a fresh document whose root is an ExternalCommand
 * element with an Action attribute, adds any child elements, and returns the root element's own
 * text.
 */
#include "external_command.h"

#include "xml_document.h"
#include "xml_dom_version.h"

namespace {

// The document's root element, which the serialiser escapes.
struct TCommand {
    explicit TCommand(std::string_view action) : Document(MyCoDOMDocument::Create()) {
        Root = Document.CreateElement("ExternalCommand");
        Root.SetAttribute("Action", action);
        Document.AsNode().AppendChild(Root);
    }

    TXmlDocument Document;
    TXmlNode Root;
};

}  // namespace

std::string BuildAddHiddenItemCommand() {
    // Xml() of the root rather than the document gives the element alone, with no declaration.
    return TCommand("ADD_HIDDEN_ITEM").Root.Xml();
}

std::string BuildLoadObjectCommand(std::string_view link) {
    const TCommand command("LoadObjectFromExternalSource");
    const TXmlNode source = command.Document.CreateElement("Source");
    source.SetAttribute("Link", link);
    command.Root.AppendChild(source);
    return command.Root.Xml();
}
