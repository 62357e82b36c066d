// A test double of the Java runtime's launcher library that behaves as the platform's does:
// its first JLI_Launch enters the executable's `main` again, found by name, on a new thread, with
// arguments of its own; the JLI_Launch of that second entry starts the real JVM through the JDK's
// launcher library (TESSEL_JDK_LIBJLI). Each call's fourteen arguments are appended to
// "jli_calls.txt" beside this library, for the test to compare.
#include <dlfcn.h>
#include <jni.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using JliLaunch = int (*)(int, char**, int, const char**, int, const char**, const char*,
                          const char*, const char*, const char*, jboolean, jboolean, jboolean,
                          jint);

std::atomic<int> calls{0};

std::string list(int count, const char* const* items) {
    if (items == nullptr) return "null";
    std::string text;
    for (int i = 0; i <= count; ++i) {
        text += "\n  [" + std::to_string(i) + "] " + (items[i] == nullptr ? "null" : items[i]);
    }
    return text;
}

std::string quoted(const char* text) {
    return text == nullptr ? "null" : "\"" + std::string(text) + "\"";
}

std::filesystem::path recordFile() {
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&recordFile), &info);
    return std::filesystem::path(info.dli_fname).parent_path() / "jli_calls.txt";
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int JLI_Launch(
    int argc, char** argv, int jargc, const char** jargv, int appclassc, const char** appclassv,
    const char* fullversion, const char* dotversion, const char* pname, const char* lname,
    jboolean javaargs, jboolean cpwildcard, jboolean javaw, jint ergo) {
    const int call = ++calls;
    const bool onMainThread = syscall(SYS_gettid) == getpid();
    std::ofstream(recordFile(), std::ios::app)
        << "call " << call << (onMainThread ? " on the main thread" : " on another thread")
        << "\nargc " << argc << "\nargv" << list(argc, argv) << "\njargc " << jargc << "\njargv "
        << list(jargc, jargv) << "\nappclassc " << appclassc << "\nappclassv "
        << list(appclassc, appclassv) << "\nfullversion " << quoted(fullversion) << "\ndotversion "
        << quoted(dotversion) << "\npname " << quoted(pname) << "\nlname " << quoted(lname)
        << "\njavaargs " << int{javaargs} << "\ncpwildcard " << int{cpwildcard} << "\njavaw "
        << int{javaw} << "\nergo " << ergo << "\n";

    if (call == 1) {
        auto* entry = reinterpret_cast<int (*)(int, char**)>(dlsym(RTLD_DEFAULT, "main"));
        if (entry == nullptr) return 90;
        int status = 91;
        std::thread([&] {
            char program[] = "Tessel";
            char other[] = "--the-second-entry-ignores-its-arguments";
            char psn[] = "-psn_0_99";
            char* arguments[] = {program, other, psn, nullptr};
            status = entry(3, arguments);
        }).join();
        return status;
    }

    void* jdk = dlopen(TESSEL_JDK_LIBJLI, RTLD_NOW | RTLD_LOCAL);
    auto real = jdk == nullptr ? nullptr : reinterpret_cast<JliLaunch>(dlsym(jdk, "JLI_Launch"));
    if (real == nullptr) return 92;
    return real(argc, argv, jargc, jargv, appclassc, appclassv, fullversion, dotversion, pname,
                lname, javaargs, cpwildcard, javaw, ergo);
}
