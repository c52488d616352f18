#pragma once

// The back end in-process on loopback, for the benchmarks that talk to it.

#include <LumoraServer.h>

#include <cstdio>
#include <memory>

// Starts a server in `folder`; none (with the reason on stderr) when it cannot start.
inline std::unique_ptr<lumora::LumoraServer> startBenchServer(const QString &folder)
{
    auto server = std::make_unique<lumora::LumoraServer>(lumora::ServerConfig::inFolder(folder));
    if (!server->start()) {
        std::fprintf(stderr, "server: %s\n", qPrintable(server->error()));
        return nullptr;
    }
    return server;
}
