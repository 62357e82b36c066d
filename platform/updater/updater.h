#pragma once
// The software-update framework that ships in the app bundle, as far as the system uses it: a
// standard updater controller that starts the updater, a user-initiated update check, and the
// delegate's question whether to postpone the relaunch after an update was installed.
//
// Thread safety: as in the framework, the controller is made and used on the main thread
// (foundation::DispatchQueue::main()); the delegate's question is asked there too.
//
// On this machine nothing is downloaded or installed: the controller records what it was asked
// to do, and a test raises the relaunch question through control.h as if an update had just
// been installed.

#include <functional>
#include <memory>
#include <string>

#include "platform/appkit/object.h"

namespace updater {

class SPUUpdater;

// An update the feed offered.
class SUAppcastItem : public appkit::NSObject {
public:
    explicit SUAppcastItem(std::string versionString) : versionString_(std::move(versionString)) {}
    const std::string& versionString() const { return versionString_; }

private:
    std::string versionString_;
};

// What the updater asks its delegate. Every question has an answer by default.
class SPUUpdaterDelegate {
public:
    virtual ~SPUUpdaterDelegate() = default;

    // Asked, on the main thread, once an update is installed and before the application is
    // relaunched. True: the updater waits until installHandler is called (from any thread, at
    // most once); false: it relaunches at once and never calls the handler itself.
    virtual bool shouldPostponeRelaunchForUpdate(SPUUpdater& updater, const SUAppcastItem& item,
                                                 std::function<void()> installHandler) {
        (void)updater;
        (void)item;
        (void)installHandler;
        return false;
    }
};

// Customises the standard user interface; the system passes none.
class SPUStandardUserDriverDelegate {
public:
    virtual ~SPUStandardUserDriverDelegate() = default;
};

// The updater that the controller runs.
class SPUUpdater : public appkit::NSObject {
public:
    // Whether the updater has been started.
    bool sessionStarted() const { return started_; }

private:
    friend class SPUStandardUpdaterController;
    SPUUpdater() = default;
    bool started_ = false;
};

class SPUStandardUpdaterController : public appkit::NSObject {
public:
    // Main thread only. Makes the updater with the delegate (held weakly, as the framework holds
    // delegates) and starts it at once when startingUpdater is true.
    SPUStandardUpdaterController(
        bool startingUpdater, const std::shared_ptr<SPUUpdaterDelegate>& updaterDelegate,
        const std::shared_ptr<SPUStandardUserDriverDelegate>& userDriverDelegate);
    ~SPUStandardUpdaterController() override;

    SPUUpdater& updater() { return *updater_; }

    // Main thread only. The action of a "Check for Updates..." item: checks now, showing the
    // framework's own progress and answers to the user. The sender may be null.
    void checkForUpdates(const appkit::NSObject* sender);

private:
    std::shared_ptr<SPUUpdater> updater_;
};

}  // namespace updater
