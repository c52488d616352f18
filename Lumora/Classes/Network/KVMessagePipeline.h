#pragma once

// What the messaging channel's states and a sign-out do to the pipeline. The ties between the
// channel, the parser, the sync and the account are installed by the composition root
// (KVAppComposition::installMessagePipeline).
class KVMessagePipeline {
public:
    // The messaging channel signed in (state 0), main thread: with a signed-in account a sync
    // run fills the gaps and resumes the parser at its end; without one the parser starts.
    static void channelDidSignIn();
    // The messaging channel timed out (state 1), on its thread: the parser stops.
    static void channelDidTimeout();
    // What a sign-out does to the pipeline, before the per-user database closes: the account's
    // session ends (a signed-out one takes its place).
    static void accountWillExit();
};
