#pragma once

// What ties the messaging channel, the parser, the send lines, the sync and the account
// together.
class KVMessagePipeline {
public:
    // Once at launch (the channel delegate's setup): a sign-in starts the account's session and
    // the sign-out ends it; the parser hands log pulls to the log manager; the account manager's
    // refresh goes out on the request channel, and a pushed refresh command runs it.
    static void install();
    // The messaging channel signed in (state 0), main thread: with a signed-in account a sync
    // run fills the gaps and resumes the parser at its end; without one the parser starts.
    static void channelDidSignIn();
    // The messaging channel timed out (state 1), on its thread: the parser stops.
    static void channelDidTimeout();
    // What a sign-out does to the pipeline, before the per-user database closes: the account's
    // session ends (a signed-out one takes its place).
    static void accountWillExit();
};
