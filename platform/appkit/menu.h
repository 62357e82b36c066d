#pragma once
// AppKit's menus and menu items, as far as the system uses them: titles, identifiers,
// submenus, targets with actions, and the notifications a menu posts when it changes.
//
// Thread safety: as in AppKit, menus belong to the main thread; create, read and change them
// there only. Notifications are posted on the default notification centre from the thread that
// made the change (the main thread), with the menu as the notification's object.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace appkit {

// Posted when an item's title changes, by the menu that holds the item.
inline constexpr char NSMenuDidChangeItemNotification[] = "NSMenuDidChangeItemNotification";
// Posted when an item is added or inserted, by the menu that receives it.
inline constexpr char NSMenuDidAddItemNotification[] = "NSMenuDidAddItemNotification";
// Posted when an item is removed, by the menu that held it.
inline constexpr char NSMenuDidRemoveItemNotification[] = "NSMenuDidRemoveItemNotification";

class NSMenu;
class NSMenuItem;

// An object that menu items send their action to (an Objective-C target with a selector).
class NSActionTarget {
public:
    virtual ~NSActionTarget() = default;
    // Performs the action (a selector name such as "open:") for the item that was chosen.
    virtual void performAction(std::string_view action, NSMenuItem& sender) = 0;
};

class NSMenuItem : public std::enable_shared_from_this<NSMenuItem> {
public:
    // A new item, in no menu yet, with no target.
    static std::shared_ptr<NSMenuItem> create(std::string title, std::string action = "",
                                              std::string keyEquivalent = "");
    NSMenuItem(const NSMenuItem&) = delete;
    NSMenuItem& operator=(const NSMenuItem&) = delete;

    const std::string& title() const { return title_; }
    // Sets the title; the menu holding the item posts NSMenuDidChangeItemNotification.
    void setTitle(std::string title);
    // The user-interface item identifier; empty when none was set.
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
    const std::string& action() const { return action_; }
    void setAction(std::string action) { action_ = std::move(action); }
    const std::string& keyEquivalent() const { return keyEquivalent_; }
    // The target is held weakly, as AppKit holds targets.
    std::shared_ptr<NSActionTarget> target() const { return target_.lock(); }
    void setTarget(std::weak_ptr<NSActionTarget> target) { target_ = std::move(target); }
    std::shared_ptr<NSMenu> submenu() const { return submenu_; }
    void setSubmenu(std::shared_ptr<NSMenu> submenu) { submenu_ = std::move(submenu); }
    // The menu that holds the item, or null.
    NSMenu* menu() const { return menu_; }

private:
    friend class NSMenu;
    NSMenuItem(std::string title, std::string action, std::string keyEquivalent);

    std::string title_, identifier_, action_, keyEquivalent_;
    std::weak_ptr<NSActionTarget> target_;
    std::shared_ptr<NSMenu> submenu_;
    NSMenu* menu_ = nullptr;
};

class NSMenu : public std::enable_shared_from_this<NSMenu> {
public:
    static std::shared_ptr<NSMenu> create(std::string title = "");
    NSMenu(const NSMenu&) = delete;
    NSMenu& operator=(const NSMenu&) = delete;
    ~NSMenu();

    const std::string& title() const { return title_; }
    // The items, top to bottom.
    const std::vector<std::shared_ptr<NSMenuItem>>& itemArray() const { return items_; }
    std::size_t numberOfItems() const { return items_.size(); }
    // The item's index, or -1 when the menu does not hold it.
    long indexOfItem(const NSMenuItem& item) const;

    // Appends the item (which must be in no menu) and posts NSMenuDidAddItemNotification.
    void addItem(std::shared_ptr<NSMenuItem> item);
    // Inserts the item (which must be in no menu) at the index, 0 to numberOfItems(), and posts
    // NSMenuDidAddItemNotification. Throws std::out_of_range for another index and
    // std::invalid_argument for an item that is in a menu, as AppKit raises.
    void insertItem(std::shared_ptr<NSMenuItem> item, std::size_t index);
    // Removes the item when the menu holds it and posts NSMenuDidRemoveItemNotification.
    void removeItem(const NSMenuItem& item);

    // What choosing the item does: sends its action to its target when it has both.
    void performActionForItemAtIndex(std::size_t index);

private:
    friend class NSMenuItem;
    explicit NSMenu(std::string title);
    void post(const char* name);

    std::string title_;
    std::vector<std::shared_ptr<NSMenuItem>> items_;
};

}  // namespace appkit
