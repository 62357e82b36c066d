// Sanitizer reports about the libraries under the document reader, not about our code. Test and
// fuzz binaries that read documents link this. The hooks are exported, so that a sanitizer
// runtime in a shared library finds them.

// libgsf 1.14.50 loses a directory entry (about a hundred bytes) on some malformed compound-file
// directories while it opens them; nothing of ours holds it. GLib's allocators are named too: the
// fast unwinder stops in them before reaching libgsf's frames, and only libgsf allocates through
// GLib here.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libgsf-1.so\nleak:libglib-2.0.so\n";
}

// GLib 2.74's slice allocator hands blocks between threads through synchronisation that
// ThreadSanitizer cannot see in the uninstrumented library.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "race:libglib-2.0.so\n";
}
