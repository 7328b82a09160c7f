/*
 * Turns the service's JSON answer into the HTML page. GenerateDoc2 fills the page-level
 * placeholders in the template's text, parses it again, and expands the "rewards" template once
 * per reward. CreateReward, CreateChoice and CreatePmixs each fill a block's text, parse it as a
 * document of its own, expand the template nested inside it and append the result to the
 * template's parent, so rewards hold choices and choices hold products. After expansion each
 * template element is removed, leaving only the generated copies. A missing JSON member or an
 * unparsable block throws up to GenerateDoc2, which logs it and writes the error page.
 */
#include "page_generator.h"

#include <exception>
#include <stdexcept>
#include <vector>

#include "json_text.h"
#include "log_file.h"
#include "text_case.h"
#include "xml_dom_version.h"

namespace {

std::size_t FindIgnoringCase(std::string_view text, std::string_view placeholder) {
    // FillPlaceholder uses this position in the original text, so the lowering has to keep every
    // character at its index.
    return AsciiLowerCase(text).find(AsciiLowerCase(placeholder));
}

// A block's filled-in text as a document of its own.
TXmlDocument ParseBlock(const std::string& text) {
    TXmlDocument document = MyCoDOMDocument::Create();
    // This throws instead of writing the exception page, so a broken block ends in GenerateDoc2's
    // catch and the error page.
    if (!document.LoadXml(text) || !document.DocumentElement())
        throw std::runtime_error("Cannot parse xml:" + text);
    return document;
}

TXmlNode FindTemplate(const TXmlDocument& document, std::string_view id) {
    // This finds the first template element with that id in document order, at any depth.
    return document.AsNode().SelectSingleNode("//template[@id=$id]", {{"id", id}});
}

void RemoveFromParent(const TXmlNode& node) {
    node.ParentNode().RemoveChild(node);
}

}  // namespace

