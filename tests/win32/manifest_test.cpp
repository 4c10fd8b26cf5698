/*
 * Maps the built program as data and checks the resources inside it: a manifest that asks for
 * version 6 of the common controls and nothing more, and no icon. The fixture loads and frees the
 * module around each test, and the manifest text is cut into start tags that are compared in
 * document order.
 */
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using Attributes = std::map<std::string, std::string>;
struct Element {
    std::string name;
    Attributes attributes;
};

// The program as built, under its Windows name (Wine shows the Unix root as drive Z:).
std::wstring programPath() {
    // The build supplies the path as a macro. A path such as /build/a.exe becomes Z:\build\a.exe;
    // one that starts with a drive letter only has its slashes turned.
    std::string path = PELORIN_TOUCH_EXE;
    if (!path.empty() && path.front() == '/') path = "Z:" + path;
    std::wstring wide(path.begin(), path.end());
    for (wchar_t& c : wide) {
        if (c == L'/') c = L'\\';
    }
    return wide;
}

// The start tags of an XML text in document order, with their attributes.
std::vector<Element> startTags(const std::string& xml) {
    // A tag name must start with a letter right after the angle bracket, which leaves out end
    // tags, the XML declaration and comment openers. Attribute values count only in double quotes.
    static const std::regex tag(R"(<([A-Za-z][\w.:-]*)((?:\s+[\w.:-]+\s*=\s*"[^"]*")*)\s*/?>)");
    static const std::regex attribute(R"(([\w.:-]+)\s*=\s*"([^"]*)\")");
    std::vector<Element> elements;
    for (auto t = std::sregex_iterator(xml.begin(), xml.end(), tag); t != std::sregex_iterator();
         ++t) {
        Element element{(*t)[1], {}};
        // A named copy, because the iterator below points into the string and a temporary would be
        // gone before the loop ran.
        const std::string list = (*t)[2];
        for (auto a = std::sregex_iterator(list.begin(), list.end(), attribute);
             a != std::sregex_iterator(); ++a) {
            element.attributes[(*a)[1]] = (*a)[2];
        }
        elements.push_back(element);
    }
    return elements;
}

class ProgramResources : public ::testing::Test {
protected:
    void SetUp() override {
        // As a data file the program is mapped without running its code or loading its imports.
        program_ = LoadLibraryExW(programPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(program_, nullptr) << "error " << GetLastError();
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when there is nothing to free.
        if (program_ != nullptr) FreeLibrary(program_);
    }
    HMODULE program_ = nullptr;
};

TEST_F(ProgramResources, ManifestAsksForCommonControlsSixAndNothingElse) {
    HRSRC found = FindResourceW(program_, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr) << "no RT_MANIFEST resource 1";
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(program_, found)));
    ASSERT_NE(bytes, nullptr);
    // A resource has no terminating zero, so its length must come from SizeofResource.
    const std::string manifest(bytes, SizeofResource(program_, found));

    const std::vector<Element> elements = startTags(manifest);
    std::vector<std::string> names;
    for (const Element& e : elements) names.push_back(e.name);
    // No trustInfo (execution level), no application/windowsSettings (DPI), no compatibility.
    ASSERT_THAT(names, ::testing::ElementsAre("assembly", "assemblyIdentity", "dependency",
                                              "dependentAssembly", "assemblyIdentity"));

    EXPECT_EQ(elements[0].attributes, (Attributes{{"xmlns", "urn:schemas-microsoft-com:asm.v1"},
                                                  {"manifestVersion", "1.0"}}));
    // A copy, since the name is removed from it: that has only to be present, while the remaining
    // attributes must match exactly.
    Attributes program = elements[1].attributes;
    EXPECT_FALSE(program["name"].empty());
    program.erase("name");
    EXPECT_EQ(program,
              (Attributes{
                  {"type", "win32"}, {"version", "1.0.0.0"}, {"processorArchitecture", "amd64"}}));
    EXPECT_EQ(elements[4].attributes, (Attributes{{"type", "win32"},
                                                  {"name", "Microsoft.Windows.Common-Controls"},
                                                  {"version", "6.0.0.0"},
                                                  {"processorArchitecture", "amd64"},
                                                  {"publicKeyToken", "6595b64144ccf1df"},
                                                  {"language", "*"}}));
}

TEST_F(ProgramResources, HoldNoIconSoTheWindowShowsTheDefaultOne) {
    // Both the raw resource lookup and the call a program would use must come back empty.
    EXPECT_EQ(FindResourceW(program_, MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr);
    EXPECT_EQ(LoadIconW(program_, MAKEINTRESOURCEW(1)), nullptr);
}

}  // namespace
