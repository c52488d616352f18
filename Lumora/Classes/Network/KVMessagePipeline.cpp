#include "KVMessagePipeline.h"

#include "KVAccountManager.h"
#include "KVAccountSession.h"
#include "KVMessageParserManager.h"
#include "KVMessagePreloadManager.h"

void KVMessagePipeline::channelDidSignIn()
{
    // Pushes dropped while the channel was down are recovered by a sync run, which holds the
    // parser stopped and resumes it at its end.
    KVAccountSession::withCurrent([](KVAccountSession &session) {
        if (KVAccountManager::currentUid() > 0)
            session.sync().syncChatlist();
        else
            session.parser().updateParserState(1);
    });
}

void KVMessagePipeline::channelDidTimeout()
{
    // The channel's thread: the session may be ending on the main thread meanwhile.
    KVAccountSession::withCurrent([](KVAccountSession &session) { session.parser().updateParserState(0); });
}

void KVMessagePipeline::accountWillExit()
{
    // The session stops the sync and the parser and fails the unsent messages as it ends.
    KVAccountSession::replaceCurrent(0);
}