std::string XmlEscape(std::string_view value) {
    std::string escaped;
    // The input's size is a lower bound, since each entity grows the text.
    escaped.reserve(value.size());
    for (const char c : value) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&apos;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string FillPlaceholder(std::string text, std::string_view placeholder,
                            std::string_view value) {
    const std::size_t position = FindIgnoringCase(text, placeholder);
    // Only the first occurrence is replaced: with the label "Fries", "%label% %label%" becomes
    // "Fries %label%". The match has the placeholder's length because the search is only
    // case-blind.
    if (position != std::string::npos)
        text.replace(position, placeholder.size(), XmlEscape(value));
    return text;
}

void AddDocumentNodes(const TXmlDocument& source, const TXmlNode& target) {
    for (const TXmlNode& child : source.DocumentElement().ChildNodes()) {
        // A template element still among the block's top children is not copied into the page.
        if (child.NodeType() == TXmlNodeType::Element && SameText(child.NodeName(), "template"))
            continue;
        target.AppendChild(child);
    }
}

TPageGenerator::TPageGenerator(const TPageOutputs& outputs, TPageData& data, std::string localPath,
                               std::string debugFile)
    : FOutputs(outputs),
      FData(data),
      localPath(std::move(localPath)),
      DebugFile(std::move(debugFile)) {}

void TPageGenerator::GenerateDoc2(const nlohmann::json& response) {
    try {
        const nlohmann::json& customerRewards = MemberObject(response, "customerRewards");
        const nlohmann::json& rewards = MemberArray(customerRewards, "rewards");
        // An empty list is an error because the template is chosen by the first reward.
        if (rewards.empty())
            throw std::runtime_error("the answer has no rewards");
        // rewardType "POINT" in any letter case picks the POINT template; any other type, or none,
        // picks STAMP.
        const std::string templateFile =
            localPath + (SameText(MemberText(rewards.front(), "rewardType"), "POINT")
                             ? "fidTemplatePOINT.html"
                             : "fidTemplateSTAMP.html");

        TXmlDocument pageTemplate = MyCoDOMDocument::Create();
        pageTemplate.Load(templateFile);
        // A template that fails to load shows as a missing root. That case gets the exception
        // page, not the error page.
        if (!pageTemplate.DocumentElement()) {
            FOutputs.ExceptionRaised("Cannot load document " + templateFile);
            return;
        }
        // Placeholders are filled in the serialised text, which is then parsed again; that is why
        // values are escaped, so a firstName of "A&B" enters as "A&amp;B" and still parses.
        std::string text = pageTemplate.Xml();
        text = FillPlaceholder(std::move(text), "%firstName%", MemberText(response, "firstName"));
        text =
            FillPlaceholder(std::move(text), "%balance%", MemberText(customerRewards, "balance"));
        // %advantages% is the count of all rewards, for example "3".
        text = FillPlaceholder(std::move(text), "%advantages%", std::to_string(rewards.size()));
        TXmlDocument page = MyCoDOMDocument::Create();
        if (!page.LoadXml(text) || !page.DocumentElement()) {
            FOutputs.ExceptionRaised("Cannot parse xml:" + text);
            return;
        }

        // Without a rewards template, the page is written with only its top-level placeholders
        // filled.
        if (const TXmlNode rewardsTemplate = FindTemplate(page, "rewards")) {
            for (const nlohmann::json& reward : rewards)
                CreateReward(reward, rewardsTemplate);
            // The template is removed only after the loop, because each CreateReward appends to
            // this template's parent.
            RemoveFromParent(rewardsTemplate);
        }
        // The DOCTYPE line is not part of the XML document, so it is added to the serialised root
        // here.
        FOutputs.WritePage("<!DOCTYPE html>\r\n" + page.DocumentElement().Xhtml() + "\r\n");
    } catch (const std::exception& error) {
        // Missing members, unparsable blocks and a failing page write all end here; SetErrorOutput
        // may itself throw to the caller.
        sync_log::V_LogFile(DebugFile, "Error on parsing response: " + std::string(error.what()));
        FOutputs.SetErrorOutput();
    }
}

void TPageGenerator::CreateReward(const nlohmann::json& reward, const TXmlNode& rewardsTemplate) {
    // A template with no children yields nothing.
    if (!rewardsTemplate.FirstChild())
        return;
    // The text includes the template element itself, so the block's root is that element, and
    // AddDocumentNodes copies only its children.
    std::string text = rewardsTemplate.Xml();
    // Only point rewards fill %points%, so 120 becomes "120 PTS"; in other rewards the placeholder
    // text stays as it is.
    if (SameText(MemberText(reward, "rewardType"), "point"))
        text = FillPlaceholder(std::move(text), "%points%", MemberText(reward, "points") + " PTS");
    const TXmlDocument rewardDocument = ParseBlock(text);
    // The choices template is looked up in this reward's parsed copy, not in the page, so each
    // reward expands its own copy.
    if (const TXmlNode choicesTemplate = FindTemplate(rewardDocument, "choices")) {
        // A reward whose block has a choices template but no "choices" array throws, and the whole
        // page becomes the error page.
        for (const nlohmann::json& choice : MemberArray(reward, "choices"))
            CreateChoice(choice, choicesTemplate);
        RemoveFromParent(choicesTemplate);
    }
    AddDocumentNodes(rewardDocument, rewardsTemplate.ParentNode());
}

void TPageGenerator::CreateChoice(const nlohmann::json& choice, const TXmlNode& choicesTemplate) {
    if (!choicesTemplate.FirstChild())
        return;
    std::string text =
        FillPlaceholder(choicesTemplate.Xml(), "%label%", MemberText(choice, "label"));
    // pmixs is read for the picture only when the block asks for %group_image%.
    if (FindIgnoringCase(text, "%group_image%") != std::string::npos) {
        std::vector<std::string> ids;
        for (const nlohmann::json& product : MemberArray(choice, "pmixs"))
            ids.push_back(JsonText(product));
        // The group picture is the first picture found among the choice's products, in their
        // order.
        text = FillPlaceholder(std::move(text), "%group_image%", FData.GetFirstImage(ids));
    }
    const TXmlDocument choiceDocument = ParseBlock(text);
    if (const TXmlNode pmixsTemplate = FindTemplate(choiceDocument, "pmixs")) {
        for (const nlohmann::json& product : MemberArray(choice, "pmixs"))
            CreatePmixs(product, pmixsTemplate);
        RemoveFromParent(pmixsTemplate);
    }
    AddDocumentNodes(choiceDocument, choicesTemplate.ParentNode());
}

void TPageGenerator::CreatePmixs(const nlohmann::json& product, const TXmlNode& pmixsTemplate) {
    if (!pmixsTemplate.FirstChild())
        return;
    // A product given as a number or as a string yields the same id: 123 and "123" both give
    // "123".
    const std::string id = JsonText(product);
    // A disabled product is left out of the page entirely.
    if (FData.IsProductDisabled(id))
        return;
    std::string text = FillPlaceholder(pmixsTemplate.Xml(), "%id%", id);
    // %image% becomes the empty text when the product has no picture.
    text = FillPlaceholder(std::move(text), "%image%", FData.GetImage(id));
    AddDocumentNodes(ParseBlock(text), pmixsTemplate.ParentNode());
}
