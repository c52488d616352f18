// Preloaded into lumora-attack (LD_PRELOAD) so that its UDP sockets leave from the loopback
// address in LUMORA_ATTACK_FROM (127.0.0.2 and up stand for other machines): the messaging
// framework's clients bind no address of their own, and the server tells clients apart by it.
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>

int socket(int domain, int type, int protocol)
{
    static int (*real)(int, int, int);
    if (!real)
        real = (int (*)(int, int, int))dlsym(RTLD_NEXT, "socket");
    const int fd = real(domain, type, protocol);
    const char *from = getenv("LUMORA_ATTACK_FROM");
    if (fd >= 0 && from && domain == AF_INET && (type & 0xf) == SOCK_DGRAM) {
        struct sockaddr_in a = {0};
        a.sin_family = AF_INET;
        if (inet_pton(AF_INET, from, &a.sin_addr) == 1)
            bind(fd, (struct sockaddr *)&a, sizeof a);
    }
    return fd;
}
