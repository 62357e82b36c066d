/*
 * Shared fixtures for the update bridge's tests. Property-list text is assembled from optional
 * value elements and parsed back, so each test chooses which update keys appear and with what
 * value type. Waits poll: settle polls until the application has no pending waiters, then runs an
 * empty block synchronously on the main queue so that work queued earlier has finished.
 * BundleFolder makes a temporary folder holding an app bundle's Contents directory and deletes the
 * folder when destroyed.
 */
#include "update/testing/update_world.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/appkit/control.h"
#include "platform/foundation/dispatch_queue.h"

namespace tessel::update::testing {

std::string infoPlist(const std::optional<std::string>& feed,
                      const std::optional<std::string>& publicKey) {
    std::string body;
    if (feed) body += "  <key>SUFeedURL</key>" + *feed + "\n";
    if (publicKey) body += "  <key>SUPublicEDKey</key>" + *publicKey + "\n";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<plist version=\"1.0\">\n<dict>\n"
           "  <key>CFBundleName</key><string>Tessel</string>\n" +
           body + "</dict>\n</plist>\n";
}

foundation::PropertyListDictionary info(const std::optional<std::string>& feed,
                                        const std::optional<std::string>& publicKey) {
    auto dict = foundation::PropertyListDictionary::fromXML(infoPlist(feed, publicKey));
    // A malformed fragment throws here rather than reaching a test as a dictionary.
    if (!dict) throw std::logic_error("the test's property list does not parse");
    return *dict;
}

bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void settle() {
    eventually([] { return appkit::control::applicationWaiters() == 0; });
    foundation::DispatchQueue::main().sync([] {});
}

BundleFolder::BundleFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessel_update_XXXXXX");
    // mkdtemp fills in the XXXXXX suffix in place, hence the writable buffer.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    root_ = pattern;
    app_ = root_ / "Tessel.app";
    std::filesystem::create_directories(app_ / "Contents");
}

BundleFolder::~BundleFolder() {
    // Removal errors are swallowed so the destructor cannot throw.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void BundleFolder::writeInfoPlist(const std::string& text) const {
    std::ofstream(app_ / "Contents" / "Info.plist") << text;
}

}  // namespace tessel::update::testing
