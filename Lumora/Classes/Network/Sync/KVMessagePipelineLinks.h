#pragma once

namespace platform {
class Application;
class NotificationCenter;
class UserDefaults;
} // namespace platform
class KVLocalizedHelper;
class KVUdpNetwork;

// The process's services an account's message pipeline (its parser, sync and read marks) is made
// with: the request channel, the notification centre its announcements go to, the user defaults
// that keep the sync's version, the application (its badge) and the strings of recall notices.
// Each lives for the process, so work queued by an ended account may still hold them. Whoever
// makes the sessions hands them over (KVAccountSession::setPipelineLinks): the composition root
// the application object's, a test its own.
struct KVMessagePipelineLinks {
    KVUdpNetwork &requests;
    platform::NotificationCenter &center;
    platform::UserDefaults &defaults;
    platform::Application &application;
    KVLocalizedHelper &strings;
};
