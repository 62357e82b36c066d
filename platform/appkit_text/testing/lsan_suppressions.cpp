// libgsf 1.14.50 loses a directory entry (about a hundred bytes) on some malformed compound-file
// directories while it opens them; nothing of ours holds it. Test and fuzz binaries that feed
// malformed documents link this, so that LeakSanitizer reports only our own leaks. GLib's
// allocators are named too: the fast unwinder stops in them before reaching libgsf's frames, and
// only libgsf allocates through GLib here.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgsf-1.so\nleak:libglib-2.0.so\n";
}
