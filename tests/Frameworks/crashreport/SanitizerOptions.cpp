// In a sanitizer build the runtime catches fatal signals itself: a child crashing without the
// reporter would end with the sanitizer's report and exit code 1 instead of the signal, and the
// tests could not tell the reporter's work from the sanitizer's. In this binary the faults the
// reporter handles are left to the reporter and the system, as on a device. The runtime reads
// these defaults at start (the environment's options still win); without a sanitizer nothing
// calls them.

extern "C" {

__attribute__((visibility("default"), used)) const char *__asan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0";
}

__attribute__((visibility("default"), used)) const char *__tsan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0";
}

} // extern "C"
