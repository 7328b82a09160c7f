#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "avatar_controller.h"
#include "gui_thread.h"
#include "log_file.h"
#include "log_files.h"
#include "paths.h"
#include "temp_folder.h"
#include "web_client.h"
#include "web_server.h"
#include "xml_document.h"
#include "xml_dom_version.h"

namespace pelk_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A program folder with pictures in "Graphics/Avatars/", each file holding its own name.
class AvatarTest : public testing::Test {
  protected:
    AvatarTest() {
        SetProgramFolder(FProgram);
        for (const char* name : {"a.png", "b.jpg", "c.png", "d.png"})
            FTemp.WriteFile(std::string("Graphics/Avatars/") + name, name);
    }
    ~AvatarTest() override { SetProgramFolder(ExecutableFolder()); }

    // The document's library node; the document stays alive with it.
    static TXmlNode Library(const std::string& xml) {
        TXmlDocument document = MyCoDOMDocument::Create();
        EXPECT_TRUE(document.LoadXml(xml)) << xml;
        return document.DocumentElement().FirstChild();
    }
    static std::string AvatarLibrary(const std::string& images) {
        return R"(<Template><Library><Banner type="zuv_avatar">)" + images +
               "</Banner></Library></Template>";
    }

    fs::path Graphics(const std::string& name) const { return FTemp.Path() / "Graphics" / name; }
    std::vector<std::string> AvatarFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(FTemp.Path() / "Graphics")) {
            if (entry.is_regular_file())
                names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Log(const char* category) {
        FLog.reset();
        return ReadLogCategory(FTemp, category);
    }

    TTempFolder FTemp;
    const std::string FProgram = FTemp.Path().string() + "/";
    std::unique_ptr<TLogWriter> FLog = std::make_unique<TLogWriter>();
    TAvatarController FController;
};

TEST_F(AvatarTest, TheDefaultImageIsCopiedAndTheOldAvatarGoes) {
    FTemp.WriteFile("Graphics/Avatar.png", "old");
    FController.LoadImagesFromNode(Library(AvatarLibrary(
        R"(<Image filename="a.png"/><image FILENAME="b.jpg" isDefault="1"/><Image filename="c.png"/><Image filename="missing.png"/><Other filename="d.png"/>)")));

    EXPECT_TRUE(FController.AvatarActive());
    EXPECT_EQ(FController.CurrentAvatar(), "b.jpg");
    EXPECT_EQ(AvatarFiles(), (std::vector<std::string>{"Avatar.jpg"}));
    EXPECT_EQ(ReadBytes(Graphics("Avatar.jpg")), "b.jpg");
    EXPECT_EQ(FController.GetImages().dump(),
              R"([{"filename":"a.png","location":"Avatars\\a.png","active":false},)"
              R"({"filename":"b.jpg","location":"Avatars\\b.jpg","active":true},)"
              R"({"filename":"c.png","location":"Avatars\\c.png","active":false}])");
}

TEST_F(AvatarTest, ReloadsKeepTheChoiceUnlessAnImageIsMarkedDefault) {
    const std::string withDefault =
        AvatarLibrary(R"(<Image filename="a.png"/><Image filename="b.jpg" isdefault="1"/>)");
    const std::string withoutDefault =
        AvatarLibrary(R"(<Image filename="a.png"/><Image filename="b.jpg"/>)");
    FController.LoadImagesFromNode(Library(withDefault));
    FController.SetCurrentAvatar("A.PNG");
    EXPECT_EQ(FController.CurrentAvatar(), "A.PNG");
    EXPECT_EQ(AvatarFiles(), (std::vector<std::string>{"Avatar.PNG"}));

    FController.LoadImagesFromNode(Library(withoutDefault));
    EXPECT_EQ(FController.CurrentAvatar(), "A.PNG");
    // Chosen in another case, it is not the listed name.
    EXPECT_FALSE(FController.GetImages()[0]["active"].get<bool>());

    struct TCase {
        const char* Name;
        std::string Xml;
    };
    const TCase unchanged[] = {
        {"no avatar banner",
         R"(<Template><Library><Banner type="other"><Image filename="b.jpg" isdefault="1"/></Banner></Library></Template>)"},
        {"a library without children", "<Template><Library/></Template>"},
        {"a type in another case",
         R"(<Template><Library><Banner type="ZUV_AVATAR"><Image filename="b.jpg" isdefault="1"/></Banner></Library></Template>)"},
    };
    for (const TCase& test : unchanged) {
        SCOPED_TRACE(test.Name);
        FController.LoadImagesFromNode(Library(test.Xml));
        EXPECT_EQ(FController.CurrentAvatar(), "A.PNG");
        EXPECT_EQ(FController.GetImages().size(), 2u);
    }
    FController.LoadImagesFromNode(TXmlNode());
    EXPECT_EQ(FController.CurrentAvatar(), "A.PNG");

    // Found anywhere in the document, not only in the library.
    FController.LoadImagesFromNode(Library(
        R"(<Template><Library><Item/></Library><Banner type="zuv_avatar"><Image filename="b.jpg" isdefault="1"/></Banner></Template>)"));
    EXPECT_EQ(FController.CurrentAvatar(), "b.jpg");
    EXPECT_EQ(AvatarFiles(), (std::vector<std::string>{"Avatar.jpg"}));
}

