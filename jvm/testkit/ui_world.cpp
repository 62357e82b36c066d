/*
 * Java test natives for the desktop UI world: they create and tear down the application, build and
 * read its menus, and set the appearance, the locale environment and notifications. Java strings
 * are turned into std::string before work is handed to the main thread through
 * appkit::control::onMain or DispatchQueue::main().sync, so the lambdas never touch the JNIEnv.
 * The app menu is the submenu of the first item of the main menu; it is looked up on the main
 * thread and then read or acted on by the ui testing helpers. Null Java strings read as empty,
 * except in useLocale, where a null unsets the variable.
 */
#include "com_quorvane_tessel_testkit_UiWorld.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "audio/desktop/ui/testing/ui_world.h"
#include "audio/jni/jni_kit.h"
#include "platform/appkit/application.h"
#include "platform/appkit/control.h"
#include "platform/appkit/window.h"
#include "platform/foundation/bundle_control.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/notification_center.h"

using tessel::jni::newString;
using tessel::jni::Text;
namespace ui_testing = tessel::ui::testing;

namespace {

std::vector<std::string> texts(JNIEnv* env, jobjectArray array) {
    std::vector<std::string> out;
    // A null array counts as zero elements, so the result is empty.
    const jsize count = array != nullptr ? env->GetArrayLength(array) : 0;
    for (jsize i = 0; i < count; ++i) {
        auto element = jstring(env->GetObjectArrayElement(array, i));
        out.push_back(Text::orEmpty(env, element).str());
        env->DeleteLocalRef(element);
    }
    return out;
}

jobjectArray strings(JNIEnv* env, const std::vector<std::string>& values) {
    // If the String class cannot be found, the function returns null before any array is made.
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return nullptr;
    jobjectArray array = env->NewObjectArray(jsize(values.size()), stringClass, nullptr);
    // The loop does not run when NewObjectArray failed, so that null is returned; a failed element
    // conversion returns null and drops the partly filled array.
    for (jsize i = 0; array != nullptr && i < jsize(values.size()); ++i) {
        jstring text = newString(env, std::string_view(values[std::size_t(i)]));
        if (text == nullptr) return nullptr;
        env->SetObjectArrayElement(array, i, text);
        env->DeleteLocalRef(text);
    }
    return array;
}

std::shared_ptr<appkit::NSMenu> appMenu() {
    std::shared_ptr<appkit::NSMenu> menu;
    // This runs on the main thread. The menu stays null when there is no main menu or when it has
    // no items.
    appkit::control::onMain([&](appkit::NSApplication& application) {
        auto main = application.mainMenu();
        if (main && main->numberOfItems() > 0) menu = main->itemArray().front()->submenu();
    });
    return menu;
}

}  // namespace

void Java_com_quorvane_tessel_testkit_UiWorld_createApplication(JNIEnv*, jclass) {
    appkit::control::createApplication();
}

void Java_com_quorvane_tessel_testkit_UiWorld_destroyApplication(JNIEnv*, jclass) {
    appkit::control::destroyApplication();
}

jint Java_com_quorvane_tessel_testkit_UiWorld_applicationWaiters(JNIEnv*, jclass) {
    return jint(appkit::control::applicationWaiters());
}

void Java_com_quorvane_tessel_testkit_UiWorld_awaitReady(JNIEnv*, jclass) {
    ui_testing::awaitReady();
}

void Java_com_quorvane_tessel_testkit_UiWorld_installMenuBar(JNIEnv* env, jclass,
                                                             jobjectArray appItems,
                                                             jobjectArray topItems) {
    ui_testing::installMenuBar(texts(env, appItems), texts(env, topItems));
}

void Java_com_quorvane_tessel_testkit_UiWorld_createApplicationWithMenuBar(JNIEnv* env, jclass,
                                                                           jobjectArray appItems,
                                                                           jobjectArray topItems) {
    // Read before the sync block, because the block runs on the main thread and a JNIEnv is valid
    // only on its own thread.
    const std::vector<std::string> items = texts(env, appItems);
    const std::vector<std::string> top = texts(env, topItems);
    // Both steps share one main-queue block, so no other main-queue work runs between creating the
    // application and installing its menu bar.
    foundation::DispatchQueue::main().sync([&] {
        appkit::control::createApplication();
        ui_testing::installMenuBar(items, top);
    });
}

jobjectArray Java_com_quorvane_tessel_testkit_UiWorld_appMenuTitles(JNIEnv* env, jclass) {
    auto menu = appMenu();
    // With no app menu the result is an empty array, not null.
    return strings(env, menu ? ui_testing::titles(menu) : std::vector<std::string>{});
}

void Java_com_quorvane_tessel_testkit_UiWorld_chooseAppMenuItem(JNIEnv* env, jclass,
                                                                jstring identifier) {
    auto menu = appMenu();
    // With no app menu, choosing does nothing.
    if (menu) ui_testing::choose(menu, Text::orEmpty(env, identifier).str());
}

void Java_com_quorvane_tessel_testkit_UiWorld_setAppearance(JNIEnv* env, jclass, jstring name) {
    appkit::control::setEffectiveAppearance(Text::orEmpty(env, name).str());
}

void Java_com_quorvane_tessel_testkit_UiWorld_postDistributed(JNIEnv* env, jclass, jstring name) {
    const std::string text = Text::orEmpty(env, name).str();
    foundation::DispatchQueue::main().sync([&] {
        foundation::NotificationCenter::distributedCenter().post({text, nullptr});
    });
}

void Java_com_quorvane_tessel_testkit_UiWorld_useLocale(JNIEnv* env, jclass, jstring language,
                                                        jstring lang) {
    // A null value unsets its variable; any other value is set, overwriting what was there.
    const std::pair<const char*, jstring> values[] = {{"LANGUAGE", language}, {"LANG", lang}};
    for (const auto& [name, value] : values) {
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, Text::orEmpty(env, value).c_str(), 1);
        }
    }
    // These two are always unset, since either one would take precedence over LANG for messages.
    for (const char* name : {"LC_ALL", "LC_MESSAGES"}) unsetenv(name);
    foundation::control::clearPreferredLanguages();
}

void Java_com_quorvane_tessel_testkit_UiWorld_openWindowWithText(JNIEnv* env, jclass, jstring title,
                                                                 jstring value) {
    const std::string titleText = Text::orEmpty(env, title).str();
    const std::string valueText = Text::orEmpty(env, value).str();
    // The static text element becomes the only accessibility child of the new window.
    appkit::control::onMain([&](appkit::NSApplication&) {
        auto text = appkit::NSAccessibilityElement::create("AXStaticText");
        text->setAccessibilityValue(valueText);
        auto window = appkit::NSWindow::create(titleText);
        window->setAccessibilityChildren(std::vector<std::shared_ptr<appkit::NSObject>>{text});
    });
}
