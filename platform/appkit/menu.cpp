/*
 * Keeps each item's pointer to its holding menu in step with that menu's item list. Every add,
 * remove and title change posts a notification on the default centre, with the menu as its object.
 * An item may sit in only one menu at a time: insertion rejects an item that already has a menu,
 * and both removal and the menu's destructor clear the pointer. Choosing an item sends its action
 * to its weakly held target.
 */
#include "platform/appkit/menu.h"

#include <algorithm>
#include <stdexcept>

#include "platform/foundation/notification_center.h"

namespace appkit {

NSMenuItem::NSMenuItem(std::string title, std::string action, std::string keyEquivalent)
    : title_(std::move(title)),
      action_(std::move(action)),
      keyEquivalent_(std::move(keyEquivalent)) {}

std::shared_ptr<NSMenuItem> NSMenuItem::create(std::string title, std::string action,
                                               std::string keyEquivalent) {
    return std::shared_ptr<NSMenuItem>(
        new NSMenuItem(std::move(title), std::move(action), std::move(keyEquivalent)));
}

void NSMenuItem::setTitle(std::string title) {
    title_ = std::move(title);
    // An item in no menu changes its title without posting anything.
    if (menu_ != nullptr) menu_->post(NSMenuDidChangeItemNotification);
}

NSMenu::NSMenu(std::string title) : title_(std::move(title)) {}

NSMenu::~NSMenu() {
    // Items may outlive the menu through other shared pointers; clearing menu_ keeps setTitle from
    // posting through a destroyed menu.
    for (auto& item : items_) item->menu_ = nullptr;
}

std::shared_ptr<NSMenu> NSMenu::create(std::string title) {
    return std::shared_ptr<NSMenu>(new NSMenu(std::move(title)));
}

long NSMenu::indexOfItem(const NSMenuItem& item) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].get() == &item) return long(i);
    }
    return -1;
}

void NSMenu::addItem(std::shared_ptr<NSMenuItem> item) {
    // Appending is insertion at size(), so it shares the checks and the notification.
    insertItem(std::move(item), items_.size());
}

void NSMenu::insertItem(std::shared_ptr<NSMenuItem> item, std::size_t index) {
    if (index > items_.size()) throw std::out_of_range("menu item index out of range");
    if (!item || item->menu_ != nullptr) throw std::invalid_argument("item is already in a menu");
    item->menu_ = this;
    items_.insert(items_.begin() + long(index), std::move(item));
    post(NSMenuDidAddItemNotification);
}

void NSMenu::removeItem(const NSMenuItem& item) {
    const long index = indexOfItem(item);
    if (index < 0) return;
    // The item is moved out before erasing, so it stays alive until its menu_ is cleared.
    std::shared_ptr<NSMenuItem> removed = std::move(items_[std::size_t(index)]);
    items_.erase(items_.begin() + index);
    removed->menu_ = nullptr;
    post(NSMenuDidRemoveItemNotification);
}

void NSMenu::performActionForItemAtIndex(std::size_t index) {
    if (index >= items_.size()) return;
    // Local copies keep the item and the locked target alive during the call; an expired target or
    // an empty action does nothing.
    std::shared_ptr<NSMenuItem> item = items_[index];
    std::shared_ptr<NSActionTarget> target = item->target();
    if (target && !item->action().empty()) target->performAction(item->action(), *item);
}

void NSMenu::post(const char* name) {
    foundation::NotificationCenter::defaultCenter().post({name, this});
}

}  // namespace appkit