TEST_F(AvatarTest, AFailedCopyOrAForeignNameChangesNothing) {
    FTemp.WriteFile("outside.png", "outside");
    FController.LoadImagesFromNode(Library(AvatarLibrary(
        R"(<Image filename="../outside.png" isdefault="1"/><Image filename="sub/x.png"/><Image filename="a.png"/><Image filename="c.png"/>)")));
    EXPECT_EQ(FController.GetImages().size(), 2u);
    EXPECT_EQ(FController.CurrentAvatar(), "a.png");

    fs::remove(FTemp.Path() / "Graphics/Avatars/c.png");
    FController.SetCurrentAvatar("c.png");
    FController.SetCurrentAvatar("unknown.png");
    EXPECT_EQ(FController.CurrentAvatar(), "a.png");
    EXPECT_EQ(AvatarFiles(), (std::vector<std::string>{"Avatar.png"}));
    EXPECT_EQ(ReadBytes(Graphics("Avatar.png")), "a.png");

    const std::string errors = Log("Errors_");
    EXPECT_NE(errors.find("Avatar not copied: c.png: "), std::string::npos) << errors;
    EXPECT_NE(errors.find("Avatar file name refused, it must name a file of the avatar folder: "
                          "[../outside.png]"),
              std::string::npos);
    EXPECT_NE(errors.find("[sub/x.png]"), std::string::npos);
}

TEST_F(AvatarTest, TheRouteChoosesAListedImageOnTheGuiThread) {
    FController.LoadImagesFromNode(
        Library(AvatarLibrary(R"(<Image filename="a.png"/><Image filename="c.png"/>)")));
    TPumpedGuiDispatcher dispatcher;
    const TScopedGuiDispatcher useDispatcher(dispatcher);
    TWebUiHttpServer server(0);
    RegisterAvatarRoute(server, FController);
    server.SetActive(true);
    const auto port = static_cast<std::uint16_t>(server.BoundPort());
    const auto request = [&](const std::string& target) {
        auto reply =
            std::async(std::launch::async, [&] { return HttpRequest(port, "GET", target); });
        while (reply.wait_for(10ms) != std::future_status::ready)
            dispatcher.Pump();
        return reply.get();
    };

    const THttpReply unknown = request("/setAvatar?filename=nothing.png");
    EXPECT_EQ(unknown.Status, 200);
    EXPECT_EQ(unknown.Body, "");
    EXPECT_EQ(FController.CurrentAvatar(), "a.png");

    EXPECT_EQ(request("/setAvatar?filename=C.PNG").Status, 200);
    EXPECT_EQ(FController.CurrentAvatar(), "C.PNG");
    EXPECT_EQ(AvatarFiles(), (std::vector<std::string>{"Avatar.PNG"}));
    EXPECT_EQ(ReadBytes(Graphics("Avatar.PNG")), "c.png");
    EXPECT_FALSE(FController.GetImages()[1]["active"].get<bool>());
}

}  // namespace
}  // namespace pelk_test
