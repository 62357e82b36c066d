#pragma once
// The bridge to the software-update framework the bundle ships: starts the updater once when
// the bundle's information dictionary names a feed and a signing key, runs the checks the user
// asks for, and holds back the relaunch after an installed update while the program is busy.
//
// Thread safety: every member may be called from any thread. All framework and application
// work runs on the main queue once the application object exists; the bridge's lock is never
// held while the framework, the application or a relaunch block is called.

#include <functional>
#include <memory>
#include <mutex>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "platform/appkit/application.h"
#include "platform/appkit/object.h"
#include "platform/foundation/property_list.h"
#include "platform/updater/updater.h"

namespace tessel::update {

// The information-dictionary keys that name the update feed's address and the public key that
// signs the updates: the names the software-update framework itself reads.
inline constexpr char kFeedURLKey[] = "SUFeedURL";
inline constexpr char kPublicKeyKey[] = "SUPublicEDKey";

class UpdateBridge;

// The updater's delegate: answers only the relaunch-postponement question, for its bridge.
class UpdateDelegate : public appkit::NSObject, public updater::SPUUpdaterDelegate {
public:
    explicit UpdateDelegate(std::weak_ptr<UpdateBridge> bridge) : bridge_(std::move(bridge)) {}
    bool shouldPostponeRelaunchForUpdate(updater::SPUUpdater& updater,
                                         const updater::SUAppcastItem& item,
                                         std::function<void()> installHandler) override;

private:
    std::weak_ptr<UpdateBridge> bridge_;
};

class UpdateBridge : public std::enable_shared_from_this<UpdateBridge> {
public:
    static std::shared_ptr<UpdateBridge> make();

    // True when info names both keys with texts of at least one character; the first such call
    // has the controller made (start now, this bridge's delegate, no user-driver delegate) on
    // the main queue once the application object exists. False, and nothing done, otherwise.
    bool start(const foundation::PropertyListDictionary& info) EXCLUDES(updateLock_);
    // Once the application object exists: when the controller exists then, brings the
    // application to the front and sends the user-initiated check, with no sender. A check
    // that finds no controller is dropped.
    void check() EXCLUDES(updateLock_);
    // Records whether the program is busy; going idle releases a postponed relaunch, whose
    // block then runs on the main queue once the application object exists.
    void busy(bool busy) EXCLUDES(updateLock_);
    // The relaunch-postponement answer: while busy keeps the block (releasing, uncalled, any kept
    // before) and answers true; while idle keeps nothing and answers false.
    bool postponeRelaunch(std::function<void()> block) EXCLUDES(updateLock_);

private:
    UpdateBridge() = default;
    std::shared_ptr<UpdateDelegate> delegate();

    Mutex updateLock_;
    bool updateStarted_ GUARDED_BY(updateLock_) = false;
    bool updateBusy_ GUARDED_BY(updateLock_) = false;
    std::function<void()> updatePostponed_ GUARDED_BY(updateLock_);
    std::shared_ptr<updater::SPUStandardUpdaterController> updateController_
        GUARDED_BY(updateLock_);
    // Made on first use and kept for the bridge's life; the updater holds it weakly.
    std::once_flag delegateOnce_;
    std::shared_ptr<UpdateDelegate> updateDelegate_;
};

// Runs work on the main queue with the application object once that object exists. Every
// waiting request shares the application's one pending list and one poll.
void whenUpdateReady(std::function<void(appkit::NSApplication&)> work);

// The process's bridge, which the C interface serves; made on first use, never destroyed.
UpdateBridge& processUpdateBridge();

}  // namespace tessel::update
