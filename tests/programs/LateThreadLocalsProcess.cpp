// Loads a library with a thread-local (tests/programs/LateThreadLocals.cpp) after start-up and
// gets the main thread's block of it allocated 16 bytes into a page, then ends normally, so that
// the leak check at exit scans the main thread's thread-locals with the block there. GCC 12's
// AddressSanitizer takes a block at that offset for one whose bounds glibc wrote in front of it,
// and reads them from the allocator's own header: the leak check's tracer then scans a made-up
// range and dies ("Tracer caught signal 11"), unless the sanitizer leaves __tls_get_addr alone
// (ASAN_OPTIONS intercept_tls_get_addr=0). Where a late-loaded library's block falls depends on
// every allocation before it, which is how the app's image and sound decoding met it.
//   LateThreadLocalsProcess <library> <folder for its copies>
// Prints "block at page offset N" for each copy it loads (a copy is a library of its own, with a
// block of its own); exit 0 once one lies 16 bytes into its page, 3 when none did.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr std::uintptr_t kPage = 4096;
constexpr std::uintptr_t kWantedOffset = 16;
constexpr int kCopies = 8;
constexpr int kMaxPlacing = 4096;

// The allocations that place the block, kept reachable: they are not leaks.
void *g_placing[kCopies][kMaxPlacing];

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: LateThreadLocalsProcess <library> <folder>\n");
        return 2;
    }
    for (int copy = 0; copy < kCopies; ++copy) {
        const std::string path = std::string(argv[2]) + "/late-thread-locals-" + std::to_string(copy) + ".so";
        std::error_code error;
        std::filesystem::copy_file(argv[1], path, std::filesystem::copy_options::overwrite_existing, error);
        if (error) {
            std::fprintf(stderr, "copy to %s: %s\n", path.c_str(), error.message().c_str());
            return 2;
        }
        void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        auto address = library ? reinterpret_cast<void **(*)()>(dlsym(library, "lateThreadLocalAddress")) : nullptr;
        if (!address) {
            std::fprintf(stderr, "load %s: %s\n", path.c_str(), dlerror());
            return 2;
        }
        // The block (one pointer) comes from the allocator's smallest sizes, where a thread's
        // allocations follow one another at a steady step: allocate blocks of the same size until
        // the next one falls 16 bytes into a page. Nothing else is allocated in between.
        void **placing = g_placing[copy];
        placing[0] = std::malloc(sizeof(void *));
        for (int i = 1; i < kMaxPlacing; ++i) {
            placing[i] = std::malloc(sizeof(void *));
            const auto at = reinterpret_cast<std::uintptr_t>(placing[i]);
            const std::uintptr_t step = at - reinterpret_cast<std::uintptr_t>(placing[i - 1]);
            if ((at + step) % kPage == kWantedOffset)
                break;
        }
        // The main thread's first use allocates its block.
        const auto block = reinterpret_cast<std::uintptr_t>(address());
        std::printf("block at page offset %u\n", unsigned(block % kPage));
        if (block % kPage == kWantedOffset) {
            std::fflush(stdout);
            return 0; // the leak check runs now, at exit
        }
    }
    return 3;
}
