#pragma once
// Helpers the update bridge's tests share: information dictionaries, a bundle folder with an
// Info.plist, and waits for the main queue's work.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/property_list.h"

namespace tessel::update::testing {

// An XML property list's text with the two update keys; each argument is the whole value
// element ("<string>x</string>", "<integer>1</integer>"), none leaves the key out.
std::string infoPlist(const std::optional<std::string>& feed,
                      const std::optional<std::string>& publicKey);
foundation::PropertyListDictionary info(const std::optional<std::string>& feed,
                                        const std::optional<std::string>& publicKey);

// Values that count.
inline const std::string kFeed = "<string>https://updates.example.org/appcast.xml</string>";
inline const std::string kKey = "<string>pfIShU4dEXqPd5ObYNfDBiQWcXozk7estwzTnF9BamQ=</string>";

// Waits until no request waits for the application object and the main queue has run what was
// queued before (the application must exist).
void settle();
// True once the condition holds, false after five seconds.
bool eventually(const std::function<bool()>& condition);

// X.app in a fresh temporary folder, removed with it.
class BundleFolder {
public:
    BundleFolder();
    ~BundleFolder();
    BundleFolder(const BundleFolder&) = delete;
    BundleFolder& operator=(const BundleFolder&) = delete;

    const std::filesystem::path& app() const { return app_; }
    void writeInfoPlist(const std::string& text) const;

private:
    std::filesystem::path root_, app_;
};

}  // namespace tessel::update::testing
