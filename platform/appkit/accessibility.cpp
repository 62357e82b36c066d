/*
 * Gives accessibility elements a concrete type, boxes numbers and renders them as text, and
 * records each announcement post in one process-wide log. The post function adds to the log and
 * the control functions read or clear it, each under the log's mutex, so posts and reads may come
 * from different threads.
 */
#include "platform/appkit/accessibility.h"

#include <charconv>

#include "base/mutex.h"
#include "base/recent_records.h"
#include "platform/appkit/control.h"

namespace appkit {
namespace {

struct PostLog {
    tessel::Mutex mutex_;
    tessel::RecentRecords<control::AccessibilityPost> posts GUARDED_BY(mutex_);

    static PostLog& get() {
        // Allocated once and never deleted, so the log stays usable during static destruction.
        static PostLog* log = new PostLog;
        return *log;
    }
};

// The base constructor is protected, so make_shared needs this derived type.
class Element : public NSAccessibilityElement {};

}  // namespace

std::shared_ptr<NSAccessibilityElement> NSAccessibilityElement::create(
    std::optional<std::string> role) {
    auto element = std::make_shared<Element>();
    element->setAccessibilityRole(std::move(role));
    return element;
}

NSNumber NSNumber::integer(long long value) {
    NSNumber number;
    number.value_ = value;
    return number;
}

NSNumber NSNumber::real(double value) {
    NSNumber number;
    number.value_ = value;
    return number;
}

NSNumber NSNumber::boolean(bool value) {
    NSNumber number;
    number.value_ = value;
    return number;
}

std::string NSNumber::stringValue() const {
    if (const bool* flag = std::get_if<bool>(&value_)) return *flag ? "1" : "0";
    // 64 bytes hold any long long and the shortest text of any double; 0.5, for example, gives
    // "0.5".
    char text[64];
    std::to_chars_result written;
    if (const long long* whole = std::get_if<long long>(&value_)) {
        written = std::to_chars(text, text + sizeof text, *whole);
    } else {
        written = std::to_chars(text, text + sizeof text, std::get<double>(value_));
    }
    return std::string(text, written.ptr);
}

void NSAccessibilityPostNotificationWithUserInfo(const NSObject& element,
                                                 const std::string& notification,
                                                 const NSAccessibilityUserInfo& userInfo) {
    PostLog& log = PostLog::get();
    tessel::MutexLock lock(log.mutex_);
    log.posts.add({&element, notification, userInfo});
}

namespace control {

std::vector<AccessibilityPost> accessibilityPosts() {
    PostLog& log = PostLog::get();
    tessel::MutexLock lock(log.mutex_);
    // The records are returned by value, so later posts do not change the caller's copy.
    return log.posts.all();
}

void clearAccessibilityPosts() {
    PostLog& log = PostLog::get();
    tessel::MutexLock lock(log.mutex_);
    log.posts.clear();
}

}  // namespace control
}  // namespace appkit
