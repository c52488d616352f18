// A library with a thread-local of its own, loaded by a program after its start (as Qt's image
// plugins load libjpeg): each thread's block of it is allocated on its first use.
extern "C" {
__attribute__((visibility("default"))) thread_local void *lateThreadLocal = nullptr;
__attribute__((visibility("default"))) void **lateThreadLocalAddress() { return &lateThreadLocal; }
}
