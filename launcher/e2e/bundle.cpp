/*
 * Builds throwaway app bundles on disk and runs programs from them for end-to-end tests.
 * makeBundle lays out X.app with the built launcher in Contents/MacOS, an optional Tessel.cfg in
 * Contents/app, three libraries in Contents/Frameworks and the runtime chosen by Runtime. run
 * starts a program with an adjusted environment and collects its standard output, standard error
 * and exit status. TempDir gives a test a canonical scratch folder, removed again on destruction.
 * The paths of the built artifacts come from the TESSEL_* macros.
 */
#include "launcher/e2e/bundle.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace tessel::launcher::e2e {

namespace {

// Reads errno at the time of the call, so it must come directly after the failing call, before
// anything else can change errno.
std::system_error systemError(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

void copyExecutable(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    // Owner rwx and group and others r-x, so the copies can be executed from the bundle.
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

// Reads both pipes until the child closes them.
void drain(int outFd, int errFd, Outcome& outcome) {
    // Both pipes are read together so that the child never blocks on one full pipe while the
    // parent waits on the other.
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw systemError("poll");
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

TempDir::TempDir(const fs::path& parent) {
    std::string pattern = (parent / "tessel-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw systemError("mkdtemp " + pattern);
    // Canonical, so that bundle paths built from it match the resolved paths the launcher sees.
    path_ = fs::canonical(pattern);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Uses the error_code overload so the destructor never throws.
    fs::remove_all(path_, ignored);
}

Bundle makeBundle(const fs::path& parent, const std::optional<std::string>& cfg, Runtime runtime,
                  const std::map<std::string, fs::path>& frameworks) {
    Bundle bundle;
    bundle.root = fs::canonical(parent) / "X.app";
    bundle.bindir = bundle.root / "Contents/MacOS";
    bundle.launcher = bundle.bindir / "Tessel";
    bundle.appdir = bundle.root / "Contents/app";
    bundle.jli = bundle.root / "Contents/runtime/Contents/Home/lib/libjli.dylib";

    copyExecutable(builtLauncher(), bundle.launcher);
    fs::create_directories(bundle.appdir);
    if (cfg) std::ofstream(bundle.appdir / "Tessel.cfg") << *cfg;

    const fs::path frameworkDir = bundle.root / "Contents/Frameworks";
    fs::create_directories(frameworkDir);
    // Each library is copied under its own file name, unless frameworks maps that file name to a
    // replacement file.
    for (const char* standIn : {TESSEL_CLOUDKIT, TESSEL_STOREKIT, TESSEL_DYLD}) {
        const fs::path library = standIn;
        const auto replacement = frameworks.find(library.filename().string());
        copyExecutable(replacement != frameworks.end() ? replacement->second : library,
                       frameworkDir / library.filename());
    }

    // jdk copies the whole runtime tree and keeps its symlinks; none leaves no libjli at all; the
    // other two place a single library file at the libjli path.
    switch (runtime) {
        case Runtime::jdk:
            fs::copy(TESSEL_RUNTIME, bundle.root / "Contents/runtime",
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks);
            break;
        case Runtime::none:
            break;
        case Runtime::testDouble:
            copyExecutable(TESSEL_JLI_DOUBLE, bundle.jli);
            break;
        case Runtime::withoutJliLaunch:
            copyExecutable(TESSEL_DYLD, bundle.jli);
            break;
    }
    return bundle;
}

Outcome run(const fs::path& program, const std::vector<std::string>& args,
            const std::map<std::string, std::optional<std::string>>& env) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // An inherited variable whose name appears in env is dropped, so a name mapped to nullopt
        // removes it and a name with a value replaces it.
        if (env.find(text.substr(0, text.find('='))) == env.end()) environment.push_back(text);
    }
    for (const auto& [name, value] : env) {
        if (value) environment.push_back(name + "=" + *value);
    }
    std::vector<char*> envp;
    // envp and argv point into the string vectors, which must not change until the spawn is done.
    for (auto& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStore{program.string()};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& text : argStore) argv.push_back(text.data());
    argv.push_back(nullptr);

    int out[2], err[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 actions still give the
    // child its standard output and error.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw systemError("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its copies of the write ends, or drain would never see end of file.
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(out[0]);
        close(err[0]);
        // posix_spawn returns its error number rather than setting errno, so it is copied into
        // errno for systemError.
        errno = spawned;
        throw systemError("posix_spawn " + program.string());
    }

    Outcome outcome;
    // The pipes are drained before waitpid, so a child with more output than a pipe holds can
    // still exit.
    drain(out[0], err[0], outcome);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw systemError("waitpid");
    }
    // A child killed by a signal reports 128 plus the signal number, as shells do: SIGKILL, 9,
    // gives 137.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

fs::path builtLauncher() {
    return TESSEL_LAUNCHER;
}
fs::path probeJar() {
    return TESSEL_PROBE_JAR;
}
fs::path emptyCloudKit() {
    return TESSEL_EMPTY_CLOUDKIT;
}
fs::path emptyStoreKit() {
    return TESSEL_EMPTY_STOREKIT;
}
fs::path javaExecutable() {
    return TESSEL_JAVA;
}

}  // namespace tessel::launcher::e2e
