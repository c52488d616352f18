// Linked only into the test binaries that open web pages. The environment's options still win;
// without a sanitizer nothing calls these.

extern "C" {

// Qt WebEngine's Chromium deletes some of its own objects through a base class of another size
// (a mismatch inside Chromium, not in our code), which AddressSanitizer would stop the whole
// binary at. That one check is switched off; every other check stays.
__attribute__((visibility("default"), used)) const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

// Chromium's threads copy and compare their own strings through the standard library, which is
// not instrumented either: the memcpy and memcmp it calls reach ThreadSanitizer, while the
// engine's hand-overs between its threads do not. Accesses made by such calls from code that is
// not instrumented are not checked here (the suppressions cannot name them: no frame of the
// engine is on their stacks). Everything our code reads and writes is still checked, and so is
// every lock and wait, whoever takes it.
__attribute__((visibility("default"), used)) const char *__tsan_default_options()
{
    return "ignore_noninstrumented_modules=1";
}

} // extern "C"
