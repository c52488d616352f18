// A private sound server for the tests that reach the machine's audio devices.
#pragma once

#include <QString>

namespace testsupport {

// When `pactl info` finds no sound server, starts a private PulseAudio (a null sink and a null
// source, its runtime folder a 0700 folder of this run), points this process at it and waits
// (bounded) until it answers. Once per process, before the first Qt Multimedia call: the test main
// installs it as the platform's audio-devices preparation. A failure is reported once (the device
// tests then fail on the missing devices). Main thread or any, one caller at a time.
void ensureSoundServer();
// The reason the last ensureSoundServer() could not give a server; empty when it did.
QString soundServerProblem();
// Lets the sound effects end (platform::soundFilePlaying) while the private server still
// answers, stops the server by its process id, then runs the event loop (bounded) until every
// connection of this process to it is closed and Qt Multimedia has ended its own, so that none is
// left for Qt to end at exit; the reason is kept in soundServerProblem() when one stays. The test
// main does it at the end of main. Main thread, while the application object exists. Also stops
// the server if this process dies first: the server is told to end with its parent.
void stopSoundServer();
// Whether ensureSoundServer() started the server this process uses (false: the machine's own,
// which is never stopped).
bool ownsSoundServer();
// The sound library's loop threads in this process (one per connection to a sound server).
int soundLibraryThreads();

} // namespace testsupport
