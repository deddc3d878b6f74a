// The packages keep their own records of the classes (installer/quessel.wxs
// and installer/tables.sql); they must say what the class table says.
#include "shell/handler_classes.h"
#include "tests/shell/quessel_dll.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

std::string source_file(const char* name)
{
    std::ifstream in(std::string(QUESSEL_SOURCE_DIR) + "/installer/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string narrow(const wchar_t* text)
{
    std::string out;
    for (; *text != 0; ++text)
        out += char(*text);
    return out;
}

// The text as a regular expression that matches it alone.
std::string literal(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            out += '\\';
        out += c;
    }
    return out;
}

std::string clsid_text(const CLSID& clsid)
{
    wchar_t text[40];
    StringFromGUID2(clsid, text, 40);
    return narrow(text);
}

// The first group of the first match, or "" when there is none.
std::string find(const std::string& text, const std::string& pattern)
{
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string();
}

// The name of the property whose value is the package's variable.
std::string property_of(const std::string& wxs, const std::string& variable)
{
    return find(wxs, "<Property Id=\"([A-Z_]+)\" Value=\"" + literal("$(var." + variable + ")") + "\"/>");
}

TEST(installer_records, name_every_class_as_the_class_table_does)
{
    const std::string wxs = source_file("quessel.wxs");
    const std::string tables = source_file("tables.sql");
    ASSERT_FALSE(wxs.empty());
    ASSERT_FALSE(tables.empty());
    const std::string provider_handler = "{E357FCCD-A995-4576-B01F-234630154E96}";
    const std::string comic_variable =
        find(wxs, "<\\?define ([a-z_]+) = \"" + literal(clsid_text(class_of(job::cover_rule::comic).clsid)) + "\" \\?>");
    for (size_t c = 0; c < handler_class_count; ++c) {
        const handler_class& served = handler_classes[c];
        const std::string feature = narrow(served.feature);
        SCOPED_TRACE(feature);

        // The class and its friendly name, as registration writes them.
        wchar_t resource[80] = {};
        ASSERT_GT(LoadStringW(quessel_dll::get().module, served.friendly_name_id, resource, 80), 0);
        EXPECT_STREQ(resource, served.friendly_name);
        const std::string variable =
            find(wxs, "<\\?define ([a-z_]+) = \"" + literal(clsid_text(served.clsid)) + "\" \\?>");
        ASSERT_FALSE(variable.empty()) << clsid_text(served.clsid);
        const std::string class_key = literal("Key=\"Software\\Classes\\CLSID\\$(var." + variable + ")");
        EXPECT_TRUE(std::regex_search(
            wxs, std::regex(class_key + "\" Type=\"string\"\\s+Value=\"" + literal(narrow(served.friendly_name)) + "\"")));
        EXPECT_TRUE(std::regex_search(
            wxs, std::regex(class_key + literal("\\InprocServer32\"") + "\\s+Name=\"ThreadingModel\" Type=\"string\" Value=\"Both\"")));

        // Its feature, holding a provider and an extract-image handler for
        // each of its extensions, each naming the class.
        const std::string feature_block = find(wxs, "(<Feature Id=\"" + feature + "\"[^]*?</Feature>)");
        ASSERT_FALSE(feature_block.empty());
        const std::string property = property_of(wxs, variable);
        ASSERT_FALSE(property.empty());
        for (const served_extension& e : served.extensions) {
            if (e.name == nullptr)
                break;
            const std::string extension = narrow(e.name);
            // WiX names begin with a letter or an underscore: .7z's are _7z.
            std::string component = extension.substr(1);
            if (component[0] >= '0' && component[0] <= '9')
                component = "_" + component;
            SCOPED_TRACE(extension);
            for (const char* handler : {"_provider", "_extract_image"})
                EXPECT_NE(feature_block.find("<ComponentRef Id=\"" + component + handler + "\"/>"), std::string::npos)
                    << handler;
            const std::string recorded = find(wxs, "Name=\"" + component + "_provider\" Type=\"string\"\\s+Value=\"" +
                                                       literal(extension + "\\ShellEx\\$(var.provider_handler)=") +
                                                       "([^\"]+)\"");
            EXPECT_TRUE(recorded == "$(var." + variable + ")" || recorded == "[" + property + "]") << recorded;
            const std::string written =
                find(tables, "'write_" + component + "_provider', 51, 'write_handlers', '" +
                                 literal("[write_handlers]|" + extension + "\\ShellEx\\" + provider_handler + "=") +
                                 "\\[([A-Z_]+)\\]'");
            // The class's property, or another that holds the class and
            // that opting in to zip covers leaves alone.
            if (e.zip_covers) {
                EXPECT_EQ(written, property);
            } else {
                EXPECT_EQ(find(wxs, "<Property Id=\"" + written + "\" Value=\"([^\"]+)\"/>"), "$(var." + variable + ")");
                EXPECT_EQ(find(tables, "'zip_covers_chosen', 51, '(" + written + ")'"), "");
            }
            // Opting in to zip covers hands the extension to the comic class.
            if (e.zip_covers) {
                EXPECT_EQ(find(tables, "'zip_covers_chosen', 51, '" + property + "', '\\[([A-Z_]+)\\]'"),
                          property_of(wxs, comic_variable));
            }
        }
    }
}

}  // namespace
