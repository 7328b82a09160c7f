#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "page_data.h"
#include "page_outputs.h"
#include "xml_document.h"

// The service's values go into the templates as text, never as markup: "&", "<", ">", '"' and
// "'" become entities, so a value fits an element's text and an attribute alike.
std::string XmlEscape(std::string_view value);

// The text with the first occurrence of the placeholder, found without regard to ASCII letter
// case, replaced by the value escaped for XML; unchanged when the placeholder is missing.
std::string FillPlaceholder(std::string text, std::string_view placeholder, std::string_view value);

// Appends copies of the children of the source's root element, except elements named
// "template" (any letter case), as the last children of the target, in order.
void AddDocumentNodes(const TXmlDocument& source, const TXmlNode& target);

// Builds the customer's page from the service's answer and the HTML templates beside the
// program: the page template is chosen by the first reward's type, its "template" blocks are
// repeated for the rewards, their choices and their products.
class TPageGenerator {
  public:
    TPageGenerator(const TPageOutputs& outputs, TPageData& data, std::string localPath,
                   std::string debugFile);

    // Writes the page; the exception page when a template cannot be read; the error page when
    // the answer lacks what the page needs. Only a failing error page copy throws.
    void GenerateDoc2(const nlohmann::json& response);

    // Each expands one block after the template element's parent's other children.
    void CreateReward(const nlohmann::json& reward, const TXmlNode& rewardsTemplate);
    void CreateChoice(const nlohmann::json& choice, const TXmlNode& choicesTemplate);
    void CreatePmixs(const nlohmann::json& product, const TXmlNode& pmixsTemplate);

  private:
    const TPageOutputs& FOutputs;
    TPageData& FData;
    const std::string localPath;
    const std::string DebugFile;
};
