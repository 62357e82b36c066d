/*
 * Drives the simulated main queue for tests. Every menu read and change runs synchronously on the
 * main queue, and settle and awaitReady block the calling thread until queued work has run.
 */
#include "audio/desktop/ui/testing/ui_world.h"

#include <chrono>
#include <thread>

#include "platform/appkit/control.h"
#include "platform/foundation/dispatch_queue.h"

namespace tessel::ui::testing {

using appkit::NSMenu;
using appkit::NSMenuItem;

namespace {
template <typename Fn>
void onMain(Fn&& fn) {
    foundation::DispatchQueue::main().sync(std::forward<Fn>(fn));
}
}  // namespace

void settle() {
    // Each round runs everything queued before it; a menu pass and the pass its own changes
    // schedule are a handful of rounds deep.
    constexpr int kRounds = 20;
    // The depth is fixed at twenty rounds. Work that re-queues itself more deeply than that, or
    // any delayed work, may still be pending when settle returns.
    for (int round = 0; round < kRounds; ++round) onMain([] {});
}

// Polls every 10 ms. After five seconds it settles anyway, so a stuck wait shows up as a failed
// expectation rather than a hang.
void awaitReady() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (appkit::control::applicationWaiters() > 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    settle();
}

MenuBar installMenuBar(const std::vector<std::string>& appItems,
                       const std::vector<std::string>& top) {
    MenuBar bar;
    appkit::control::onMain([&](appkit::NSApplication& application) {
        bar.main = NSMenu::create();
        for (std::size_t i = 0; i < top.size(); ++i) {
            auto item = NSMenuItem::create(top[i]);
            auto submenu = NSMenu::create(top[i]);
            // Only the first item titled "Window" and the first titled "Help" are recorded in bar.
            // The windows and help menus of the application are then set to null.
            if (i == 0) {
                for (const auto& title : appItems) submenu->addItem(NSMenuItem::create(title));
                bar.app = submenu;
            } else if (top[i] == "Window" && !bar.window) {
                bar.window = submenu;
            } else if (top[i] == "Help" && !bar.help) {
                bar.help = submenu;
            }
            item->setSubmenu(submenu);
            bar.main->addItem(item);
        }
        application.setMainMenu(bar.main);
        application.setWindowsMenu(nullptr);
        application.setHelpMenu(nullptr);
    });
    return bar;
}

std::vector<std::string> titles(const std::shared_ptr<NSMenu>& menu) {
    std::vector<std::string> out;
    onMain([&] {
        for (const auto& item : menu->itemArray()) out.push_back(item->title());
    });
    return out;
}

std::vector<std::string> identifiers(const std::shared_ptr<NSMenu>& menu) {
    std::vector<std::string> out;
    onMain([&] {
        for (const auto& item : menu->itemArray()) out.push_back(item->identifier());
    });
    return out;
}

// Acts on the first item whose identifier matches. An identifier with no match does nothing.
void choose(const std::shared_ptr<NSMenu>& menu, const std::string& identifier) {
    onMain([&] {
        for (std::size_t i = 0; i < menu->numberOfItems(); ++i) {
            if (menu->itemArray()[i]->identifier() == identifier) {
                menu->performActionForItemAtIndex(i);
                return;
            }
        }
    });
}

}  // namespace tessel::ui::testing
