// The application launcher, the bundle's executable: reads the bundle's launch configuration and
// hands the process to the Java runtime kept in the bundle.
//
// The runtime's launcher library may enter `main` a second time, by name, on a thread of its own
// (the platform's does; the JDK's Linux one does not). That second entry only calls JLI_Launch
// again with the stored argument vector; its own arguments play no part.
#include <dlfcn.h>
#include <jni.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/c_interface.h"
#include "launcher/memory.h"
#include "platform/cloudkit/error_domain.h"
#include "platform/dyld/executable_path.h"
#include "platform/storekit/error_domain.h"

namespace {

// The runtime's entry point, as its launcher library exports it.
using JliLaunch = int (*)(int argc, char** argv,                  // the JVM's argument vector
                          int jargc, const char** jargv,          // built-in Java arguments
                          int appclassc, const char** appclassv,  // built-in class path
                          const char* fullversion, const char* dotversion, const char* pname,
                          const char* lname,  // program, launcher name
                          jboolean javaargs, jboolean cpwildcard, jboolean javaw, jint ergo);

// Written once by the first entry before the runtime is called, only read afterwards.
std::atomic<JliLaunch> jli_launch{nullptr};
char** jli_argv = nullptr;  // the plan's text pointers and a null; never freed
int jli_argc = 0;

// Lives until the process exits: jli_argv points into it.
LaunchPlan plan;

constexpr std::size_t kPathBuffer = 1024;

int start() {
    return jli_launch.load(std::memory_order_acquire)(jli_argc, jli_argv, 0, nullptr, 0, nullptr,
                                                      "", "", "java", "java", JNI_FALSE, JNI_FALSE,
                                                      JNI_FALSE, 0);
}

int fail(const char* message) {
    std::fprintf(stderr, "Tessel: %s\n", message);
    return 1;
}

}  // namespace

__attribute__((visibility("default"))) int main(int argc, char** argv) {
    if (jli_launch.load(std::memory_order_acquire) != nullptr) return start();

    if (std::strlen(CKErrorDomain) == 0 || std::strlen(SKErrorDomain) == 0) {
        return fail("CloudKit or StoreKit did not load");
    }

    char executable[kPathBuffer];
    std::uint32_t size = sizeof executable;
    if (_NSGetExecutablePath(executable, &size) != 0) return fail("the launcher path is too long");
    // realpath may write up to the platform's path maximum, more than our buffer; let it
    // allocate, then apply our limit.
    char launcher[kPathBuffer];
    char* resolved = realpath(executable, nullptr);
    const bool fits = resolved != nullptr && std::strlen(resolved) < sizeof launcher;
    if (fits) std::memcpy(launcher, resolved, std::strlen(resolved) + 1);
    std::free(resolved);
    if (!fits) return fail("could not resolve the launcher path");

    char error[kPathBuffer] = {};
    const std::size_t userArgCount = argc > 1 ? static_cast<std::size_t>(argc) - 1 : 0;
    if (nb_prepare(launcher, userArgCount, userArgCount > 0 ? argv + 1 : nullptr,
                   std::getenv("DYLD_LIBRARY_PATH"), &plan, error, sizeof error) != 1) {
        return fail(error);
    }
    if (plan.libraryPath != nullptr && setenv("DYLD_LIBRARY_PATH", plan.libraryPath, 1) != 0) {
        return fail("could not set DYLD_LIBRARY_PATH");
    }

    void* runtime = dlopen(plan.jliPath, RTLD_NOW | RTLD_LOCAL);
    if (runtime == nullptr) {
        const char* message = dlerror();
        return fail(message != nullptr ? message : plan.jliPath);
    }

    const std::size_t count = plan.argv.count;
    if (count >= static_cast<std::size_t>(INT_MAX)) return fail("out of memory");
    jli_argv = static_cast<char**>(tessel::launcher::allocate((count + 1) * sizeof(char*)));
    if (jli_argv == nullptr) return fail("out of memory");
    std::memcpy(jli_argv, plan.argv.items, count * sizeof(char*));
    jli_argv[count] = nullptr;
    jli_argc = static_cast<int>(count);

    auto found = reinterpret_cast<JliLaunch>(dlsym(runtime, "JLI_Launch"));
    if (found == nullptr) return fail("libjli has no JLI_Launch");
    jli_launch.store(found, std::memory_order_release);
    return start();
}
