// Linked only into the test binaries that open web pages. Qt WebEngine's Chromium deletes some
// of its own objects through a base class of another size (a mismatch inside Chromium, not in
// our code), which AddressSanitizer would stop the whole binary at. That one check is switched
// off here; every other check stays, and the environment's options still win. Without the
// sanitizer nothing calls this.

extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
