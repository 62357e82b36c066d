/*
 * Tests how NSBundle picks localisations and how it finds the main bundle and its Info.plist. Each
 * locale case runs inside a LocaleEnvironment, which replaces the four locale variables and puts
 * the process's own values back afterwards. The language overrides in control are cleared first,
 * so the languages come from the environment. The main bundle tests work in a Folder keyed by
 * process id; the Folder clears any main bundle path set through control before it deletes itself.
 */
#include "platform/foundation/bundle.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/foundation/bundle_control.h"

namespace foundation {
namespace {

// Sets the locale variables of one case and restores the process's own afterwards.
class LocaleEnvironment {
public:
    // Saves whichever of the four variables are set and unsets all four, so a variable the case
    // does not name cannot leak in from the process; only then are the case's values set.
    explicit LocaleEnvironment(const std::map<std::string, std::string>& values) {
        for (const char* name : kNames) {
            const char* old = std::getenv(name);
            if (old != nullptr) saved_[name] = old;
            unsetenv(name);
        }
        for (const auto& [name, value] : values) setenv(name.c_str(), value.c_str(), 1);
    }
    // Unsets all four first, so a variable that the case set but the process lacked ends unset;
    // then restores the saved ones.
    ~LocaleEnvironment() {
        for (const char* name : kNames) unsetenv(name);
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }

private:
    static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::map<std::string, std::string> saved_;
};

// The localisations offered, in this order; a case picks the first entry of the result or none.
const std::vector<std::string> kOffered = {"pt-BR", "en"};

TEST(BundleTest, PreferredLocalisationFollowsTheProcessLocale) {
    struct Case {
        std::map<std::string, std::string> env;
        // For example, LANG "pt_PT.UTF-8" expects "pt-BR", another region of an offered language.
        // "de_DE@euro" with LANGUAGE "de:en_GB" expects "en": de is not offered, so the list falls
        // to en_GB.
        std::string chosen;  // empty: none
    } cases[] = {
        {{{"LANG", "pt_BR.UTF-8"}}, "pt-BR"},
        {{{"LANG", "en_US.UTF-8"}}, "en"},
        {{{"LANG", "pt_PT.UTF-8"}}, "pt-BR"},
        {{{"LANG", "pt"}}, "pt-BR"},
        {{{"LANG", "de_DE.UTF-8"}}, ""},
        {{{"LANG", "de_DE@euro"}, {"LANGUAGE", "de:en_GB"}}, "en"},
        // LANGUAGE comes first, and LC_ALL wins over LC_MESSAGES and LANG.
        {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "pt_BR"}}, "pt-BR"},
        {{{"LANG", "pt_BR.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}, "en"},
        {{{"LC_ALL", "pt_BR.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}, "pt-BR"},
        // In the C locale LANGUAGE is ignored and no language is stated.
        {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "pt_BR"}}, ""},
        {{{"LC_ALL", "POSIX"}, {"LANGUAGE", "en"}}, ""},
        {{{"LANGUAGE", "en"}}, ""},
        {{}, ""},
    };
    // Clears any override left by another test, so the preferred languages come from the
    // environment.
    control::clearPreferredLanguages();
    for (const Case& c : cases) {
        // Scoped to one iteration, so the environment is restored before the next case sets its
        // own.
        LocaleEnvironment env(c.env);
        const auto chosen = NSBundle::preferredLocalizationsFromArray(kOffered);
        // The LANG and LANGUAGE printed with a failure identify the case.
        EXPECT_EQ(chosen.empty() ? "" : chosen.front(), c.chosen)
            << (c.env.count("LANG") ? c.env.at("LANG") : "") << " "
            << (c.env.count("LANGUAGE") ? c.env.at("LANGUAGE") : "");
    }
}

TEST(BundleTest, TestsReplaceTheUsersLanguages) {
    LocaleEnvironment env(std::map<std::string, std::string>{{"LANG", "pt_BR.UTF-8"}});
    // The override wins over LANG even though LANG is pt_BR. "EN-us" still selects "en", and "fr",
    // which is not offered, is skipped.
    control::setPreferredLanguages({"fr", "EN-us"});
    EXPECT_EQ(NSBundle::preferredLanguages(), (std::vector<std::string>{"fr", "EN-us"}));
    EXPECT_EQ(NSBundle::preferredLocalizationsFromArray(kOffered),
              (std::vector<std::string>{"en"}));
    control::clearPreferredLanguages();
    // Back on the environment, "pt_BR.UTF-8" is reported as "pt-BR".
    EXPECT_EQ(NSBundle::preferredLanguages(), (std::vector<std::string>{"pt-BR"}));
}

}  // namespace
}  // namespace foundation

namespace foundation {
namespace {

// A folder removed with everything in it when the object goes.
class Folder {
public:
    // The name carries the process id, so test processes running at once do not share a folder.
    // remove_all clears anything left under the same name.
    Folder()
        : path_(std::filesystem::temp_directory_path() /
                ("tessel_bundle_test_" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~Folder() {
        // Resets the main bundle path before the folder it points into is deleted.
        control::clearMainBundlePath();
        std::filesystem::remove_all(path_);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

TEST(MainBundleTest, TheInfoDictionaryComesFromContentsInfoPlistOrIsEmpty) {
    Folder folder;
    const std::filesystem::path app = folder.path() / "X.app";
    std::filesystem::create_directories(app / "Contents");
    control::setMainBundlePath(app);
    EXPECT_EQ(NSBundle::mainBundlePath(), app);
    // A bundle without Contents/Info.plist yields an empty dictionary, not an error.
    EXPECT_EQ(NSBundle::mainBundleInfoDictionary().size(), 0u);  // no Info.plist

    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the next read.
    std::ofstream(app / "Contents/Info.plist") << "<plist><dict><key>K</key>"
                                                  "<string>v</string></dict></plist>";
    const PropertyListDictionary info = NSBundle::mainBundleInfoDictionary();
    ASSERT_NE(info.text("K"), nullptr);
    EXPECT_EQ(*info.text("K"), "v");

    // Overwrites the file; a plist that cannot be parsed also yields an empty dictionary.
    std::ofstream(app / "Contents/Info.plist") << "<plist><dict>broken";
    EXPECT_EQ(NSBundle::mainBundleInfoDictionary().size(), 0u);

    // With no main bundle, the path is nullopt and the dictionary is empty.
    control::setMainBundlePath(std::nullopt);
    EXPECT_EQ(NSBundle::mainBundlePath(), std::nullopt);
    EXPECT_EQ(NSBundle::mainBundleInfoDictionary().size(), 0u);
}

TEST(MainBundleTest, ATestProgramOutsideABundleHasNone) {
    // Once the set path is cleared, a test program that lies in no bundle has no main bundle path.
    control::clearMainBundlePath();
    EXPECT_EQ(NSBundle::mainBundlePath(), std::nullopt);
}

}  // namespace
}  // namespace foundation
