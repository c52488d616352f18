// The hostile-traffic tests bound the peak memory a burst adds to the process. AddressSanitizer
// keeps freed memory out of use for a while (its quarantine, 256 MB by default) to catch late
// uses, so every freed buffer would count towards the peak and the bound would measure the
// quarantine instead of the server. In this binary the quarantine is kept small: a use soon
// after a free is still caught. The environment's options still win; without the sanitizer
// nothing calls this.

extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options()
{
    return "quarantine_size_mb=1";
}
